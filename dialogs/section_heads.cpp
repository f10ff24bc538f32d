#include "dialogs/section_heads.h"

#include <QFile>
#include <QFileInfo>

namespace qftp::dialogs {

QStringList SectionHeadsOf(const QByteArray& text) {
  QStringList names;
  for (QByteArray line : text.split('\n')) {
    line.truncate(255);
    if (!line.startsWith('[')) continue;
    const qsizetype close = line.indexOf(']');
    names.append(close < 0 ? QString() : QString::fromUtf8(line.mid(1, close - 1)));
  }
  return names;
}

SectionHeads ReadSectionHeads(const QString& path) {
  SectionHeads heads;
  QFile file(path);
  if (!QFileInfo::exists(path)) return heads;
  if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
    heads.error = QStringLiteral("Unable to read %1").arg(path);
    return heads;
  }
  heads.names = SectionHeadsOf(file.readAll());
  return heads;
}

}  // namespace qftp::dialogs
