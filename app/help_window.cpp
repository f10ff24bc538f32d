/*
 * Builds a separate window holding one text browser for the manual; ShowContents calls
 * LoadResources first, then opens the index page and brings the window forward.
 */
#include "app/help_window.h"

#include <QUrl>
#include <QVBoxLayout>

#include "app/pictures.h"

namespace qftp {

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Quenlow FTP Help"));
  setAccessibleName(windowTitle());
  browser_->setObjectName(QStringLiteral("HelpText"));
  browser_->setAccessibleName(QStringLiteral("Help text"));
  // Links inside the manual stay inside it; nothing is fetched from a network.
  browser_->setOpenExternalLinks(false);
  // Relative links in the manual's pages are looked up under this resource folder.
  browser_->setSearchPaths({QStringLiteral(":/help")});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(560, 480);
}

void HelpWindow::ShowContents() {
  LoadResources();
  browser_->setSource(QUrl(QStringLiteral("qrc:/help/index.html")));
  show();
  raise();
  activateWindow();
}

}  // namespace qftp
