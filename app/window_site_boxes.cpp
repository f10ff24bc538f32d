#include "app/window_site_boxes.h"

#include <QLineEdit>
#include <QSignalBlocker>

namespace qftp {
namespace {

// Runs a change of the box's items that Qt would let reach its text, then puts the text and the
// selection back as they were. The box and its edit field stay silent throughout, so nothing that
// follows the text sees the passing change.
template <class Fn>
void KeepingText(QComboBox& box, Fn&& change) {
  const QSignalBlocker quietBox(box);
  QLineEdit* edit = box.lineEdit();
  const QSignalBlocker quietEdit(edit);
  const QString text = box.currentText();
  change();
  box.setCurrentIndex(-1);
  if (edit) {
    edit->setText(text);
  }
}

void Append(QComboBox& box, const QString& name) {
  // Qt makes the first item of an empty list current and shows it as the text, over whatever the
  // box showed; with other items listed, an appended one leaves text and selection alone.
  if (box.count() == 0 && box.currentIndex() < 0) {
    KeepingText(box, [&] { box.addItem(name); });
  } else {
    box.addItem(name);
  }
}

void RemoveAt(QComboBox& box, int index) {
  // Removing the current item makes Qt choose a neighbour and show it: the text is kept instead,
  // without a selection. Removing another item only moves the current index.
  if (index == box.currentIndex()) {
    KeepingText(box, [&] { box.removeItem(index); });
  } else {
    box.removeItem(index);
  }
}

}  // namespace

void WindowSiteBoxes::AddSite(const QString& name) {
  Append(left_, name);
  Append(right_, name);
}

// The two boxes list the same names in the same order: the index found in the left one is
// removed from both.
void WindowSiteBoxes::RemoveSite(const QString& name) {
  for (int i = 0; i < left_.count(); ++i) {
    if (left_.itemText(i).compare(name, Qt::CaseInsensitive) != 0) continue;
    RemoveAt(left_, i);
    if (i < right_.count()) RemoveAt(right_, i);
    return;
  }
}

}  // namespace qftp
