// Small helpers shared by the dialogs: controls placed at fixed pixel positions, each with the
// design's component name as object name and its label text or caption as accessible name.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

namespace qftp::dialogs {

// Names a widget and places it at (x, y, w, h) of its parent.
template <class W>
W* Place(W* widget, const char* objectName, const QString& accessibleName, int x, int y, int w,
         int h) {
  widget->setObjectName(QString::fromLatin1(objectName));
  widget->setAccessibleName(accessibleName);
  widget->setGeometry(x, y, w, h);
  return widget;
}

// A label whose text names `buddy`; the field takes the label's text as its accessible name.
QLabel* AddLabel(QWidget* parent, const QString& text, QWidget* buddy, int x, int y, int w,
                 int h = 16);
QLineEdit* AddEdit(QWidget* parent, const char* objectName, const QString& label, int x, int y,
                   int w, int h = 21);
QPushButton* AddButton(QWidget* parent, const char* objectName, const QString& caption, int x,
                       int y, int w = 75, int h = 25);
// An editable drop-down whose text is exactly what the user typed or chose: no completion, and
// Enter does not add the text as an item.
QComboBox* AddNameBox(QWidget* parent, const char* objectName, const QString& label, int x, int y,
                      int w, int h = 21);

// Item-list changes that leave an editable drop-down's text alone (Qt would otherwise make the
// first item added to an empty list current and show it).
void SetItemsKeepingText(QComboBox* box, const QStringList& items);
void InsertItemKeepingText(QComboBox* box, int index, const QString& item);
void RemoveItemKeepingText(QComboBox* box, int index);
// Sets a field's text without raising its change signals (the dialog's own resets).
void SetTextQuietly(QComboBox* box, const QString& text);

// The index of `name` in the box's items, compared without regard to case; -1 when absent.
int FindWithoutCase(const QComboBox* box, const QString& name);
// Adds `name` in sorted place (without regard to case) unless it is listed already.
void AddSortedOnce(QComboBox* box, const QString& name);

// Shows `text` in a label that reports a result or a state, and makes it the label's accessible
// name too, so that a screen reader reads (and announces) the text rather than a fixed name.
void SetSpokenText(QLabel* label, const QString& text);

// Shows a failure the user must see: a warning box over `parent`.
void ShowError(QWidget* parent, const QString& text);

QString FromStd(const std::string& text);
std::string ToStd(const QString& text);

}  // namespace qftp::dialogs
