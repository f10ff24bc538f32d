/*
 * Turns a client size into pane positions. Widths and left edges come from half the snapped width,
 * rounded half to even, and the band layout reuses the plain one for a window kBandHeight shorter.
 */
#include "app/form_layout.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace qftp {

int RoundHalfEven(double value) {
  // std::nearbyint rounds in the current mode; the default, to nearest, sends halves to even.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const int result = static_cast<int>(std::nearbyint(value));
  std::fesetround(saved);
  return result;
}

FormLayout ComputeFormLayout(int clientWidth, int clientHeight) {
  FormLayout l;
  l.width = std::max(clientWidth, FormLayout::kMinWidth);
  l.height = std::max(clientHeight, FormLayout::kMinHeight);
  // At width 443 the half is 221.5: pane width 177.5 becomes 178, right pane left 241.5 becomes
  // 242, arrow left 209.5 becomes 210.
  l.paneWidth = RoundHalfEven(l.width * 0.5 - 44);
  l.rightPaneLeft = RoundHalfEven(l.width * 0.5 + 20);
  l.listHeight = l.height - 199;
  l.replyTop = l.height - 56;
  l.arrowLeft = RoundHalfEven(l.width * 0.5 - 12);
  return l;
}

FormLayout ComputeFormLayout(int clientWidth, int clientHeight, bool band) {
  if (!band) return ComputeFormLayout(clientWidth, clientHeight);
  const int height = std::max(clientHeight, FormLayout::kMinHeight + FormLayout::kBandHeight);
  FormLayout l = ComputeFormLayout(clientWidth, height - FormLayout::kBandHeight);
  l.height = height;
  constexpr int kReplyHeight = 24, kGap = 6, kStatusHeight = 22, kAboveStatus = 4;
  l.bandTop = l.replyTop + kReplyHeight + kGap;
  // At the minimum height 454 the panes are laid out for 304, so replyTop is 248, bandTop is 278
  // and the band height is 454 - 26 - 278 = 150.
  l.bandHeight = l.height - kStatusHeight - kAboveStatus - l.bandTop;
  l.bandWidth = l.rightPaneLeft + l.paneWidth - FormLayout::kLeftPaneLeft;
  return l;
}

}  // namespace qftp
