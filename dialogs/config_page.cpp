/*
 * Reports write failures, runs the shared directory picker, and follows focus in the watched
 * directory fields so that Browse appends to the last one focused.
 */
#include "dialogs/config_page.h"

#include <QEvent>

#include "dialogs/dialog_kit.h"

namespace qftp {

void ConfigPage::ReportWriteError(const IniWriteError& e) {
  dialogs::ShowError(this, QString::fromStdString(e.what()));
}

bool ConfigPage::PickDirectory(QString& dir) {
  if (context_.picker.exec() != QDialog::Accepted) return false;
  dir = context_.picker.SelectedDir();
  return true;
}

void BrowseTarget::Watch(QLineEdit* field) {
  field->installEventFilter(this);
}

void BrowseTarget::Append(const QString& dir) {
  if (!field_) return;
  field_->setText(field_->text().isEmpty() ? dir : field_->text() + ';' + dir);
}

bool BrowseTarget::eventFilter(QObject* watched, QEvent* event) {
  // Only fields given to Watch come here, so the cast holds; returning the base result lets the
  // event still reach the field.
  if (event->type() == QEvent::FocusIn) field_ = static_cast<QLineEdit*>(watched);
  return QObject::eventFilter(watched, event);
}

}  // namespace qftp
