/*
 * Draws the program's pictures with QPainter onto transparent pixmaps. Blank makes the canvas, the
 * Draw helpers draw a folder, a page, an arrow or a cross into a given box, and DrawTool combines
 * them into one 20 x 20 picture for each ToolPicture. The public functions hand these out as
 * pixmaps for the entry lists or as icons. Only the application icon reads from the compiled
 * resources, so it calls LoadResources first, which registers them once. Folder and page outlines
 * are drawn before any antialiasing is turned on, so their lines fall on whole pixels; the tool
 * pictures turn it on for their slanted or round parts.
 */
#include "app/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

// The resources are compiled into a static library, whose registration the linker would drop
// unless something calls it.
static void InitResources() {
  Q_INIT_RESOURCE(resources);
}

namespace qftp {
namespace {

constexpr QRgb kFolderFill = 0xffe8c04a;
constexpr QRgb kFolderEdge = 0xff8a6a10;
constexpr QRgb kPageEdge = 0xff505a66;
constexpr QRgb kBlue = 0xff2f6fb5;
constexpr QRgb kRed = 0xffc83232;
constexpr QRgb kGreen = 0xff2e8b3e;
// The side of every toolbar picture in pixels; the coordinates in DrawTool are laid out for it,
// with (10, 10) as the centre.
constexpr int kToolSize = 20;

QPixmap Blank(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A folder in a box of the given size, drawn on pixel boundaries.
void DrawFolder(QPainter& p, const QRect& box) {
  p.setPen(QColor::fromRgba(kFolderEdge));
  p.setBrush(QColor::fromRgba(kFolderFill));
  // With a 1-pixel pen, drawRect covers one pixel more than its width and height, so the body,
  // given width - 1, fills the box. For the 11 x 10 box, the tab is 22 / 5 = 4 wide and covers
  // rows 0 to 2, and the body covers x 0 to 10 and y 2 to 9.
  const int tabWidth = box.width() * 2 / 5;
  p.drawRect(box.left(), box.top(), tabWidth, 2);
  p.drawRect(box.left(), box.top() + 2, box.width() - 1, box.height() - 3);
}

// A sheet with a folded corner and three lines of text.
void DrawPage(QPainter& p, const QRect& box) {
  // The fold is a third of the width, but at least 2 pixels: 8 / 3 = 2 for PagePicture, and 11 / 3
  // = 3 for the toolbar pages.
  const int fold = std::max(2, box.width() / 3);
  QPolygon outline;
  outline << box.topLeft() << QPoint(box.right() - fold, box.top())
          << QPoint(box.right(), box.top() + fold) << box.bottomRight() << box.bottomLeft();
  p.setPen(QColor::fromRgba(kPageEdge));
  p.setBrush(Qt::white);
  p.drawPolygon(outline);
  // These two lines draw the crease of the folded corner, down from the cut and then across to the
  // right edge.
  p.drawLine(box.right() - fold, box.top(), box.right() - fold, box.top() + fold);
  p.drawLine(box.right() - fold, box.top() + fold, box.right(), box.top() + fold);
  p.setPen(QColor(150, 160, 175));
  // The text lines fall on every second row, from two rows below the fold to just above the bottom
  // edge, inset 2 pixels on each side. For PagePicture's box (0, 0, 8, 10), fold 2 gives lines at
  // y 4 and 6.
  for (int y = box.top() + fold + 2; y < box.bottom() - 1; y += 2)
    p.drawLine(box.left() + 2, y, box.right() - 2, y);
}

void DrawArrow(QPainter& p, QPointF from, QPointF to, QColor color, qreal width) {
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  // d is the unit vector along the shaft and n is its perpendicular; from and to must differ,
  // since their distance is the divisor.
  const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF n(-d.y(), d.x());
  QPolygonF head;
  // The head's tip lies 2 pixels past `to` and its base 3 pixels back, 3.5 pixels to each side, so
  // the head covers the shaft's round cap. For kChDir, from (5, 11) to (13, 11), this gives the
  // tip (15, 11) and the base corners (10, 14.5) and (10, 7.5).
  head << to + d * 2 << to - d * 3 + n * 3.5 << to - d * 3 - n * 3.5;
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(head);
}

void DrawCross(QPainter& p, const QRectF& box, QColor color, qreal width) {
  p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(box.topLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomLeft());
}

QPixmap DrawTool(ToolPicture picture) {
  QPixmap pixmap = Blank(kToolSize, kToolSize);
  QPainter p(&pixmap);
  switch (picture) {
    case ToolPicture::kRename: {
      DrawPage(p, QRect(2, 1, 11, 15));
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor::fromRgba(kBlue), 3, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(8, 17), QPointF(17, 8));
      p.setPen(QPen(QColor(60, 60, 60), 1));
      p.drawLine(QPointF(6.5, 18.5), QPointF(8, 17));
      break;
    }
    case ToolPicture::kMkDir:
      DrawFolder(p, QRect(1, 5, 15, 12));
      p.fillRect(13, 1, 2, 8, QColor::fromRgba(kGreen));
      p.fillRect(10, 4, 8, 2, QColor::fromRgba(kGreen));
      break;
    case ToolPicture::kDelete:
      p.setRenderHint(QPainter::Antialiasing);
      DrawCross(p, QRectF(4, 4, 12, 12), QColor::fromRgba(kRed), 3.2);
      break;
    case ToolPicture::kChDir:
      DrawFolder(p, QRect(1, 4, 16, 13));
      p.setRenderHint(QPainter::Antialiasing);
      DrawArrow(p, QPointF(5, 11), QPointF(13, 11), QColor::fromRgba(kBlue), 2);
      break;
    case ToolPicture::kDirList: {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor::fromRgba(kGreen), 2.2, Qt::SolidLine, Qt::FlatCap));
      // Qt gives angles in sixteenths of a degree. The arc, centred on (10, 10) with radius 6.5,
      // starts at 100 degrees and sweeps 270 counter-clockwise to 10 degrees, leaving the upper
      // right open; the triangle sits at the arc's start near the top and points right.
      p.drawArc(QRectF(3.5, 3.5, 13, 13), 100 * 16, 270 * 16);
      QPolygonF head;
      head << QPointF(9, 0.5) << QPointF(13.5, 3.8) << QPointF(9, 7.2);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(kGreen));
      p.drawPolygon(head);
      break;
    }
    case ToolPicture::kView: {
      DrawPage(p, QRect(1, 1, 11, 15));
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(50, 50, 50), 1.6));
      p.setBrush(QColor(200, 225, 250, 200));
      p.drawEllipse(QPointF(12, 11), 4, 4);
      p.setPen(QPen(QColor(50, 50, 50), 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(15, 14), QPointF(18.5, 17.5));
      break;
    }
    case ToolPicture::kClose: {
      // Two plug halves drawn apart: the connection is taken down.
      p.setRenderHint(QPainter::Antialiasing);
      const QColor c(70, 80, 95);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawRoundedRect(QRectF(1, 7, 6, 6), 1.5, 1.5);
      p.drawRoundedRect(QRectF(13, 7, 6, 6), 1.5, 1.5);
      p.fillRect(QRectF(7, 8, 2, 1.4), c);
      p.fillRect(QRectF(7, 10.6, 2, 1.4), c);
      p.setPen(QPen(QColor::fromRgba(kRed), 1.6));
      p.drawLine(QPointF(10.5, 4), QPointF(10.5, 16));
      break;
    }
    case ToolPicture::kAbort: {
      p.setRenderHint(QPainter::Antialiasing);
      QPolygonF octagon;
      for (int i = 0; i < 8; ++i) {
        // Corners at 22.5 + 45 i degrees put flat edges at the top, the bottom and both sides, 8.5
        // pixels around the picture's centre (10, 10).
        const double a = (22.5 + 45 * i) * M_PI / 180;
        octagon << QPointF(10 + 8.5 * std::cos(a), 10 + 8.5 * std::sin(a));
      }
      p.setPen(Qt::NoPen);
      p.setBrush(QColor::fromRgba(kRed));
      p.drawPolygon(octagon);
      p.fillRect(QRectF(5, 8.8, 10, 2.4), Qt::white);
      break;
    }
  }
  return pixmap;
}

}  // namespace

