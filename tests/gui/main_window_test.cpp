// The main window built for real: its start-up against a configuration directory of its own, its
// layout rules, its controls' names, and failures shown to the user.
#include <sys/stat.h>

#include <QAccessible>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTextBrowser>
#include <QtTest>
#include <chrono>
#include <stdexcept>

#include "app/form_layout.h"
#include "app/pictures.h"
#include "app/program.h"
#include "app/window_geometry.h"
#include "gui_fixture.h"
#include "net/server_socket.h"
#include "net/sock_error.h"

using namespace qftp;
using namespace qftp::testing;

// Each test slot builds its own EventLoop and Program on a fresh QTemporaryDir, so no settings
// file, window or listening socket carries over from one test to the next.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void firstStartCreatesBothFilesAndAPrivateTempDir();
  void siteBoxesListTheSectionsInFileOrderAndWhole();
  void aSiteFileWithTooManySectionsIsCut();
  void layoutRules_data();
  void layoutRules();
  void resizingPlacesThePanes_data();
  void resizingPlacesThePanes();
  void controlsCarryTheirNamesAndCaptions();
  void menusFollowTheTable();
  void aPortInUseIsReportedAndTheWindowStillOpens();
  void aSettingOutOfRangeIsNamedInAMessageBox();
  void anExceptionFromAHandlerBecomesAMessageBox();
  void entryListsDrawSixteenPixelItems();
  void theWindowComesBackWhereItWasUnlessThatIsOffScreen();
  void entryTableSortsInItsModelAndSelectsSeveral();

 private:
  QTemporaryDir dir_;
};

void MainWindowTest::firstStartCreatesBothFilesAndAPrivateTempDir() {
  QTemporaryDir dir;
  std::string tempDir;
  {
    // The block ends the program and its loop before dir, declared earlier, is removed; tempDir is
    // declared outside only so that the checks inside can fill it.
    EventLoop loop;
    Program program(loop, dir.path().toStdString());
    TForm1& form = program.Form1();
    QCOMPARE(form.windowTitle(), QStringLiteral("Quenlow FTP"));
    // Lines starting with '[' are section heads and are dropped, and the rest are trimmed and
    // sorted, so the comparison ignores key order, section layout and trailing spaces or carriage
    // returns.
    const QStringList lines = QString::fromUtf8(ReadFile(dir.filePath("FTPS.INI")))
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList keys;
    for (const QString& line : lines)
      if (!line.startsWith(QLatin1Char('['))) keys << line.trimmed();
    keys.sort();
    QCOMPARE(keys, QStringList({"Enabled=NO", "IPFilter=0.0.0.0", "ListenPort=21", "MaxConns=8",
                                "Timeout=300"}));
    QVERIFY(QFile::exists(dir.filePath("FTPC.INI")));
    // The client site file is created but left empty, so the boxes below hold only the built-in
    // entry.
    QCOMPARE(QFile(dir.filePath("FTPC.INI")).size(), 0);
    // Only "This computer", the program's own server, which needs no site.
    QCOMPARE(form.SiteBox(1).count(), 1);
    // Nothing is chosen at start even though one item is listed, so currentText is empty.
    QCOMPARE(form.SiteBox(1).itemText(0), QStringLiteral("This computer"));
    QCOMPARE(form.SiteBox(1).currentText(), QString());
    QVERIFY(form.Menus().Enabled1->isChecked());

    tempDir = form.TempDir();
    // st is zeroed, and QVERIFY returns before st_mode is read if stat fails; masking with 0777
    // keeps only the permission bits, which must be owner-only.
    struct stat st {};
    QVERIFY(!tempDir.empty() && stat(tempDir.c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    // Windows made after the main one exist and stay hidden until asked for.
    QVERIFY(!program.FrmDialog().isVisible() && !program.FrmStatus().isVisible());
    // Closing the form alone, with the Program still alive, must stop the listener and remove the
    // private temporary directory.
    form.close();
    QVERIFY(!form.Server().Listening());
    QVERIFY(!QFileInfo::exists(QString::fromStdString(tempDir)));
  }
}

// The rules of what is a head are the reader's (its own tests); here: both boxes list what it
// read, names whole, and the status bar names what it left out.
void MainWindowTest::siteBoxesListTheSectionsInFileOrderAndWhole() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  // The 260-byte head is kept and listed whole, while the 2000-byte one is over the 1023-byte
  // limit named in the status text, so it is left out and counted as (1).
  WriteFile(dir.filePath("FTPC.INI"), "[Home]\nAddress=a\n[" + QByteArray(260, 'n') + "]\n[" +
                                          QByteArray(2000, 'x') + "]\n[Work]\nAddress=b\n");
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  // Both panes are filled from the same reading, so each must show the same four items in file
  // order with nothing chosen.
  for (int pane : {1, 2}) {
    QComboBox& box = program.Form1().SiteBox(pane);
    QStringList shown;
    for (int i = 0; i < box.count(); ++i) shown << box.itemText(i);
    QCOMPARE(shown, QStringList({"This computer", "Home", QString(260, QLatin1Char('n')), "Work"}));
    QCOMPARE(box.currentText(), QString());
  }
  // On failure the actual status text is printed, so a wrong count or wording can be seen.
  QVERIFY2(program.Form1().StatusText().endsWith(
               QStringLiteral("longer than 1023 bytes are not shown (1)")),
           qPrintable(program.Form1().StatusText()));
}

void MainWindowTest::aSiteFileWithTooManySectionsIsCut() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  QByteArray many;
  // Writes 12000 heads, s0 to s11999, one per line with no keys.
  for (int i = 0; i < 12000; ++i) many += "[s" + QByteArray::number(i) + "]\n";
  WriteFile(dir.filePath("FTPC.INI"), many);
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  // Only the first 10000 sections are kept: with the built-in entry first, that makes 10001 items,
  // and index 10000 holds s9999.
  QCOMPARE(program.Form1().SiteBox(2).count(), 10001);  // and "This computer" first
  QCOMPARE(program.Form1().SiteBox(2).itemText(10000), QStringLiteral("s9999"));
  QVERIFY(program.Form1().StatusText().contains(QStringLiteral("too many sites")));
}

