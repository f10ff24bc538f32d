// The list of section heads that the configuration dialogs show (users of FTPS.INI, sites of
// FTPC.INI), read from the file as plain text so that the heads come out in file order and
// spelt as stored.
#pragma once

#include <QString>
#include <QStringList>

namespace qftp::dialogs {

// Each line whose first character is "[" gives the text after it up to the first "]" (the
// empty text when the line has none); a line is cut at 255 characters first. A head preceded by
// blanks is not one.
QStringList SectionHeadsOf(const QByteArray& text);

struct SectionHeads {
  QStringList names;
  QString error;  // set when the file exists but cannot be read; a missing file has no heads
};
SectionHeads ReadSectionHeads(const QString& path);

}  // namespace qftp::dialogs
