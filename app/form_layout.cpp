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
  l.paneWidth = RoundHalfEven(l.width * 0.5 - 44);
  l.rightPaneLeft = RoundHalfEven(l.width * 0.5 + 20);
  l.listHeight = l.height - 199;
  l.replyTop = l.height - 56;
  l.arrowLeft = RoundHalfEven(l.width * 0.5 - 12);
  return l;
}

}  // namespace qftp