void MainWindowTest::layoutRules_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::addColumn<QList<int>>("expected");  // width, height, pane, right, list, reply, arrow
  QTest::newRow("minimum") << 443 << 304 << QList<int>{443, 304, 178, 242, 105, 248, 210};
  QTest::newRow("600 wide") << 600 << 400 << QList<int>{600, 400, 256, 320, 201, 344, 288};
  // 222.5 - 44 = 178.5 and 222.5 + 20 = 242.5 round to the even neighbours.
  QTest::newRow("halves to even") << 445 << 304 << QList<int>{445, 304, 178, 242, 105, 248, 210};
  // Sizes below the minimum are raised to 443 x 304 before anything is derived, so this row
  // expects exactly the minimum row.
  QTest::newRow("below minimum") << 100 << 50 << QList<int>{443, 304, 178, 242, 105, 248, 210};
  QTest::newRow("large") << 1201 << 900 << QList<int>{1201, 900, 556, 620, 701, 844, 588};
}

void MainWindowTest::layoutRules() {
  QFETCH(int, w);
  QFETCH(int, h);
  QFETCH(QList<int>, expected);
  const FormLayout l = ComputeFormLayout(w, h);
  // All seven fields go into one list, so a failing row prints every value at once.
  QCOMPARE((QList<int>{l.width, l.height, l.paneWidth, l.rightPaneLeft, l.listHeight, l.replyTop,
                       l.arrowLeft}),
           expected);
}

void MainWindowTest::resizingPlacesThePanes_data() {
  QTest::addColumn<QSize>("asked");
  QTest::addColumn<QSize>("client");
  // asked is the client size requested; client is the size the client area must end up with, which
  // is raised to the minimum when asked is smaller.
  QTest::newRow("600 x 304") << QSize(600, 304) << QSize(600, 304);
  QTest::newRow("800 x 500") << QSize(800, 500) << QSize(800, 500);
  QTest::newRow("too small snaps back") << QSize(300, 200) << QSize(443, 304);
}

