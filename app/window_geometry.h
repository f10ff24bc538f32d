// Where the main window was and how large, kept from one run to the next in WINDOW.INI in the
// configuration directory, section [Main]: Left, Top, Width, Height and Maximized. The file is the
// program's own because the two others give their sections a meaning: every section of FTPC.INI
// is a site (the site boxes list them all) and every other section of FTPS.INI is a user.
#pragma once

#include <QRect>
#include <QWidget>
#include <optional>
#include <string>

namespace qftp {

struct WindowPlace {
  QRect frame;  // the position of the window's frame and the size of its inside
  bool maximized = false;
};

// The place stored in `configDir`, or nullopt without one.
std::optional<WindowPlace> ReadWindowPlace(const std::string& configDir);
// Stores the window's place; a failed write is ignored (the place is a convenience).
void SaveWindowPlace(const QWidget& window, const std::string& configDir);
// Gives the window the stored size, and the stored position when the window's title bar would be
// on one of the screens now attached (a screen unplugged since leaves the position to the window
// manager).
void RestoreWindowPlace(QWidget& window, const std::string& configDir);
// Whether a window at `frame` shows enough of its top to be grabbed on one of `screens`.
bool ReachableOnScreens(const QRect& frame, const QList<QRect>& screens);

}  // namespace qftp
