/*
 * Turns the section names read from a configuration file into the list the dialogs show, or into
 * an error naming the file when the read failed.
 */
#include "dialogs/section_heads.h"

#include "dialogs/dialog_kit.h"

namespace qftp::dialogs {

SectionHeads ShownHeads(const SectionNames& read, const QString& path) {
  SectionHeads heads;
  if (read.error != 0) {
    heads.error = QStringLiteral("Unable to read %1").arg(path);
    return heads;
  }
  heads.names.reserve(static_cast<qsizetype>(read.names.size()));
  for (const std::string& name : read.names) heads.names << FromStd(name);
  return heads;
}

SectionHeads ReadSectionHeads(const QString& path) {
  return ShownHeads(ReadSectionNames(ToStd(path)), path);
}

}  // namespace qftp::dialogs