void MainWindowTest::resizingPlacesThePanes() {
  QFETCH(QSize, asked);
  QFETCH(QSize, client);
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // Right after the window is exposed, the client area is at the minimum size, before any resize.
  QCOMPARE(form.ClientArea().size(), QSize(443, 304));
  // The resize applies to the whole window, and the menu bar lies above the client area, so its
  // height is added to get the asked client height.
  form.resize(asked.width(), asked.height() + form.menuBar()->height());
  // QTRY_COMPARE runs the event loop until the resize reaches the client area, since it is not
  // applied synchronously.
  QTRY_COMPARE(form.ClientArea().size(), client);

  // The expected positions come from the same pure layout function tested above, so only the
  // placing of widgets is checked here.
  const FormLayout l = ComputeFormLayout(client.width(), client.height());
  const int lefts[2] = {24, l.rightPaneLeft};
  for (int pane : {1, 2}) {
    const int left = lefts[pane - 1];
    QCOMPARE(form.SiteBox(pane).geometry().topLeft(), QPoint(left, 72));
    QCOMPARE(form.DirectoryBox(pane).geometry().topLeft(), QPoint(left, 104));
    // The entry list starts at y 136 and is h - 199 high, which matches listHeight from the
    // layout.
    QCOMPARE(form.Entries(pane).geometry(), QRect(left, 136, l.paneWidth, client.height() - 199));
    QCOMPARE(form.ReplyBox(pane).geometry().topLeft(), QPoint(left, client.height() - 56));
    for (QWidget* w : {static_cast<QWidget*>(&form.SiteBox(pane)),
                       static_cast<QWidget*>(&form.DirectoryBox(pane)),
                       static_cast<QWidget*>(&form.ReplyBox(pane))})
      QCOMPARE(w->width(), l.paneWidth);
    // Both copy buttons share the arrow column; the first sits at y 144 and the second at 192.
    QCOMPARE(form.CopyButton(pane).geometry().topLeft(),
             QPoint(l.arrowLeft, pane == 1 ? 144 : 192));
  }
  // The toolbar panel and the status bar lie inside the client area.
  QWidget* status = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
  // The status bar must be a child of the client area, not of the main window.
  QCOMPARE(status->parentWidget(), &form.ClientArea());
  // QRect::bottom() is top + height - 1, so this puts the bar's last pixel row on the client
  // area's last row.
  QCOMPARE(status->geometry().bottom(), client.height() - 1);
  // The toolbar panel spans the full client width and is 57 pixels high at the top.
  QCOMPARE(form.findChild<QWidget*>(QStringLiteral("Panel1"))->geometry(),
           QRect(0, 0, client.width(), 57));
}

