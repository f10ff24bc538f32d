// The button row of a modal question: one push button per choice, each with its caption as
// accessible name and its own object name, each ending the dialog with its choice. Enter presses
// only the button the caller makes the default.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace qftp {

template <class Choice>
struct ChoiceButton {
  Choice choice;
  const char* caption;
  const char* name;
};

// Buttons in the order of `buttons`; `made[i]` is the button of the choice whose value is i, and
// `chosen` is set to the choice pressed before the dialog is accepted.
template <class Choice, size_t N>
QHBoxLayout* MakeChoiceButtons(QDialog& box, const ChoiceButton<Choice> (&buttons)[N],
                               Choice& chosen, QPushButton* (&made)[N]) {
  auto* row = new QHBoxLayout;
  for (const ChoiceButton<Choice>& b : buttons) {
    auto* button = new QPushButton(QString::fromLatin1(b.caption), &box);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setAccessibleName(button->text());
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, &box, [&box, &chosen, choice = b.choice] {
      chosen = choice;
      box.accept();
    });
    made[static_cast<int>(b.choice)] = button;
    row->addWidget(button);
  }
  return row;
}

}  // namespace qftp
