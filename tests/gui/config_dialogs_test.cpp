// The configuration dialogs as the window opens them from its menus: made hidden at start-up,
// shown modally, the server dialog's saves reaching the running server, and the client dialog's
// saves and deletes reaching both site boxes without changing what they show.
#include <QCheckBox>
#include <QSignalSpy>
#include <QtTest>

#include "app/program.h"
#include "app/window_site_boxes.h"
#include "gui_fixture.h"
#include "tests/dialogs/dialog_test_kit.h"

using namespace qftp;
using namespace qftp::testing;

class ConfigDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void siteBoxesKeepTheirText_data();
  void siteBoxesKeepTheirText();
  void menusShowTheDialogsModally();
  void userSavedInTheServerDialogLogsIn();
  void clientDialogReachesBothSiteBoxes();
};

namespace {

QStringList Items(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

// Every signal by which a site box's text could be seen to change.
struct TextSpies {
  explicit TextSpies(QComboBox& box)
      : current(&box, &QComboBox::currentTextChanged),
        edit(&box, &QComboBox::editTextChanged),
        field(box.lineEdit(), &QLineEdit::textChanged) {}
  int Count() const { return int(current.count() + edit.count() + field.count()); }
  QSignalSpy current, edit, field;
};

// A site box as the main window makes it.
void MakeSiteBox(QComboBox& box, const QStringList& items, int current, const QString& text) {
  box.setEditable(true);
  box.setInsertPolicy(QComboBox::NoInsert);
  box.addItems(items);
  box.setCurrentIndex(current);
  if (current < 0) box.setEditText(text);
}

QFile::Permissions OwnerOnly() {
  return QFile::ReadOwner | QFile::WriteOwner;
}

QFile::Permissions PermissionsOf(const QString& path) {
  return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

}  // namespace

void ConfigDialogsTest::siteBoxesKeepTheirText_data() {
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<int>("current");  // -1: no item chosen, `text` typed instead
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("added");    // empty: none
  QTest::addColumn<QString>("removed");  // empty: none
  QTest::addColumn<QStringList>("itemsAfter");
  QTest::addColumn<int>("currentAfter");
  QTest::addColumn<QString>("textAfter");

  QTest::newRow("first item, empty text") << QStringList{} << -1 << ""
                                          << "Home"
                                          << "" << QStringList{"Home"} << -1 << "";
  QTest::newRow("first item, typed text") << QStringList{} << -1 << "ftp.example.org"
                                          << "Home"
                                          << "" << QStringList{"Home"} << -1 << "ftp.example.org";
  QTest::newRow("appended after the chosen one")
      << QStringList{"Work"} << 0 << "Work"
      << "Home"
      << "" << QStringList{"Work", "Home"} << 0 << "Work";
  QTest::newRow("appended twice") << QStringList{"Home"} << -1 << ""
                                  << "Home"
                                  << "" << QStringList{"Home", "Home"} << -1 << "";
  QTest::newRow("chosen one removed, neighbours left")
      << QStringList{"A", "Work", "B"} << 1 << "Work"
      << ""
      << "work" << QStringList{"A", "B"} << -1 << "Work";
  QTest::newRow("only item removed while chosen") << QStringList{"Work"} << 0 << "Work"
                                                  << ""
                                                  << "WORK" << QStringList{} << -1 << "Work";
  QTest::newRow("one before the chosen one removed") << QStringList{"A", "Work"} << 1 << "Work"
                                                     << ""
                                                     << "a" << QStringList{"Work"} << 0 << "Work";
  QTest::newRow("first of two equal names removed")
      << QStringList{"Home", "Work", "home"} << 1 << "Work"
      << ""
      << "HOME" << QStringList{"Work", "home"} << 0 << "Work";
  QTest::newRow("name not listed") << QStringList{"Work"} << 0 << "Work"
                                   << ""
                                   << "Home" << QStringList{"Work"} << 0 << "Work";
}

// Qt would show the first item added to an empty list, and a neighbour of a removed current
// item; the client connects on every change of a site box's text, so neither may happen.
void ConfigDialogsTest::siteBoxesKeepTheirText() {
  QFETCH(QStringList, items);
  QFETCH(int, current);
  QFETCH(QString, text);
  QFETCH(QString, added);
  QFETCH(QString, removed);
  QFETCH(QStringList, itemsAfter);
  QFETCH(int, currentAfter);
  QFETCH(QString, textAfter);
  QComboBox left, right;
  MakeSiteBox(left, items, current, text);
  MakeSiteBox(right, items, current, text);
  TextSpies leftSpies(left), rightSpies(right);
  WindowSiteBoxes boxes(left, right);
  if (!added.isEmpty()) boxes.AddSite(added);
  if (!removed.isEmpty()) boxes.RemoveSite(removed);
  for (QComboBox* box : {&left, &right}) {
    QCOMPARE(Items(*box), itemsAfter);
    QCOMPARE(box->currentIndex(), currentAfter);
    QCOMPARE(box->currentText(), textAfter);
    QCOMPARE(box->lineEdit()->text(), textAfter);
  }
  QCOMPARE(leftSpies.Count(), 0);
  QCOMPARE(rightSpies.Count(), 0);
}

void ConfigDialogsTest::menusShowTheDialogsModally() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  QVERIFY(QDir(dir.path()).mkdir("picked"));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  TTabbedNotebookDlg& server = program.TabbedNotebookDlg();
  TTabbedNotebookDlg1& client = program.TabbedNotebookDlg1();
  TBtnRightDlg& picker = program.BtnRightDlg();
  form.show();
  for (QDialog* dialog : std::initializer_list<QDialog*>{&server, &picker, &client})
    QVERIFY2(!dialog->isVisible(), qPrintable(dialog->windowTitle()));
  QVERIFY(form.Menus().Configure1->isEnabled());
  QVERIFY(form.Menus().Configure2->isEnabled());

  // Server > "Configure...": the dialog opens modally on "Anonymous"; the Browse of the Misc page
  // opens the program's one directory picker and takes its choice.
  ModalAnswers answers;
  bool answered = false;
  answers.Next<TTabbedNotebookDlg>([&](TTabbedNotebookDlg* shown) {
    QCOMPARE(shown, &server);
    QVERIFY(server.isModal());
    QCOMPARE(server.windowTitle(), QStringLiteral("Server Configuration"));
    auto* tabs = Find<QTabWidget>(&server, "TabbedNotebook1");
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("Anonymous"));
    tabs->setCurrentIndex(4);
    ModalAnswers inner;
    inner.Next<TBtnRightDlg>([&](TBtnRightDlg* pick) {
      QCOMPARE(pick, &picker);
      QCOMPARE(pick->windowTitle(), QStringLiteral("Select Directory"));
      picker.SetDirectory(dir.filePath("picked"));
      picker.accept();
    });
    Find<QPushButton>(&server, "Button16")->click();
    QVERIFY(inner.AllAnswered());
    QCOMPARE(Find<QLineEdit>(&server, "Edit14")->text(), dir.filePath("picked"));
    answered = true;
    server.reject();
  });
  form.Menus().Configure1->trigger();
  QVERIFY(answered);
  QVERIFY(!server.isVisible());

