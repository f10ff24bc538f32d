// LIST and NLST lines for any name, size and times. Invariants: one line, ended by CR LF, the
// name whole at its end, the size as given, a date field of fixed width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "server/list_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24) return 0;
  unsigned long long fileSize;
  long long mtime, now;
  std::memcpy(&fileSize, data, 8);
  std::memcpy(&mtime, data + 8, 8);
  std::memcpy(&now, data + 16, 8);
  std::string_view name(reinterpret_cast<const char*>(data + 24), size - 24);
  // Names with a line break never reach a listing: the listing leaves them out.
  if (name.find_first_of("\r\n") != std::string_view::npos) return 0;
  const bool directory = (data[0] & 1) != 0;

  const std::string line = qftp::FormatListLine(directory, fileSize, mtime, now, name);
  if (!line.ends_with(std::string(name) + "\r\n")) abort();
  if (line.find('\n') != line.size() - 1) abort();
  if (line[0] != (directory ? 'd' : '-')) abort();
  // "<type>rw-rw-r--   1 User       Attrib <size> <date 12> <name>\r\n"
  const std::string_view head = std::string_view(line).substr(0, line.size() - name.size() - 2);
  if (!head.starts_with(directory ? "drw-rw-r--   1 User       Attrib "
                                  : "-rw-rw-r--   1 User       Attrib ")) {
    abort();
  }
  const std::string_view tail = head.substr(33);  // size field, blank, date, blank
  if (tail.size() < 12 + 1 + 12 + 1) abort();
  const std::string_view sizeField = tail.substr(0, tail.size() - 14);
  if (std::stoull(std::string(sizeField)) != fileSize) abort();

  const std::string nlst = qftp::NlstLine(name);
  if (nlst != std::string(name) + "\r\n") abort();
  return 0;
}
