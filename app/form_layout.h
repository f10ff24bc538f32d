// Where the main window's panes go for a given client size. The client area is the window below
// its menu bar; the toolbar panel, both panes, the arrow buttons and the status bar lie inside it,
// and every position here is measured from its top-left corner.
#pragma once

namespace qftp {

struct FormLayout {
  static constexpr int kMinWidth = 443;
  static constexpr int kMinHeight = 304;
  static constexpr int kLeftPaneLeft = 24;
  static constexpr int kSiteBoxTop = 72;
  static constexpr int kDirectoryBoxTop = 104;
  static constexpr int kEntryListTop = 136;
  static constexpr int kArrowTops[2] = {144, 192};
  // The transfer band (progress and queue) under the panes, once a copy has started.
  static constexpr int kBandHeight = 150;

  int width = kMinWidth;  // the client size after snapping to the minimum
  int height = kMinHeight;
  int paneWidth = 0;
  int rightPaneLeft = 0;
  int listHeight = 0;
  int replyTop = 0;
  int arrowLeft = 0;
  // The transfer band, from the left pane's left edge to the right pane's right edge; height 0
  // while it is not shown.
  int bandTop = 0;
  int bandHeight = 0;
  int bandWidth = 0;
};

// Halves go to the even neighbour (221.5 -> 222, 178.5 -> 178).
int RoundHalfEven(double value);

// A size below 443 x 304 is taken as that minimum.
FormLayout ComputeFormLayout(int clientWidth, int clientHeight);
// With the transfer band: the panes are placed as in a window kBandHeight lower, and the band
// takes the room between the reply boxes and the status bar; the minimum height grows by it.
FormLayout ComputeFormLayout(int clientWidth, int clientHeight, bool band);

}  // namespace qftp
