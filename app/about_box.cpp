/*
 * Builds the about dialog: the application icon at 64 by 64 pixels on the left, the product name
 * in bold at 1.3 times the inherited size with a two-line description beside it, and a Close
 * button below. The outer layout is made with `this`, so the dialog owns every layout and label.
 */
#include "app/about_box.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/pictures.h"

namespace qftp {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About Quenlow FTP"));
  setAccessibleName(windowTitle());

  auto* picture = new QLabel(this);
  picture->setPixmap(ApplicationIcon().pixmap(64, 64));
  picture->setAccessibleName(QStringLiteral("Quenlow FTP icon"));
  auto* product = new QLabel(QStringLiteral("Quenlow FTP v2.0"), this);
  product->setObjectName(QStringLiteral("ProductName"));
  QFont bold = product->font();
  bold.setBold(true);
  // Scales whatever size the label inherits, so a 9-point font becomes 11.7 points.
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  product->setFont(bold);
  auto* about = new QLabel(
      QStringLiteral("An FTP server and a two-pane FTP client\nthat copies files between servers."),
      this);

  auto* text = new QVBoxLayout;
  text->addWidget(product);
  text->addWidget(about);
  auto* top = new QHBoxLayout;
  // AlignTop keeps the icon level with the product name when the text column is taller than the
  // icon.
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addSpacing(12);
  top->addLayout(text);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setObjectName(QStringLiteral("OKButton"));
  close->setAccessibleName(QStringLiteral("Close"));
  // Close has the reject role, so clicking it ends the dialog the same way as Escape or the
  // window's close button.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  // SetFixedSize sizes the dialog to its contents and stops the user from resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace qftp
