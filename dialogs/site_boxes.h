// The main window's two site boxes, as the client configuration dialog keeps them in step with
// FTPC.INI. The two boxes always hold the same names in the same order.
#pragma once

#include <QString>

namespace qftp {

class SiteBoxes {
 public:
  virtual ~SiteBoxes() = default;
  // Appends `name` to both boxes.
  virtual void AddSite(const QString& name) = 0;
  // Removes the first item equal to `name` without regard to case, at the same index from
  // each box; nothing when neither holds it.
  virtual void RemoveSite(const QString& name) = 0;
};

}  // namespace qftp
