/*
 * Turns server bytes into shown text (ASCII and invalid UTF-8 as Latin-1, else UTF-8) and back,
 * with TypedBytes comparing against ShownText to keep unedited bytes.
 */
#include "app/shown_text.h"

#include <QStringDecoder>

namespace qftp {

QString ShownText(const std::string& bytes) {
  // Most texts are ASCII, the same in either reading.
  bool ascii = true;
  for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string TypedBytes(const QString& text, const std::string& raw) {
  // A lone invalid byte 0xE9 shows as é; left unedited it goes back as that one byte, not as UTF-8
  // C3 A9.
  if (text == ShownText(raw)) return raw;
  return text.toStdString();
}

}  // namespace qftp
