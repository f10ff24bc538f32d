/*
 * Stores the main window's place with IniFile and puts it back at startup. RestoreWindowPlace
 * reads the place and applies the size. It moves the window only when ReachableOnScreens finds its
 * top strip can be grabbed on a screen's available area, and then maximises it if that was stored.
 */
#include "app/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/ini_file.h"

namespace qftp {
namespace {

constexpr const char* kFile = "WINDOW.INI";
constexpr const char* kSection = "Main";
// Of the window's top edge, this much must lie on a screen for it to be grabbed and moved.
constexpr int kGrabWidth = 100;
constexpr int kGrabHeight = 30;

IniFile PlaceFile(const std::string& configDir) {
  return IniFile(configDir + "/" + kFile);
}

}  // namespace

std::optional<WindowPlace> ReadWindowPlace(const std::string& configDir) {
  const IniFile::Snapshot file = PlaceFile(configDir).Read();
  const long width = file.ReadInteger(kSection, "Width", 0);
  const long height = file.ReadInteger(kSection, "Height", 0);
  // A missing Width or Height reads as 0 and gives no place; the bounds also keep every value
  // within int for the casts below.
  if (width <= 0 || height <= 0 || width > 100000 || height > 100000) return std::nullopt;
  const long left = file.ReadInteger(kSection, "Left", 0);
  const long top = file.ReadInteger(kSection, "Top", 0);
  if (left < -100000 || left > 100000 || top < -100000 || top > 100000) return std::nullopt;
  return WindowPlace{QRect(int(left), int(top), int(width), int(height)),
                     file.ReadInteger(kSection, "Maximized", 0) != 0};
}

void SaveWindowPlace(const QWidget& window, const std::string& configDir) {
  IniFile file = PlaceFile(configDir);
  try {
    // A maximised window keeps the place it had before, to come back to.
    if (!window.isMaximized()) {
      file.WriteInteger(kSection, "Left", window.x());
      file.WriteInteger(kSection, "Top", window.y());
      file.WriteInteger(kSection, "Width", window.width());
      file.WriteInteger(kSection, "Height", window.height());
    }
    file.WriteInteger(kSection, "Maximized", window.isMaximized() ? 1 : 0);
  } catch (const IniWriteError&) {
  }
}

bool ReachableOnScreens(const QRect& frame, const QList<QRect>& screens) {
  const QRect top(frame.left(), frame.top(), frame.width(), kGrabHeight);
  for (const QRect& screen : screens) {
    const QRect shown = top.intersected(screen);
    // Example: an 800-wide frame at x 1850 on a screen ending at 1920 shows 70 of the needed 100
    // pixels there. A frame narrower than 100 needs its full width, and 15 of the 30 rows must
    // show.
    if (shown.width() >= std::min(kGrabWidth, frame.width()) && shown.height() >= kGrabHeight / 2)
      return true;
  }
  return false;
}

void RestoreWindowPlace(QWidget& window, const std::string& configDir) {
  const std::optional<WindowPlace> place = ReadWindowPlace(configDir);
  if (!place) return;
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
  window.resize(place->frame.size());
  if (ReachableOnScreens(place->frame, screens)) window.move(place->frame.topLeft());
  // Maximising comes after the resize and move, so the size and position set above stay the
  // window's normal place.
  if (place->maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

}  // namespace qftp