void MainWindowTest::controlsCarryTheirNamesAndCaptions() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  // Object names are the form's own control names; the second column is the accessible name each
  // control must carry.
  const QList<QPair<const char*, const char*>> names = {
      {"ComboBox1", "Left site"},        {"ComboBox2", "Right site"},
      {"Edit3", "Left directory"},       {"Edit4", "Right directory"},
      {"ListBox1", "Left entries"},      {"ListBox2", "Right entries"},
      {"Edit1", "Left reply"},           {"Edit2", "Right reply"},
      {"Button1", "Copy left to right"}, {"Button2", "Copy right to left"},
      {"StatusBar1", "Status"},          {"RadioGroup1", "Mode"}};
  for (const auto& [object, accessible] : names) {
    QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(object));
    QVERIFY2(w, object);
    QCOMPARE(w->accessibleName(), QString::fromLatin1(accessible));
  }
  const QStringList captions = {"Rename",   "MkDir", "Delete", "ChDir",
                                "Dir list", "View",  "Close",  "Abort"};
  const QStringList hints = {"Rename file",
                             "Create directory",
                             "Delete file or directory",
                             "Change working directory",
                             "Refresh directory list",
                             "View text file",
                             "Close connection",
                             "Abort transfer"};
  // Left to right as placed; Abort, the last one, is SpeedButton4.
  const int numbers[8] = {1, 2, 3, 5, 6, 7, 8, 4};
  // Each button is looked up by number and must carry its caption as both text and accessible
  // name, its hint as a tool tip, and an icon; only SpeedButton4 starts disabled. Each x must be
  // greater than the previous one, so the listed order is the order placed.
  for (int i = 0; i < 8; ++i) {
    QToolButton& b = form.SpeedButton(numbers[i]);
    QCOMPARE(b.objectName(), QStringLiteral("SpeedButton%1").arg(numbers[i]));
    QCOMPARE(b.text(), captions[i]);
    QCOMPARE(b.accessibleName(), captions[i]);
    QCOMPARE(b.toolTip(), hints[i]);
    QVERIFY(!b.icon().isNull());
    QCOMPARE(b.isEnabled(), numbers[i] != 4);
    if (i > 0) QVERIFY(b.x() > form.SpeedButton(numbers[i - 1]).x());
  }
  // The mode group starts with binary selected.
  QVERIFY(form.BinaryMode());
  QCOMPARE(form.RadioGroup1().title(), QStringLiteral("Mode"));
  // The status text stands in a label inside the status bar.
  QLabel* text = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->findChild<QLabel*>();
  // The status text must sit in a QLabel inside the bar for the accessibility check below to find
  // it as a child.
  QVERIFY(text);
  // The port is read back from the running server rather than fixed, so the expected text matches
  // whatever port was bound.
  const QString listening =
      QStringLiteral("Server listening on port %1").arg(form.Server().ListeningPort());
  QCOMPARE(text->text(), listening);
  // Through the accessibility interface: the bar named "Status", its text in a child.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(
      form.findChild<QStatusBar*>(QStringLiteral("StatusBar1")));
  QVERIFY(bar);
  QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Status"));
  QStringList childTexts;
  // The names of all accessible children are collected, and on failure they are printed joined
  // with '|'.
  for (int i = 0; i < bar->childCount(); ++i) childTexts << bar->child(i)->text(QAccessible::Name);
  QVERIFY2(childTexts.contains(listening), qPrintable(childTexts.join(QLatin1Char('|'))));
}

void MainWindowTest::menusFollowTheTable() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  QStringList shown;
  // Builds one line per menu: the title without '&' marks, then each entry, with "-" for a
  // separator, "(off)" after a disabled entry and "(checked)" after a checked one.
  for (QAction* menu : form.menuBar()->actions()) {
    QString line = menu->text().remove(QLatin1Char('&')) + QLatin1Char(':');
    for (QAction* entry : menu->menu()->actions()) {
      line += QLatin1Char(' ') + (entry->isSeparator() ? QStringLiteral("-") : entry->text());
      if (!entry->isSeparator() && !entry->isEnabled()) line += QStringLiteral("(off)");
      if (entry->isChecked()) line += QStringLiteral("(checked)");
    }
    shown << line;
  }
  // In the expected table, no entry is disabled and only the server switch is checked.
  QCOMPARE(shown, QStringList({"Server: Enabled(checked) Status Configure...",
                               "Client: Dialog... Configure...", "Tools: DNS Lookup",
                               "Help: Contents - About"}));

  // Accessibility tools read the menu titles without their shortcut marks.
  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(form.menuBar());
  // The bar is null-checked inside the loop condition, so a missing interface yields an empty list
  // and fails the comparison below instead of crashing.
  QStringList titles;
  for (int i = 0; bar && i < bar->childCount(); ++i)
    titles << bar->child(i)->text(QAccessible::Name);
  QCOMPARE(titles, QStringList({"Server", "Client", "Tools", "Help"}));

  // The status and client dialog windows open non-modal, so the main window stays usable while
  // they are shown.
  form.Menus().Statistics1->trigger();
  QVERIFY(program.FrmStatus().isVisible());
  QVERIFY(!program.FrmStatus().isModal());
  form.Menus().Dialog1->trigger();
  QVERIFY(program.FrmDialog().isVisible());
  QVERIFY(!program.FrmDialog().isModal());
  form.Menus().Contents1->trigger();
  auto* help = form.findChild<QTextBrowser*>(QStringLiteral("HelpText"));
  QVERIFY(help && help->isVisible());
  QVERIFY(help->toPlainText().contains(QStringLiteral("FTPS.INI")));

  // The about box is modal; it is closed from the queue while it waits.
  QString aboutTitle, aboutText;
  // The zero-time timer is queued before trigger() enters the modal box's own event loop; it fires
  // inside that loop, records the title and label texts, and closes the box. Without it, trigger()
  // would never return.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    QVERIFY(box);
    aboutTitle = box->windowTitle();
    for (QLabel* label : box->findChildren<QLabel*>()) aboutText += label->text();
    box->close();
  });
  form.Menus().About1->trigger();
  QCOMPARE(aboutTitle, QStringLiteral("About Quenlow FTP"));
  QVERIFY(aboutText.contains(QStringLiteral("Quenlow FTP v2.0")));
  // After closing, no dialog named frmAbout may remain among the form's children, so the box is
  // not kept around after use.
  QVERIFY(form.findChildren<QDialog*>(QStringLiteral("frmAbout")).isEmpty());
}

