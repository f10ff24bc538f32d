// The section heads that the configuration dialogs list (users of FTPS.INI, sites of FTPC.INI),
// as the one reader of section names gives them (platform/section_names.h): in file order, spelt
// as stored and whole.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/section_names.h"

namespace qftp::dialogs {

struct SectionHeads {
  QStringList names;
  QString error;  // set when the file exists but cannot be read; a missing file has no heads
};
// `path` is the file that `read` came from, named in the error.
SectionHeads ShownHeads(const SectionNames& read, const QString& path);
SectionHeads ReadSectionHeads(const QString& path);

}  // namespace qftp::dialogs
