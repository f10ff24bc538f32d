#include "app/pane_parts.h"

#include "dialogs/dialog_kit.h"

namespace qftp {

namespace {

// At least as wide as `text` shows in the part, frame and margins included.
void FitWidthTo(QLabel& part, const QString& text) {
  const int frame = 2 * part.frameWidth() + part.contentsMargins().left() +
                    part.contentsMargins().right() + 2 * part.margin() + 4;
  part.setMinimumWidth(part.fontMetrics().horizontalAdvance(text) + frame);
}

}  // namespace

QLabel* AddPaneStatus(QStatusBar* bar, int pane) {
  auto* part = new QLabel(bar);
  part->setObjectName(pane == 1 ? QStringLiteral("LeftPaneStatus")
                                : QStringLiteral("RightPaneStatus"));
  part->setAccessibleDescription(pane == 1 ? QStringLiteral("Left pane status")
                                           : QStringLiteral("Right pane status"));
  // A long reason is clipped on screen, never widens the bar; the tooltip and the accessible
  // name hold it whole. The usual states are never clipped: the server's message gives way first.
  part->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  part->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  FitWidthTo(*part, QStringLiteral("Not connected"));
  bar->insertWidget(pane - 1, part, 1);
  SetPaneStatusText(*part, QStringLiteral("Not connected"));
  return part;
}

QLabel* AddPaneSecurity(QStatusBar* bar, int pane) {
  auto* part = new QLabel(bar);
  part->setObjectName(pane == 1 ? QStringLiteral("LeftPaneSecurity")
                                : QStringLiteral("RightPaneSecurity"));
  part->setAccessibleDescription(pane == 1 ? QStringLiteral("Left pane security")
                                           : QStringLiteral("Right pane security"));
  // Each of its texts fits whole; the tooltip holds it too.
  part->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  part->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  FitWidthTo(*part, QStringLiteral("TLS 1.3, verified"));
  // Right after the pane's status part (the left pane's is first, the right pane's third).
  bar->insertWidget(pane == 1 ? 1 : 3, part, 1);
  SetPaneStatusText(*part, QStringLiteral("not encrypted"));
  return part;
}

void SetPaneStatusText(QLabel& part, const QString& text) {
  dialogs::SetSpokenText(&part, text);
  part.setToolTip(text);
}

QToolButton* MakeSaveSiteButton(QWidget* parent, int pane) {
  auto* button = new QToolButton(parent);
  button->setObjectName(pane == 1 ? QStringLiteral("SaveSite1") : QStringLiteral("SaveSite2"));
  button->setText(QStringLiteral("Save as site"));
  button->setAccessibleName(button->text());
  button->setToolTip(pane == 1 ? QStringLiteral("Save the left pane's address as a site")
                               : QStringLiteral("Save the right pane's address as a site"));
  button->setAccessibleDescription(button->toolTip());
  button->hide();
  return button;
}

}  // namespace qftp