void MainWindowTest::aPortInUseIsReportedAndTheWindowStillOpens() {
  // Something else holds the port on every address.
  const int blocker = socket(AF_INET, SOCK_STREAM, 0);
  // With the structure zeroed, the address is INADDR_ANY and the port is 0, so bind takes a free
  // port on every address; getsockname then reads back which one, and ntohs converts it from
  // network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  QVERIFY(bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(blocker, 1) == 0);
  socklen_t len = sizeof a;
  getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);

  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(port, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  form.show();
  // Exactly one error box must appear, and the window must still be shown.
  const QList<QMessageBox*> boxes = ErrorBoxes(&form);
  QCOMPARE(boxes.size(), 1);
  QVERIFY2(boxes[0]->text().startsWith(QStringLiteral("Error 10048 (Address already in use)")),
           qPrintable(boxes[0]->text()));
  // The status bar repeats the box's text word for word.
  QCOMPARE(form.StatusText(), boxes[0]->text());
  // The switch stays checked even though nothing is listening, so it shows what was asked for, not
  // the outcome.
  QVERIFY(form.Menus().Enabled1->isChecked());
  QVERIFY(!form.Server().Listening());
  QVERIFY(form.isVisible());

  // Once the port is free, switching the server off and on listens.
  close(blocker);
  // Once the blocker is closed, the first trigger switches the server off and the second switches
  // it on, which listens again on the same port from the file.
  form.Menus().Enabled1->trigger();
  form.Menus().Enabled1->trigger();
  QVERIFY(form.Server().Listening());
  QCOMPARE(form.Server().ListeningPort(), port);
}

void MainWindowTest::aSettingOutOfRangeIsNamedInAMessageBox() {
  QTemporaryDir dir;
  // Only MaxConns is changed, to 0, so the single box must be about that key.
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()).replace("MaxConns=8", "MaxConns=0"));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  const QList<QMessageBox*> boxes = ErrorBoxes(&form);
  QCOMPARE(boxes.size(), 1);
  QVERIFY2(boxes[0]->text().contains(QStringLiteral("MaxConns")), qPrintable(boxes[0]->text()));
  // The default stands in, and the server listens.
  QVERIFY(form.Server().Listening());
}