  // Client > "Configure...": modal too. Closing the main window meanwhile (as SIGTERM does)
  // closes the dialog with it.
  answered = false;
  answers.Next<TTabbedNotebookDlg1>([&](TTabbedNotebookDlg1* shown) {
    QCOMPARE(shown, &client);
    QVERIFY(client.isModal());
    QCOMPARE(client.windowTitle(), QStringLiteral("Client configuration"));
    answered = true;
    form.close();
  });
  form.Menus().Configure2->trigger();
  QVERIFY(answered);
  QVERIFY(!client.isVisible());
  QCOMPARE(answers.TakeMessages(), QStringList());
}

// The user is saved from the Users page while the dialog is still up, and logs in at once: the
// server goes on running under the modal dialog and reads its users when they log in.
void ConfigDialogsTest::userSavedInTheServerDialogLogsIn() {
  QTemporaryDir dir;
  const QString ini = dir.filePath("FTPS.INI");
  WriteFile(ini, ServerIni(0, dir.path()));
  QVERIFY(QFile::setPermissions(ini, OwnerOnly()));
  QVERIFY(QDir(dir.path()).mkdir("alice"));
  WriteFile(dir.filePath("alice/hello.txt"), "hi");
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  const int port = form.Server().ListeningPort();

  auto logIn = [port](const char* user, const char* pass, const char* expected) {
    LineClient client(port);
    QVERIFY(client.Reply().starts_with("220 "));
    client.Send(std::string("USER ") + user);
    QVERIFY(client.Reply().starts_with("331 "));
    client.Send(std::string("PASS ") + pass);
    const std::string reply = client.Reply();
    QVERIFY2(reply.starts_with(expected), reply.c_str());
  };
  logIn("Alice", "Wonder", "530 ");

  ModalAnswers answers;
  bool answered = false;
  answers.Next<TTabbedNotebookDlg>([&](TTabbedNotebookDlg* server) {
    auto* users = Find<QWidget>(server, "Users");
    Find<QTabWidget>(server, "TabbedNotebook1")->setCurrentWidget(users);
    QComboBox* name = Find<QComboBox>(users, "ComboBox1");
    name->lineEdit()->clear();
    QTest::keyClicks(name->lineEdit(), "Alice");
    Find<QLineEdit>(users, "Edit4")->setText("Wonder");
    Find<QLineEdit>(users, "Edit5")->setText(dir.filePath("alice") + '/');
    Find<QLineEdit>(users, "Edit2")->setText(dir.filePath("alice") + '/');
    Find<QCheckBox>(users, "CheckBox3")->setChecked(false);  // not confined: PWD shows the home
    Find<QPushButton>(users, "Button2")->click();
    logIn("Alice", "Wonder", "230 ");
    logIn("Alice", "wrong", "530 ");
    answered = true;
    server->reject();
  });
  form.Menus().Configure1->trigger();
  QVERIFY(answered);
  QCOMPARE(answers.TakeMessages(), QStringList());
  QCOMPARE(PermissionsOf(ini), OwnerOnly());

  // Logged in after the dialog closed, the user reads the home directory that was saved.
  LineClient client(port);
  QVERIFY(client.Reply().starts_with("220 "));
  client.Send("USER Alice");
  QVERIFY(client.Reply().starts_with("331 "));
  client.Send("PASS Wonder");
  QVERIFY(client.Reply().starts_with("230 "));
  client.Send("PWD");
  const std::string pwd = client.Reply();
  QVERIFY2(pwd.find(dir.filePath("alice").toStdString()) != std::string::npos, pwd.c_str());
}

