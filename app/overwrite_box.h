// The question asked before a copy would replace a file that exists on the destination:
// "Overwrite", "Resume" (offered only where both servers can restart a transfer and the file
// there is shorter), "Skip" and "Cancel", with "for all" when several files are copied. The name
// and sizes shown are the copy's own, never a server's text. Closing the box is Cancel.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "client/client_view.h"

namespace qftp {

class TOverwriteBox : public QDialog {
  Q_OBJECT

 public:
  TOverwriteBox(const OverwriteQuestion& question, QWidget* parent = nullptr);

  OverwriteAnswer Answer() const;
  QPushButton& Button(OverwriteChoice choice) { return *buttons_[static_cast<int>(choice)]; }
  QCheckBox& ForAll() { return *forAll_; }

 private:
  QLabel* text_;
  QPushButton* buttons_[4];
  QCheckBox* forAll_;
  bool several_;
  OverwriteChoice choice_ = OverwriteChoice::kCancel;
};

// Asks modally; the event loop runs on meanwhile.
OverwriteAnswer AskOverwrite(QWidget* parent, const OverwriteQuestion& question);

}  // namespace qftp