void MainWindowTest::anExceptionFromAHandlerBecomesAMessageBox() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();

  // A second server socket on the same loop, with port "0" so the system picks one; its accept
  // handler always throws.
  TServerSocket faulty(loop);
  faulty.SetAddress("127.0.0.1");
  faulty.SetPort("0");
  faulty.OnAccept = [](TSockCtrl&, TSocketBase&) {
    throw ESockError("Error 10054 (Connection reset by peer) in a test handler");
  };
  faulty.Listen();
  // Connecting makes the faulty socket accept, which runs the throwing handler inside the loop's
  // dispatch.
  LineClient victim(faulty.SocketIfAny()->LocalPort());
  QTRY_COMPARE(ErrorBoxes(&form).size(), 1);
  // The box shows the exception's message unchanged, with nothing added around it.
  QCOMPARE(ErrorBoxes(&form)[0]->text(),
           QStringLiteral("Error 10054 (Connection reset by peer) in a test handler"));

  // A timer callback and a posted call of the loop are guarded the same way.
  loop.AddTimer(std::chrono::milliseconds(1), [] { throw std::runtime_error("timer fault"); });
  loop.Post([] { throw std::runtime_error("posted fault"); });
  // The timer and the posted call run on later turns of the loop, so QTRY_COMPARE waits until both
  // have added their boxes to the first one.
  QTRY_COMPARE(ErrorBoxes(&form).size(), 3);
  QStringList texts;
  for (QMessageBox* box : ErrorBoxes(&form)) texts << box->text();
  QVERIFY(texts.contains(QStringLiteral("timer fault")));
  QVERIFY(texts.contains(QStringLiteral("posted fault")));

  // The program goes on: its own server still answers.
  LineClient client(form.Server().ListeningPort());
  // The program's own server still sends its greeting after three handlers have thrown.
  QVERIFY(client.Reply().starts_with("220 "));
  faulty.Close();
}

void MainWindowTest::entryListsDrawSixteenPixelItems() {
  // The two pictures have fixed sizes, and both fit inside a 16-pixel row.
  QCOMPARE(FolderPicture().size(), QSize(11, 10));
  QCOMPARE(PagePicture().size(), QSize(9, 11));
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  form.show();
  EntryTable& list = form.Entries(2);
  PaneEntry up, readme;
  up.name = QStringLiteral("..");
  up.isDirectory = true;
  up.source = 0;
  readme.name = QStringLiteral("readme.txt");
  readme.source = 1;
  // ".." is passed second but must be shown first, so readme.txt ends up in row 1.
  list.SetEntries({readme, up});
  QCOMPARE(list.model()->rowCount(), 2);
  QCOMPARE(list.model()->index(1, 0).data().toString(), QStringLiteral("readme.txt"));
  QCOMPARE(list.visualRect(list.model()->index(0, 0)).height(), 16);
  // The second row begins right after the 16-pixel first row.
  QCOMPARE(list.visualRect(list.model()->index(1, 0)).top(), 16);
  // The folder is drawn beside a directory, the page beside a file, the name after the picture.
  const QImage shot = list.viewport()->grab().toImage();
  // Each offset adds a row's top to a point inside that row's picture: the first row, a directory,
  // must show a pixel of the folder, and the second, a file, a white pixel of the page.
  QCOMPARE(shot.pixelColor(2 + 5, 2 + 5).rgb(), QColor(0xe8, 0xc0, 0x4a).rgb());
  QCOMPARE(shot.pixelColor(2 + 1, 16 + 2 + 3).rgb(), QColor(Qt::white).rgb());
}

