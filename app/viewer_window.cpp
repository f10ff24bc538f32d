/*
 * Shows a fetched file's text read-only in its own window. The text is trimmed to kShownBytes with
 * any cut-off UTF-8 sequence dropped, and a note gives the shown byte count when it was trimmed.
 */
#include "app/viewer_window.h"

#include <QFontDatabase>
#include <QLocale>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/shown_text.h"

namespace qftp {
namespace {

// A cut made in the middle of a UTF-8 sequence would make the whole text look like another
// encoding: the unfinished sequence at the end is left out.
std::string WithoutCutSequence(std::string text) {
  size_t lead = text.size();
  // Only the last four bytes, the longest UTF-8 sequence, are looked at. For example, a text
  // ending E2 82 finds lead E2, which needs 3 bytes but has 2, so both are dropped.
  for (int back = 0; back < 4 && lead > 0; ++back) {
    const auto byte = static_cast<unsigned char>(text[--lead]);
    if ((byte & 0xc0) != 0x80) {
      const size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
      if (text.size() - lead < length) text.resize(lead);
      break;
    }
  }
  return text;
}

}  // namespace

TViewer::TViewer(const QString& title, const ViewerText& text, QWidget* parent)
    : QWidget(parent, Qt::Window), note_(new QLabel(this)), text_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("Viewer"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  setAccessibleName(title);
  note_->setObjectName(QStringLiteral("ViewerNote"));
  note_->setWordWrap(true);
  text_->setObjectName(QStringLiteral("ViewerText"));
  text_->setAccessibleName(QStringLiteral("Text of ") + title);
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  // The text counts as cut when the client fetched only part of the file or when it is longer than
  // kShownBytes; only then is the end trimmed, so a whole file is shown as it is.
  const bool cut = text.truncated || text.text.size() > kShownBytes;
  std::string shown = text.text.substr(0, kShownBytes);
  if (cut) shown = WithoutCutSequence(std::move(shown));
  text_->setPlainText(ShownText(shown));
  if (cut) {
    note_->setText(QStringLiteral("The file is too large to show whole: only its first %1 bytes "
                                  "are shown.")
                       .arg(QLocale::system().toString(static_cast<qulonglong>(shown.size()))));
  }
  note_->setVisible(cut);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(note_);
  layout->addWidget(text_);
  resize(640, 480);

  // Escape or Ctrl+W closes the viewer.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* close = new QShortcut(keys, this);
    // With the window context, the keys act anywhere in this viewer but not in other windows.
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
  }
}

}  // namespace qftp