QPixmap FolderPicture() {
  QPixmap pixmap = Blank(11, 10);
  QPainter p(&pixmap);
  DrawFolder(p, QRect(0, 0, 11, 10));
  return pixmap;
}

QPixmap PagePicture() {
  QPixmap pixmap = Blank(9, 11);
  QPainter p(&pixmap);
  DrawPage(p, QRect(0, 0, 8, 10));
  return pixmap;
}

QIcon ToolbarIcon(ToolPicture picture) {
  return QIcon(DrawTool(picture));
}

QIcon ArrowIcon(bool pointsRight) {
  QPixmap pixmap = Blank(16, 16);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF arrow;
  arrow << QPointF(1, 5.5) << QPointF(8, 5.5) << QPointF(8, 1.5) << QPointF(15, 8)
        << QPointF(8, 14.5) << QPointF(8, 10.5) << QPointF(1, 10.5);
  if (!pointsRight) {
    // Mirrored with 16 - x: the tip at (15, 8) moves to (1, 8), and the tail at x 1 moves to x 15.
    for (QPointF& point : arrow) point.setX(16 - point.x());
  }
  p.setPen(QPen(QColor(20, 60, 110), 1));
  p.setBrush(QColor::fromRgba(kBlue));
  p.drawPolygon(arrow);
  return QIcon(pixmap);
}

void LoadResources() {
  // The static's initializer runs only on the first call, and the language makes that once even
  // across threads, so later calls do nothing.
  static const bool loaded = (InitResources(), true);
  (void)loaded;
}

QIcon ApplicationIcon() {
  LoadResources();
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/quenlow-ftp-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace qftp