void MainWindowTest::theWindowComesBackWhereItWasUnlessThatIsOffScreen() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  // The available geometry leaves out areas such as panels, so a point 40 by 30 inside it is a
  // place the window can really be moved to.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint where = screen.topLeft() + QPoint(40, 30);
  {
    EventLoop loop;
    Program program(loop, dir.path().toStdString());
    TForm1& form = program.Form1();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(640, 420);
    form.move(where);
    // The move lands asynchronously, so the position is polled before the window is closed.
    QTRY_COMPARE(form.pos(), where);
    form.close();
  }
  // Closing the window writes its size and place to WINDOW.INI in the configuration directory.
  QVERIFY(QFile::exists(dir.filePath("WINDOW.INI")));
  {
    EventLoop loop;
    Program program(loop, dir.path().toStdString());
    // A new program restores both the size and the position from the file without the window being
    // shown.
    QCOMPARE(program.Form1().size(), QSize(640, 420));
    QCOMPARE(program.Form1().pos(), where);
  }
  // A place on a screen that is no longer there: the size comes back, the place does not.
  WriteFile(dir.filePath("WINDOW.INI"),
            "[Main]\nLeft=30000\nTop=-20000\nWidth=700\nHeight=450\nMaximized=0\n");
  {
    EventLoop loop;
    Program program(loop, dir.path().toStdString());
    // The stored size is restored, but a place far outside every screen is not used.
    QCOMPARE(program.Form1().size(), QSize(700, 450));
    QVERIFY(program.Form1().pos() != QPoint(30000, -20000));
  }
  // The title bar must be on a screen, not merely a corner of the window.
  const QList<QRect> screens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
  // The screens lie side by side, covering x 0 to 2303, 800 and 768 pixels high. A window at
  // 2000,700 starts inside the second screen. At 100,790 only 10 pixels remain above the first
  // screen's bottom, at -620 only 20 pixels of width are visible, at y -200 the top is above every
  // screen, and at 2400 the window starts past 2304.
  QVERIFY(ReachableOnScreens(QRect(100, 100, 640, 400), screens));
  QVERIFY(ReachableOnScreens(QRect(2000, 700, 640, 400), screens));
  QVERIFY(!ReachableOnScreens(QRect(100, 790, 640, 400), screens));
  QVERIFY(!ReachableOnScreens(QRect(-620, 100, 640, 400), screens));
  QVERIFY(!ReachableOnScreens(QRect(100, -200, 640, 400), screens));
  QVERIFY(!ReachableOnScreens(QRect(2400, 100, 640, 400), screens));
}

namespace {

// Builds a listing entry: a directory gets no size, no time and no permissions; a file gets its
// size, a date-time and fixed permission text. source records its position in the listing given.
PaneEntry Shown(const char* name, bool directory, int source, quint64 size = 0, qint64 time = 0) {
  PaneEntry e;
  e.name = QString::fromUtf8(name);
  e.isDirectory = directory;
  e.source = source;
  e.sizeKnown = !directory;
  e.size = size;
  e.timeKind = directory ? EntryTime::kNone : EntryTime::kDateTime;
  e.time = time;
  e.permissions = directory ? QString() : QStringLiteral("-rw-r--r--");
  return e;
}

// Reads column 0 of every model row in model order, which is the order shown after sorting.
QStringList ShownNames(EntryTable& table) {
  QStringList names;
  for (int row = 0; row < table.model()->rowCount(); ++row)
    names << table.model()->index(row, 0).data().toString();
  return names;
}

}  // namespace

