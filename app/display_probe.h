// Whether a window can be opened: an X11 display or a Wayland compositor that answers, or a Qt
// platform named in QT_QPA_PLATFORM. Asked before Qt starts, because Qt ends the process when it
// finds no display.
#pragma once

namespace qftp {

bool DisplayAvailable();

}  // namespace qftp
