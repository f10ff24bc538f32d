/*
 * Edits the server's welcome and goodbye messages, kept as files in the configuration directory.
 * Choosing one of the two names loads the matching file and makes the memo writable; Save writes
 * the memo back to that file, in the encoding the last file was read in. Load, at each showing,
 * quietly clears the choice and locks the memo. An empty fileName_ and a read-only memo mark the
 * state with no file chosen.
 */
#include "dialogs/messages_page.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>

#include "dialogs/dialog_kit.h"

namespace qftp {

using dialogs::AddButton;
using dialogs::AddLabel;
using dialogs::Place;

MessagesPage::MessagesPage(ServerConfigContext& context) : ConfigPage(context) {
  ComboBox2 = dialogs::AddNameBox(this, "ComboBox2", "Message to edit:", 128, 12, 140);
  ComboBox2->addItems({"Welcome", "Good Bye"});
  AddLabel(this, "Message to edit:", ComboBox2, 16, 15, 108);
  Memo1 = Place(new QPlainTextEdit(this), "Memo1", "Message text", 16, 42, 348, 142);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* save = AddButton(this, "Button8", "Save", 16, 196, 64);
  auto* copy = AddButton(this, "Button9", "Copy", 86, 196, 64);
  auto* cut = AddButton(this, "Button10", "Cut", 156, 196, 64);
  auto* paste = AddButton(this, "Button11", "Paste", 226, 196, 64);
  auto* erase = AddButton(this, "Button13", "Delete", 296, 196, 68);
  connect(ComboBox2, &QComboBox::currentTextChanged, this, &MessagesPage::MessageChosen);
  connect(save, &QPushButton::clicked, this, &MessagesPage::SaveClick);
  connect(copy, &QPushButton::clicked, Memo1, &QPlainTextEdit::copy);
  connect(cut, &QPushButton::clicked, Memo1, &QPlainTextEdit::cut);
  connect(paste, &QPushButton::clicked, Memo1, &QPlainTextEdit::paste);
  connect(erase, &QPushButton::clicked, this, &MessagesPage::DeleteClick);
}

void MessagesPage::Load() {
  dialogs::SetTextQuietly(ComboBox2, "");
  NoMessage();
}

// No file chosen: nothing to edit and nothing that Save could write over.
void MessagesPage::NoMessage() {
  fileName_.clear();
  Memo1->clear();
  Memo1->setReadOnly(true);
}

void MessagesPage::MessageChosen(const QString& text) {
  // Only these two names lead to a file; any other text typed in the editable box clears and locks
  // the memo.
  if (text != "Welcome" && text != "Good Bye") return NoMessage();
  const QString path = context_.PathOf(text == "Welcome" ? "Welcome.FTP" : "Bye.FTP");
  if (QFileInfo::exists(path)) {
    QFile file(path);
    // A directory in the file's place or a failed open is reported and leaves no file chosen.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
      NoMessage();
      return dialogs::ShowError(this, QStringLiteral("Unable to read %1").arg(path));
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8(bytes);
    // Bytes that are not valid UTF-8 are shown as Latin-1, and latin1_ makes Save write them back
    // the same way.
    latin1_ = utf8.hasError();
    Memo1->setPlainText(latin1_ ? QString::fromLatin1(bytes) : decoded);
  }
  // A file that does not exist yet leaves the text as it was.
  fileName_ = path;
  Memo1->setReadOnly(false);
}

// Writes the text a line at a time, each line ended by LF, through a temporary file renamed
// over the old one: a failed write leaves the old message whole.
void MessagesPage::SaveClick() {
  if (fileName_.isEmpty()) return;
  QStringList lines = Memo1->toPlainText().split('\n');
  // Drops the empty piece after a final newline, so "a\nb\n" saves as two lines, not three, and an
  // empty memo saves an empty file.
  if (lines.back().isEmpty()) lines.removeLast();
  QByteArray bytes;
  for (const QString& line : lines) bytes += (latin1_ ? line.toLatin1() : line.toUtf8()) + '\n';
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    dialogs::ShowError(this, QStringLiteral("Unable to write to %1").arg(fileName_));
  }
}

void MessagesPage::DeleteClick() {
  // Removes only the selected text, and nothing while no file is chosen.
  if (!Memo1->isReadOnly()) Memo1->textCursor().removeSelectedText();
}

}  // namespace qftp
