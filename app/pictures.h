// The program's pictures, drawn here in code: the entry lists' folder (11 x 10) and page (9 x 11),
// the eight toolbar pictures, the two copy arrows and the application icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace qftp {

QPixmap FolderPicture();
QPixmap PagePicture();

enum class ToolPicture { kRename, kMkDir, kDelete, kChDir, kDirList, kView, kClose, kAbort };
QIcon ToolbarIcon(ToolPicture picture);

// An arrow pointing right (left pane to right pane) or left.
QIcon ArrowIcon(bool pointsRight);

// Makes the resources compiled into the program (help pages, icons) readable; the first call
// does the work.
void LoadResources();

// The application icon, from the PNG sizes shipped in the program's resources.
QIcon ApplicationIcon();

}  // namespace qftp
