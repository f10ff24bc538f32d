#include "app/window_site_boxes.h"

#include "dialogs/dialog_kit.h"

namespace qftp {
namespace {

void Append(QComboBox& box, const QString& name) {
  // Qt makes the first item of an empty list current and shows it as the text, over whatever the
  // box showed; with other items listed, an appended one leaves text and selection alone.
  if (box.count() == 0 && box.currentIndex() < 0) {
    dialogs::InsertItemKeepingText(&box, 0, name);
  } else {
    box.addItem(name);
  }
}

void RemoveAt(QComboBox& box, int index) {
  // Removing the current item makes Qt choose a neighbour and show it: the text is kept instead,
  // without a selection. Removing another item only moves the current index.
  if (index == box.currentIndex()) {
    dialogs::RemoveItemKeepingText(&box, index);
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
  const int i = dialogs::FindWithoutCase(&left_, name);
  if (i < 0) return;
  RemoveAt(left_, i);
  if (i < right_.count()) RemoveAt(right_, i);
}

}  // namespace qftp