// Starting without FTPC.INI (start-up creates it, 0600) and with empty site boxes, one showing
// nothing and one a typed address: saves and deletes change both lists and neither text.
void ConfigDialogsTest::clientDialogReachesBothSiteBoxes() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("FTPS.INI"), ServerIni(0, dir.path()));
  EventLoop loop;
  Program program(loop, dir.path().toStdString());
  TForm1& form = program.Form1();
  const QString ini = dir.filePath("FTPC.INI");
  QCOMPARE(PermissionsOf(ini), OwnerOnly());
  QComboBox& left = form.SiteBox(1);
  QComboBox& right = form.SiteBox(2);
  QCOMPARE(Items(left), QStringList({"This computer"}));
  right.setEditText("ftp.example.org");
  TextSpies leftSpies(left), rightSpies(right);

  auto expectBoxes = [&](const QStringList& sites) {
    const QStringList items = QStringList({"This computer"}) + sites;
    QCOMPARE(Items(left), items);
    QCOMPARE(Items(right), items);
    QCOMPARE(left.currentText(), QString());
    QCOMPARE(right.currentText(), QStringLiteral("ftp.example.org"));
  };
  ModalAnswers answers;
  bool answered = false;
  answers.Next<TTabbedNotebookDlg1>([&](TTabbedNotebookDlg1* client) {
    QComboBox* name = Find<QComboBox>(client, "ComboBox1");
    auto type = [name](const QString& text) {
      name->lineEdit()->clear();
      QTest::keyClicks(name->lineEdit(), text);
    };
    auto click = [client](const char* button) { Find<QPushButton>(client, button)->click(); };
    type("Home");
    Find<QLineEdit>(client, "Edit1")->setText("127.0.0.1");
    click("Button2");
    expectBoxes({"Home"});
    click("Button2");  // listed once more, as every save does
    expectBoxes({"Home", "Home"});
    type("Work");
    click("Button2");
    expectBoxes({"Home", "Home", "Work"});
    type("HOME");
    click("Button3");
    expectBoxes({"Home", "Work"});
    answered = true;
    client->reject();
  });
  form.Menus().Configure2->trigger();
  QVERIFY(answered);
  QCOMPARE(answers.TakeMessages(), QStringList());
  QCOMPARE(leftSpies.Count(), 0);
  QCOMPARE(rightSpies.Count(), 0);
  QCOMPARE(ReadFile(ini),
           QByteArray("[Work]\nAddress=\nUsername=anonymous\nPassword=\nPort=21\nPassive=YES\n"
                      "Encryption=IfAvailable\n"));
  QCOMPARE(PermissionsOf(ini), OwnerOnly());
}

QTEST_MAIN(ConfigDialogsTest)
#include "config_dialogs_test.moc"
