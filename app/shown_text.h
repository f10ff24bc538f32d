// Names, reply lines and file contents reach the window as the server's raw bytes. They are shown
// as UTF-8 text when they are valid UTF-8, and otherwise one character per byte (Latin-1), so that
// no byte is hidden behind a replacement mark and two different names never look alike.
#pragma once

#include <QString>
#include <string>

namespace qftp {

QString ShownText(const std::string& bytes);

// The bytes of a text the user typed or kept: `raw` itself when the text is still what
// ShownText(raw) showed, else the typed text in UTF-8.
std::string TypedBytes(const QString& text, const std::string& raw);

}  // namespace qftp