void MainWindowTest::entryTableSortsInItsModelAndSelectsSeveral() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  form.resize(900, 500);
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  EntryTable& table = form.Entries(1);
  // Sources 0 to 5 give each entry's position in this listing; SelectedSources reports these, not
  // the rows shown.
  const std::vector<PaneEntry> listing = {Shown("b.txt", false, 0, 10, 2000),
                                          Shown("A.txt", false, 1, 30, 1000),
                                          Shown("Zdir", true, 2),
                                          Shown("..", true, 3),
                                          Shown("adir", true, 4),
                                          Shown("c.txt", false, 5, 20, 3000)};
  table.SetEntries(listing);
  // ".." first, then directories, then files, each by name without regard to case.
  QCOMPARE(ShownNames(table), QStringList({"..", "adir", "Zdir", "A.txt", "b.txt", "c.txt"}));
  // Row 3 is A.txt after sorting; its size of 30 is formatted in the system locale.
  QCOMPARE(table.model()->index(3, 1).data().toString(), QLocale::system().toString(30));
  // A time of 1000 seconds after the epoch is 00:16:40, shown to the minute as 00:16.
  QCOMPARE(table.model()->index(3, 2).data().toString(), QStringLiteral("1970-01-01 00:16"));
  // The permissions are not a column of their own; they appear as the name cell's tool tip.
  QCOMPARE(table.model()->index(3, 0).data(Qt::ToolTipRole).toString(),
           QStringLiteral("-rw-r--r--"));
  QCOMPARE(table.horizontalHeader()->accessibleName(), QStringLiteral("Left columns"));

  // Several entries: a click, then Ctrl and Shift clicks.
  auto click = [&table](int row, Qt::KeyboardModifiers keys) {
    // Clicks at the centre of the name cell of the given row, with the given modifier keys held.
    const QRect cell = table.visualRect(table.model()->index(row, 0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, keys, cell.center());
  };
  click(4, {});                   // b.txt
  click(1, Qt::ControlModifier);  // adir
  click(5, Qt::ShiftModifier);    // adir .. c.txt
  // The plain click selects b.txt, Ctrl adds adir and makes it the anchor, and Shift selects rows
  // 1 to 5 from adir to c.txt. In the order shown, their sources are adir 4, Zdir 2, A.txt 1,
  // b.txt 0 and c.txt 5.
  QCOMPARE(table.SelectedSources(), (std::vector<int>{4, 2, 1, 0, 5}));

  // A click on a header sorts by that column, a second one the other way; the selection follows
  // its entries. Directories stay before files, ".." first.
  auto header = [&table](int column) {
    // Clicks 5 pixels into the header section of the given column.
    const int x = table.horizontalHeader()->sectionViewportPosition(column) + 5;
    QTest::mouseClick(table.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
  };
  header(1);
  // Sorting by size orders the files as b.txt 10, c.txt 20, A.txt 30; the directories have no size
  // and keep their name order.
  QCOMPARE(ShownNames(table), QStringList({"..", "adir", "Zdir", "b.txt", "c.txt", "A.txt"}));
  header(1);
  // The second click reverses both groups, but ".." stays first. The same five entries stay
  // selected, now reported in the new order shown.
  QCOMPARE(ShownNames(table), QStringList({"..", "Zdir", "adir", "A.txt", "c.txt", "b.txt"}));
  QCOMPARE(table.SelectedSources(), (std::vector<int>{2, 4, 1, 5, 0}));
  header(2);
  // Sorting by time orders the files as A.txt 1000, b.txt 2000, c.txt 3000.
  QCOMPARE(ShownNames(table), QStringList({"..", "adir", "Zdir", "A.txt", "b.txt", "c.txt"}));

  // A refresh listed in another order shows the same order, and keeps what was selected.
  std::vector<PaneEntry> again = {listing[5], listing[3], listing[0],
                                  listing[2], listing[1], listing[4]};
  // The refresh lists the same names in another order with new sources 0 to 5, so selection can
  // only be kept by matching entries, not by source or row.
  for (size_t i = 0; i < again.size(); ++i) again[i].source = static_cast<int>(i);
  table.SetEntries(again);
  QCOMPARE(ShownNames(table), QStringList({"..", "adir", "Zdir", "A.txt", "b.txt", "c.txt"}));
  QStringList selected;
  for (int source : table.SelectedSources()) selected << again[static_cast<size_t>(source)].name;
  // The sources are mapped back through the new listing to names, to show that the same five
  // entries are still selected.
  QCOMPARE(selected, QStringList({"adir", "Zdir", "A.txt", "b.txt", "c.txt"}));

  // Names that all begin alike, and differ in case only.
  table.sortByColumn(0, Qt::AscendingOrder);
  // Sorting returns to the name column before new entries are set.
  table.SetEntries({Shown("file-9", false, 0), Shown("file-1", false, 1),
                    Shown("file-10", false, 2), Shown("FILE-1", false, 3),
                    Shown("file-\xc3\xa9", false, 4), Shown("file-", false, 5)});
  // Names are compared character by character: "file-" comes first as a prefix, "FILE-1" comes
  // before "file-1" when they differ only in case, "file-10" comes before "file-9", and the
  // non-ASCII letter comes last.
  QCOMPARE(ShownNames(table), QStringList({"file-", "FILE-1", "file-1", "file-10", "file-9",
                                           QString::fromUtf8("file-\xc3\xa9")}));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
