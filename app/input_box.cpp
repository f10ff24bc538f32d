/*
 * Builds the two modal boxes on Qt dialogs. InputBox makes a TInputBox on the stack, runs it with
 * exec and reads the field only when the dialog was accepted; ConfirmBox does the same with a
 * QMessageBox. Object names are set on the dialogs and their controls so each can be found by
 * name.
 */
#include "app/input_box.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qftp {

TInputBox::TInputBox(const QString& title, const QString& prompt, const QString& def, bool password,
                     QWidget* parent)
    : QDialog(parent), prompt_(new QLabel(prompt, this)), field_(new QLineEdit(def, this)) {
  setObjectName(QStringLiteral("InputBox"));
  setWindowTitle(title);
  setAccessibleName(title);
  setAccessibleDescription(prompt);
  prompt_->setObjectName(QStringLiteral("Prompt"));
  // The buddy lets a mnemonic in the prompt, if it has one, move the focus to the field.
  prompt_->setBuddy(field_);
  field_->setObjectName(QStringLiteral("InputEdit"));
  field_->setAccessibleName(prompt);
  if (password) field_->setEchoMode(QLineEdit::Password);
  // The default text starts selected, so typing replaces it.
  field_->selectAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("Buttons"));
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setObjectName(QStringLiteral("OK"));
  // The texts are set here so the buttons read OK and Cancel rather than the style's or locale's
  // standard texts.
  ok->setText(QStringLiteral("OK"));
  ok->setAccessibleName(QStringLiteral("OK"));
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setObjectName(QStringLiteral("Cancel"));
  cancel->setText(QStringLiteral("Cancel"));
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt_);
  layout->addWidget(field_);
  layout->addWidget(buttons);
  setMinimumWidth(320);
}

std::optional<QString> InputBox(QWidget* parent, const QString& title, const QString& prompt,
                                const QString& def, bool password) {
  TInputBox box(title, prompt, def, password, parent);
  // Cancel, the close button and Escape all give nullopt; the text is read while the box still
  // exists, before it is destroyed at the end of the function.
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.Field().text();
}

bool ConfirmBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setObjectName(QStringLiteral("ConfirmBox"));
  box.setAccessibleName(QStringLiteral("Confirm"));
  box.setAccessibleDescription(text);
  box.button(QMessageBox::Yes)->setObjectName(QStringLiteral("Yes"));
  box.button(QMessageBox::No)->setObjectName(QStringLiteral("No"));
  // Yes is the default button, so Enter answers Yes.
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace qftp
