/*
 * Builds the fixed-position controls of the dialogs and changes editable drop-downs without
 * disturbing their text. Every Add helper goes through Place, so object name, accessible name and
 * geometry are set alike. The item-list helpers share KeepingText, which blocks signals, runs the
 * change and restores the typed text. FindWithoutCase underlies both the sorted insert and the
 * lookups by name.
 */
#include "dialogs/dialog_kit.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalBlocker>

namespace qftp::dialogs {

QLabel* AddLabel(QWidget* parent, const QString& text, QWidget* buddy, int x, int y, int w, int h) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, w, h);
  label->setAccessibleName(text);
  if (buddy) {
    label->setBuddy(buddy);
    // The buddy's accessible name is replaced by the label's text, so a screen reader names the
    // field as the label reads.
    buddy->setAccessibleName(text);
  }
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const char* objectName, const QString& label, int x, int y,
                   int w, int h) {
  return Place(new QLineEdit(parent), objectName, label, x, y, w, h);
}

QPushButton* AddButton(QWidget* parent, const char* objectName, const QString& caption, int x,
                       int y, int w, int h) {
  auto* button = Place(new QPushButton(caption, parent), objectName, caption, x, y, w, h);
  // Off, so a button that gets the focus does not become the default button that Enter presses.
  button->setAutoDefault(false);
  return button;
}

QComboBox* AddNameBox(QWidget* parent, const char* objectName, const QString& label, int x, int y,
                      int w, int h) {
  auto* box = Place(new QComboBox(parent), objectName, label, x, y, w, h);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);
  box->lineEdit()->setAccessibleName(label);
  return box;
}

namespace {

// Runs a change of the box's items that Qt would let reach its text, then puts the text back with
// nothing selected. The box and its edit field stay silent, so nothing that follows the text sees
// the passing change.
template <class Fn>
void KeepingText(QComboBox* box, Fn&& change) {
  const QSignalBlocker quietBox(box);
  const QSignalBlocker quietEdit(box->lineEdit());
  const QString text = box->currentText();
  change();
  // No item is left current, so the restored text stands on its own even when it equals an item.
  box->setCurrentIndex(-1);
  box->setEditText(text);
}

}  // namespace

void SetItemsKeepingText(QComboBox* box, const QStringList& items) {
  KeepingText(box, [&] {
    box->clear();
    box->addItems(items);
  });
}

void InsertItemKeepingText(QComboBox* box, int index, const QString& item) {
  KeepingText(box, [&] { box->insertItem(index, item); });
}

void RemoveItemKeepingText(QComboBox* box, int index) {
  KeepingText(box, [&] { box->removeItem(index); });
}

void SetTextQuietly(QComboBox* box, const QString& text) {
  QSignalBlocker quiet(box);
  box->setCurrentIndex(-1);
  box->setEditText(text);
}

int FindWithoutCase(const QComboBox* box, const QString& name) {
  for (int i = 0; i < box->count(); ++i) {
    // Returns the first match, so with names differing only in case the lowest index wins.
    if (box->itemText(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void AddSortedOnce(QComboBox* box, const QString& name) {
  if (FindWithoutCase(box, name) >= 0) return;
  int at = 0;
  while (at < box->count() && box->itemText(at).compare(name, Qt::CaseInsensitive) < 0) ++at;
  InsertItemKeepingText(box, at, name);
}

void SetSpokenText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
}

void ShowError(QWidget* parent, const QString& text) {
  QString title = QGuiApplication::applicationDisplayName();
  QMessageBox::warning(parent, title, text);
}

QString FromStd(const std::string& text) {
  return QString::fromStdString(text);
}

std::string ToStd(const QString& text) {
  return text.toStdString();
}

}  // namespace qftp::dialogs
