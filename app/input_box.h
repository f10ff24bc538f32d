// The client's modal boxes: the input box (a title, a prompt, a one-line field filled with a
// default, OK and Cancel) and the "Confirm" box (a question with Yes and No). Both run a nested
// Qt event loop, which keeps the program's socket loop going while the user answers.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <optional>

namespace qftp {

class TInputBox : public QDialog {
  Q_OBJECT

 public:
  // With `password` the typed characters are hidden.
  TInputBox(const QString& title, const QString& prompt, const QString& def, bool password,
            QWidget* parent = nullptr);

  QLineEdit& Field() { return *field_; }

 private:
  QLabel* prompt_;
  QLineEdit* field_;
};

// Shows the box and waits for the answer: the text on OK, nullopt on Cancel or close.
std::optional<QString> InputBox(QWidget* parent, const QString& title, const QString& prompt,
                                const QString& def, bool password);

// A modal question titled "Confirm" with Yes and No; true for Yes.
bool ConfirmBox(QWidget* parent, const QString& text);

}  // namespace qftp
