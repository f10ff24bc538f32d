// Screen readers and UI automation find every control of the dialogs by its accessible name:
// fields by their label text, buttons and check boxes by their captions.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <memory>

#include "app/qt_loop_bridge.h"
#include "dialogs/client_config_dlg.h"
#include "dialogs/dir_dlg.h"
#include "dialogs/server_config_dlg.h"
#include "tests/dialogs/dialog_test_kit.h"
#include "tools/dns_lookup.h"

namespace qftp::testing {

class NoSiteBoxes : public SiteBoxes {
  void AddSite(const QString&) override {}
  void RemoveSite(const QString&) override {}
};

class AccessibleNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void everyControlIsNamed();

 private:
  // The accessible names of the window's controls; fails on a control without one.
  static QStringList NamesOf(QWidget* window) {
    QStringList names;
    // findChildren searches recursively, so controls on every tab page and inside group boxes are
    // checked too, not only the window's direct children.
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // Only editable and clickable controls count: line edits, combo boxes, any QAbstractButton
      // (push, check, radio, tool), list widgets and plain text edits; labels and containers are
      // never required to carry a name.
      const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QAbstractButton*>(w) || qobject_cast<QListWidget*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w);
      // A widget whose parent is a combo box, such as an editable combo's own line edit, is
      // skipped because the combo itself carries the name; every widget found has a parent, since
      // it descends from the window.
      if (!control || w->parent()->inherits("QComboBox")) continue;
      // A missing name only warns here, naming the class and object name; the empty name is still
      // appended so that ExpectNames fails on it.
      if (w->accessibleName().isEmpty()) {
        qWarning("%s %s has no accessible name", w->metaObject()->className(),
                 qPrintable(w->objectName()));
      }
      names << w->accessibleName();
    }
    return names;
  }
  // Fails on any unnamed control, then requires each expected name at least once; extra names are
  // allowed, and a name used on several tabs, like "Password:" or "New", is satisfied by one
  // control.
  static void ExpectNames(QWidget* window, const QStringList& expected) {
    const QStringList names = NamesOf(window);
    QVERIFY(!names.contains(QString()));
    for (const QString& name : expected) QVERIFY2(names.contains(name), qPrintable(name));
  }
};

void AccessibleNamesTest::everyControlIsNamed() {
  QTemporaryDir dir;
  // The picker is built first because the server dialog takes it by reference, so it must also be
  // destroyed after that dialog.
  TBtnRightDlg picker(dir.path());
  ExpectNames(&picker, {"OK", "Cancel", "Help", "Create Dir", "Drive", "Directories"});

  TTabbedNotebookDlg server(dir.path(), picker);
  ExpectNames(&server, {"User Name:",
                        "Password:",
                        "Home directory:",
                        "Read-Only dirs:",
                        "Read-Write dirs:",
                        "Home directory is the user's root",
                        "Allow server-to-server copies (FXP)",
                        "New",
                        "Save",
                        "Delete",
                        "Browse",
                        "Allow Anonymous",
                        "Force full e-mail as pass",
                        "Anonymous root:",
                        "Read-only directories:",
                        "Read-Write directories:",
                        "Maximum anon connections:",
                        "Max Conns:",
                        "Timeout:",
                        "Listening Port:",
                        "IP filter:",
                        "None",
                        "Login only",
                        "Login + Gets/Puts",
                        "Test IP:",
                        "Ban after failed logins:",
                        "Ban minutes:",
                        "Max conns per IP:",
                        "Message to edit:",
                        "Copy",
                        "Cut",
                        "Paste",
                        "Alias name:",
                        "Actual path:"});
  // Takes the first QTabWidget found and compares its tab captions in order, so reordering the
  // tabs fails here.
  auto* tabs = server.findChild<QTabWidget*>();
  QStringList captions;
  for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
  QCOMPARE(captions, QStringList({"Users", "Anonymous", "Security", "Messages", "Misc"}));

  NoSiteBoxes boxes;
  TTabbedNotebookDlg1 client(dir.path(), boxes);
  ExpectNames(&client, {"Name:", "Address:", "User:", "Password:", "Port:", "Passive", "New",
                        "Save", "Delete"});

  // The loop is declared before the bridge and the socket, which are built on it, so it is
  // destroyed last; the bridge's message callback drops every message.
  EventLoop loop;
  QtLoopBridge bridge(loop, [](const std::string&) {});
  TClientSocket socket(loop);
  TDNSLookup dns(socket);
  ExpectNames(&dns,
              {"Enter Host name or IP address:", "DNS Reply", "Find IP addr", "Find Host name"});
}

}  // namespace qftp::testing

// QTEST_MAIN supplies main(), creating the application object that widgets need and running each
// private slot.
QTEST_MAIN(qftp::testing::AccessibleNamesTest)
#include "accessible_names_test.moc"
