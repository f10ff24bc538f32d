// The main window's two site boxes as the client configuration dialog changes them. A site box's
// text names the site its pane is connected to, and the client connects anew on every change of
// that text: changing the boxes' item lists here never changes their text, nor signals a change.
#pragma once

#include <QComboBox>

#include "dialogs/site_boxes.h"

namespace qftp {

class WindowSiteBoxes : public SiteBoxes {
 public:
  // Both boxes must outlive this object.
  WindowSiteBoxes(QComboBox& left, QComboBox& right) : left_(left), right_(right) {}

  void AddSite(const QString& name) override;
  void RemoveSite(const QString& name) override;

 private:
  QComboBox& left_;
  QComboBox& right_;
};

}  // namespace qftp
