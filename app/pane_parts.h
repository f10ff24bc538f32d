// The pane controls beyond the design's: each pane's part of the status bar, which tells the
// state of the pane's own connection, and its "Save as site" button.
#pragma once

#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

namespace qftp {

// A part of `bar` for pane 1 (left) or 2 (right), "Not connected" at first.
QLabel* AddPaneStatus(QStatusBar* bar, int pane);
// Beside the pane's part: the pane's security, "not encrypted" at first.
QLabel* AddPaneSecurity(QStatusBar* bar, int pane);
// Shows `text` in the pane's part; a screen reader reads the text itself.
void SetPaneStatusText(QLabel& part, const QString& text);

// The pane's "Save as site" button, hidden until the pane is connected to a typed address.
QToolButton* MakeSaveSiteButton(QWidget* parent, int pane);

}  // namespace qftp
