// The server configuration dialog against a configuration directory of its own: what each page
// shows from FTPS.INI and the message files, and exactly what each Save writes.
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <memory>

#include "dialogs/dir_dlg.h"
#include "dialogs/server_config_dlg.h"
#include "server/server_config.h"
#include "tests/dialogs/dialog_test_kit.h"

namespace qftp::testing {

// Each slot gets its own temporary directory, directory picker and dialog from init, and cleanup
// then insists that every queued modal answer was used and every message shown was taken by the
// test.
class ServerConfigDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void eachSaveWritesItsKeysInOrder();
  void showingReadsTheFileAfresh();
  void usersAreSavedListedAndDeleted();
  void settingsSectionsAreNoUsers();
  void confinementAndFxpPerUser();
  void browseAppendsToTheFieldFocusedLast();
  void testIpUsesTheFilterAsTyped();
  void messagesRoundTrip();
  void messagesAreNeverWrittenOverUnread();
  void failedWritesAreShownAndEarlierKeysStay();
  void savedSettingsReachTheServersReader();

 private:
  // FTPS.INI lives in the temporary directory that both the picker and the dialog were given, so
  // no test touches a real configuration.
  QString Ini() const { return dir_->filePath("FTPS.INI"); }
  void Show();
  // Closing and showing again is how the tests make the dialog re-read FTPS.INI from disk and drop
  // unsaved edits.
  void Reopen();
  // Focus as a click gives it: the window is active again once a modal window has gone.
  void FocusOn(QLineEdit* field) {
    QApplication::setActiveWindow(dlg_.get());
    QVERIFY(QTest::qWaitForWindowActive(dlg_.get()));
    field->setFocus();
    // The Browse buttons act on the field focused last, so a focus that did not take would send
    // the chosen directory to the wrong field.
    QVERIFY(field->hasFocus());
  }
  QWidget* Page(const char* name) { return Find<QWidget>(dlg_.get(), name); }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(dlg_.get(), name); }
  QComboBox* Combo(const char* name) { return Find<QComboBox>(dlg_.get(), name); }
  void Click(const char* name) { Find<QPushButton>(dlg_.get(), name)->click(); }
  // The line edit is cleared and then typed into key by key, so the dialog reacts as it does to
  // typing; typing a user name, for example, loads that user's fields.
  void Type(QComboBox* box, const QString& text) {
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), text);
  }
  // Items are returned in the combo's own order, so comparisons also check how the dialog sorts
  // each list.
  QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<TBtnRightDlg> picker_;
  std::unique_ptr<TTabbedNotebookDlg> dlg_;
  // answers_ runs the actions queued with Next for the modal windows that open, and it collects
  // the message texts that TakeMessages hands back.
  std::unique_ptr<ModalAnswers> answers_;
};

void ServerConfigDialogTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  picker_ = std::make_unique<TBtnRightDlg>(dir_->path());
  // The dialog is built from *picker_, so cleanup resets the dialog before the picker.
  dlg_ = std::make_unique<TTabbedNotebookDlg>(dir_->path(), *picker_);
  answers_ = std::make_unique<ModalAnswers>();
}

void ServerConfigDialogTest::cleanup() {
  // A message box nobody expected, or an answer queued for a window that never opened, fails the
  // test here rather than passing unnoticed.
  QVERIFY(answers_->AllAnswered());
  QCOMPARE(answers_->TakeMessages(), QStringList());
  dlg_.reset();
  picker_.reset();
  answers_.reset();
  dir_.reset();
}

void ServerConfigDialogTest::Show() {
  dlg_->show();
  // Waiting for activation ensures that key clicks and focus land in the dialog.
  QApplication::setActiveWindow(dlg_.get());
  QVERIFY(QTest::qWaitForWindowActive(dlg_.get()));
}

void ServerConfigDialogTest::Reopen() {
  dlg_->close();
  Show();
}

// Each case compares the whole file byte for byte, so the keys a Save writes without being touched
// are fixed too, such as ReadWriteDirs empty, Confine=YES and the TLS keys after the Security
// page's own.
void ServerConfigDialogTest::eachSaveWritesItsKeysInOrder() {
  struct Case {
    const char* page;
    std::function<void()> fill;
    const char* save;
    QByteArray expected;
  };
  const std::vector<Case> cases = {
      {"Users",
       [&] {
         Type(Combo("ComboBox1"), "bob");
         Edit("Edit4")->setText("Secret");
         Edit("Edit5")->setText("/srv/bob");
         Edit("Edit2")->setText("/srv/pub/;/srv/doc/");
         Find<QCheckBox>(dlg_.get(), "CheckBox4")->setChecked(true);
       },
       "Button2",
       "[bob]\nPassword=Secret\nHomeDir=/srv/bob\nReadOnlyDirs=/srv/pub/;/srv/doc/\n"
       "ReadWriteDirs=\nConfine=YES\nAllowFXP=YES\n"},
      {"Anonymous",
       [&] {
         Find<QCheckBox>(dlg_.get(), "CheckBox1")->setChecked(true);
         Find<QCheckBox>(dlg_.get(), "CheckBox2")->setChecked(false);
         Edit("Edit1")->setText("/srv/ftp");
         Edit("Edit13")->setText("/srv/ftp/pub/");
         Edit("Edit6")->setText("/srv/ftp/in/");
         Edit("Edit7")->setText("2");
       },
       "Button6",
       "[Anonymous]\nEnabled=YES\nForceFullPass=NO\nRootDir=/srv/ftp\n"
       "ReadOnlyDirs=/srv/ftp/pub/\nReadWriteDirs=/srv/ftp/in/\nMaxConns=2\n"},
      {"Security",
       [&] {
         Edit("Edit8")->setText("3");
         Edit("Edit9")->setText("60");
         Edit("Edit10")->setText("2121");
         Edit("Edit11")->setText("127.0.0.0;(10.0.0.5)");
         // The third radio button on the Security page is saved as LogLevel=2.
         Page("Security")->findChildren<QRadioButton*>()[2]->setChecked(true);
         Edit("Edit15")->setText("0");
         Edit("Edit16")->setText("30");
         Edit("Edit17")->setText("4");
       },
       "Button7",
       "[Security]\nMaxConns=3\nIPFilter=127.0.0.0;(10.0.0.5)\nTimeout=60\nLogLevel=2\n"
       "ListenPort=2121\nBanAfter=0\nBanMinutes=30\nMaxConnsPerIP=4\nTLS=Allow\n"
       "AnonymousTLS=YES\nImplicitPort=0\nCertFile=\nKeyFile=\n"},
      {"Misc",
       [&] {
         Type(Combo("ComboBox3"), "pub");
         Edit("Edit14")->setText("/srv/ftp/pub");
       },
       "Button15", "[Aliases]\npub=/srv/ftp/pub\n"},
  };
  Show();
  for (const Case& c : cases) {
    // The file is removed before each case so that the result holds only the keys of that one
    // Save.
    QFile::remove(Ini());
    // Reopening reads the now-missing file, so each page starts from its defaults before it is
    // filled.
    Reopen();
    Find<QTabWidget>(dlg_.get(), "TabbedNotebook1")->setCurrentWidget(Page(c.page));
    c.fill();
    Click(c.save);
    QCOMPARE(ReadAll(Ini()), c.expected);
    // The mask 0x7077 keeps the owner, group and other bits and drops the user bits that mirror
    // the owner's, so this asks for mode 0600; a 0644 file would add ReadGroup and ReadOther and
    // fail.
    QCOMPARE(QFile::permissions(Ini()) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
  }
}

void ServerConfigDialogTest::showingReadsTheFileAfresh() {
  WriteAll(Ini(),
           "[Anonymous]\nEnabled=no\n[zed]\n[Security]\nTimeout=90\n[SECURITY]\n[Messages]\n"
           "[Aliases]\nPub=/srv/pub\nIn=/srv/in\n[alice]\nPassword=x\n[aliases ]\n");
  Show();
  auto* tabs = Find<QTabWidget>(dlg_.get(), "TabbedNotebook1");
  // The first showing opens on the Anonymous page.
  QCOMPARE(tabs->currentWidget(), Page("Anonymous"));
  // Reserved names are left out only as spelt exactly.
  QCOMPARE(Items(Combo("ComboBox1")), QStringList({"aliases ", "alice", "SECURITY", "zed"}));
  // "no" is not "NO": the box shows checked.
  QVERIFY(Find<QCheckBox>(dlg_.get(), "CheckBox1")->isChecked());
  // Missing keys show their defaults: root "/", 4 anonymous connections, 8 connections, port 21
  // and filter 0.0.0.0. Timeout comes from the first [Security] even though an empty [SECURITY]
  // follows it.
  QCOMPARE(Edit("Edit1")->text(), "/");
  QCOMPARE(Edit("Edit7")->text(), "4");
  QCOMPARE(Edit("Edit9")->text(), "90");
  QCOMPARE(Edit("Edit8")->text(), "8");
  QCOMPARE(Edit("Edit10")->text(), "21");
  QCOMPARE(Edit("Edit11")->text(), "0.0.0.0");
  QVERIFY(Page("Security")->findChildren<QRadioButton*>()[0]->isChecked());
  // Aliases keep file order, unlike users, and lookup ignores case: typing "pub" finds Pub.
  QCOMPARE(Items(Combo("ComboBox3")), QStringList({"Pub", "In"}));
  Type(Combo("ComboBox3"), "pub");
  QCOMPARE(Edit("Edit14")->text(), "/srv/pub");

  // Unsaved edits go with the closing; the next showing opens on the page last shown.
  tabs->setCurrentWidget(Page("Security"));
  Edit("Edit9")->setText("5");
  Type(Combo("ComboBox1"), "alice");
  Reopen();
  QCOMPARE(tabs->currentWidget(), Page("Security"));
  QCOMPARE(Edit("Edit9")->text(), "90");
  // Reopening also empties the user box and its fields.
  QCOMPARE(Combo("ComboBox1")->currentText(), "");
  QCOMPARE(Edit("Edit4")->text(), "");
}

void ServerConfigDialogTest::usersAreSavedListedAndDeleted() {
  WriteAll(Ini(), "[Security]\nTimeout=300\n\n[Bob]\nPassword=old\nHomeDir=/home/bob\n");
  Show();
  auto* user = Combo("ComboBox1");
  Type(user, "BOB");  // the section is found without regard to case
  QCOMPARE(Edit("Edit4")->text(), "old");
  QCOMPARE(Edit("Edit5")->text(), "/home/bob");
  Type(user, "carol");  // no section: empty fields
  QCOMPARE(Edit("Edit5")->text(), "");
  Edit("Edit4")->setText("pw");
  Click("Button2");
  // Saving the same user twice lists it once, and Bob keeps the spelling the file gives it.
  Click("Button2");
  QCOMPARE(Items(user), QStringList({"Bob", "carol"}));

  Click("Button1");  // New, then Save of the empty name does nothing
  QCOMPARE(user->currentText(), "");
  const QByteArray before = ReadAll(Ini());
  Click("Button2");
  QCOMPARE(ReadAll(Ini()), before);

  Type(user, "nobody");  // not listed: Delete only empties the fields
  Edit("Edit4")->setText("x");
  Click("Button3");
  QCOMPARE(ReadAll(Ini()), before);
  QCOMPARE(Edit("Edit4")->text(), "");

  // Deletion finds [Bob] from "bob" and removes the whole section with its lines. The blank line
  // after Security's keys stays, and carol's section, appended by the earlier Save, remains.
  Type(user, "bob");
  Click("Button3");
  QCOMPARE(ReadAll(Ini()),
           "[Security]\nTimeout=300\n\n[carol]\nPassword=pw\nHomeDir=\nReadOnlyDirs=\n"
           "ReadWriteDirs=\nConfine=YES\nAllowFXP=NO\n");
  QCOMPARE(Items(user), QStringList({"carol"}));
  QCOMPARE(user->currentText(), "");
}

// A user named after a settings section would write into it, and its Delete would erase it.
void ServerConfigDialogTest::settingsSectionsAreNoUsers() {
  const QByteArray before = "[Security]\nTimeout=300\n[SECURITY]\n[Aliases]\npub=/srv/pub\n";
  WriteAll(Ini(), before);
  Show();
  QCOMPARE(Items(Combo("ComboBox1")), QStringList({"SECURITY"}));  // listed as designed
  // Names that differ from a settings section only in case or by a trailing space are refused as
  // well. Both Save and Delete show the message with the name as typed, and the file stays byte
  // for byte the same.
  for (const char* name :
       {"Security", "SECURITY", "anonymous", "Messages", "ALIASES", "Aliases "}) {
    Type(Combo("ComboBox1"), name);
    Edit("Edit4")->setText("pw");
    Click("Button2");
    Type(Combo("ComboBox1"), name);
    Click("Button3");
    const QString shown = QString(name);
    const QString message = App() + ": \"" + shown + "\" names a section of the server's " +
                            "settings, not a user. Choose another user name.";
    QCOMPARE(answers_->TakeMessages(), QStringList({message, message}));
    QCOMPARE(ReadAll(Ini()), before);
  }
  QCOMPARE(Items(Combo("ComboBox1")), QStringList({"SECURITY"}));
}

void ServerConfigDialogTest::confinementAndFxpPerUser() {
  // An existing section without a Confine key reads as not confined (old), while a name with no
  // section gets the new-user default, confined (new). The values "yes" and "Yes" check their
  // boxes, and "NO" clears Confine.
  WriteAll(Ini(), "[old]\nPassword=x\n[kept]\nConfine=yes\nAllowFXP=Yes\n[open]\nConfine=NO\n");
  Show();
  auto* confine = Find<QCheckBox>(dlg_.get(), "CheckBox3");
  auto* fxp = Find<QCheckBox>(dlg_.get(), "CheckBox4");
  QVERIFY(confine->isChecked());  // as for a new user
  QVERIFY(!fxp->isChecked());
  struct Case {
    const char* user;
    bool confined, fxp;
  };
  for (const Case& c : {Case{"old", false, false}, Case{"kept", true, true},
                        Case{"open", false, false}, Case{"new", true, false}}) {
    Type(Combo("ComboBox1"), c.user);
    QCOMPARE(confine->isChecked(), c.confined);
    QCOMPARE(fxp->isChecked(), c.fxp);
  }
  fxp->setChecked(true);
  Click("Button1");  // New: a new user's defaults
  QVERIFY(confine->isChecked());
  QVERIFY(!fxp->isChecked());
}

void ServerConfigDialogTest::browseAppendsToTheFieldFocusedLast() {
  QVERIFY(QDir(dir_->path()).mkpath("a/b"));
  const QString a = dir_->filePath("a"), b = dir_->filePath("a/b");
  // This queues an answer for the next picker that opens: it chooses dir and accepts.
  auto pick = [&](const QString& dir) {
    answers_->Next<TBtnRightDlg>([dir](TBtnRightDlg* picker) {
      picker->SetDirectory(dir);
      picker->accept();
    });
  };
  Show();
  auto* tabs = Find<QTabWidget>(dlg_.get(), "TabbedNotebook1");
  tabs->setCurrentWidget(Page("Users"));
  Click("Button4");  // no field focused yet: no picker, nothing changed
  QCOMPARE(Edit("Edit5")->text(), "");

  FocusOn(Edit("Edit2"));
  pick(a);
  Click("Button4");
  pick(b);
  Click("Button4");
  // A second pick is appended after ";", and the first one into an empty field has no leading
  // separator.
  QCOMPARE(Edit("Edit2")->text(), a + ";" + b);
  FocusOn(Edit("Edit5"));  // the home directory is appended to as well
  Edit("Edit5")->setText("/x");
  pick(a);
  Click("Button4");
  QCOMPARE(Edit("Edit5")->text(), "/x;" + a);
  // A cancelled picker leaves the field as it was.
  answers_->Next<TBtnRightDlg>([](TBtnRightDlg* picker) { picker->reject(); });
  Click("Button4");
  QCOMPARE(Edit("Edit5")->text(), "/x;" + a);

  tabs->setCurrentWidget(Page("Anonymous"));
  FocusOn(Edit("Edit6"));
  pick(b);
  // The Anonymous page's Browse button works the same way, on that page's focused field.
  Click("Button5");
  QCOMPARE(Edit("Edit6")->text(), b);

  tabs->setCurrentWidget(Page("Misc"));  // the alias path is replaced, not appended to
  Edit("Edit14")->setText("/old");
  pick(a);
  Click("Button16");
  QCOMPARE(Edit("Edit14")->text(), a);
}

void ServerConfigDialogTest::testIpUsesTheFilterAsTyped() {
  Show();
  auto* result = Find<QLabel>(dlg_.get(), "Label10");
  // Before any test is run, the label reads No Pass.
  QCOMPARE(result->text(), "No Pass");
  const struct {
    const char* filter;
    const char* address;
    const char* shown;
  } cases[] = {
      {"0.0.0.0", "10.1.2.3", "Pass"},
      {"(127.0.0.1);0.0.0.0", "127.0.0.1", "No Pass"},
      {"(127.0.0.1);0.0.0.0", "10.1.2.3", "Pass"},
      {"0.0.0.0;(127.0.0.1)", "127.0.0.1", "Pass"},
      {"127.0.0.1", "127.0.0.2", "No Pass"},
      {"0.0.0.0", "not an address", "No Pass"},
  };
  for (const auto& c : cases) {
    Edit("Edit11")->setText(c.filter);
    Edit("Edit12")->setText(c.address);
    Click("Button12");
    QCOMPARE(result->text(), c.shown);
    // A screen reader reads the result itself.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(result);
    QVERIFY(spoken);
    QCOMPARE(spoken->text(QAccessible::Name), QString::fromLatin1(c.shown));
  }
  QVERIFY(!QFile::exists(Ini()));  // tested, not saved
}

void ServerConfigDialogTest::messagesRoundTrip() {
  // CRLF line ends are shown as LF: "Hello\r\nthere\n" appears as "Hello\nthere\n".
  WriteAll(dir_->filePath("Welcome.FTP"), "Hello\r\nthere\n");
  Show();
  auto* memo = Find<QPlainTextEdit>(dlg_.get(), "Memo1");
  auto* message = Combo("ComboBox2");
  // The text stays read-only until a message is chosen from the list; index 0 is Welcome.FTP and
  // index 1 is Bye.FTP.
  QVERIFY(memo->isReadOnly());
  Click("Button8");  // Save before a message was chosen writes nothing
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList({"Welcome.FTP"}));

  message->setCurrentIndex(0);
  QVERIFY(!memo->isReadOnly());
  QCOMPARE(memo->toPlainText(), "Hello\nthere\n");
  memo->setPlainText("Welcome to Quenlow\nBe nice");
  Click("Button8");
  // Save adds a final newline when the text lacks one.
  QCOMPARE(ReadAll(dir_->filePath("Welcome.FTP")), "Welcome to Quenlow\nBe nice\n");

  // Bye.FTP does not exist yet: the text stays as it was, and Save creates the file.
  message->setCurrentIndex(1);
  QCOMPARE(memo->toPlainText(), "Welcome to Quenlow\nBe nice");
  memo->selectAll();
  Click("Button10");  // Cut
  QCOMPARE(memo->toPlainText(), "");
  QCOMPARE(QGuiApplication::clipboard()->text(), "Welcome to Quenlow\nBe nice");
  memo->setPlainText("Bye ");
  memo->moveCursor(QTextCursor::End);
  Click("Button11");  // Paste
  QCOMPARE(memo->toPlainText(), "Bye Welcome to Quenlow\nBe nice");
  memo->moveCursor(QTextCursor::Start);
  memo->moveCursor(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
  Click("Button9");  // Copy
  QCOMPARE(QGuiApplication::clipboard()->text(), "Bye");
  memo->moveCursor(QTextCursor::End);
  memo->moveCursor(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
  Click("Button13");  // Delete
  // The selection from the start of the last line to the end removed "Be nice", and the text
  // already ends in a newline, so Save adds none.
  QCOMPARE(memo->toPlainText(), "Bye Welcome to Quenlow\n");
  Click("Button8");
  QCOMPARE(ReadAll(dir_->filePath("Bye.FTP")), "Bye Welcome to Quenlow\n");
}

void ServerConfigDialogTest::messagesAreNeverWrittenOverUnread() {
  WriteAll(dir_->filePath("Welcome.FTP"), "Hello\n");
  Show();
  auto* memo = Find<QPlainTextEdit>(dlg_.get(), "Memo1");
  auto* message = Combo("ComboBox2");
  message->setCurrentIndex(0);
  // Another text in the drop-down empties the text; Save must not empty the file chosen before.
  Type(message, "Welcome!");
  QVERIFY(memo->isReadOnly());
  QCOMPARE(memo->toPlainText(), "");
  Click("Button8");
  QCOMPARE(ReadAll(dir_->filePath("Welcome.FTP")), "Hello\n");

  // A message that cannot be read is reported and left alone.
  QVERIFY(QDir(dir_->path()).mkdir("Bye.FTP"));
  message->setCurrentIndex(1);
  QCOMPARE(answers_->TakeMessages(),
           QStringList({App() + ": Unable to read " + dir_->filePath("Bye.FTP")}));
  QVERIFY(memo->isReadOnly());
  Click("Button8");
  // The directory in place of Bye.FTP survives the Save.
  QVERIFY(QFileInfo(dir_->filePath("Bye.FTP")).isDir());

  // Bytes that are not UTF-8 come back as they were.
  WriteAll(dir_->filePath("Welcome.FTP"), "Caf\xe9\n");
  message->setCurrentIndex(0);
  Click("Button8");
  QCOMPARE(ReadAll(dir_->filePath("Welcome.FTP")), "Caf\xe9\n");
}

void ServerConfigDialogTest::failedWritesAreShownAndEarlierKeysStay() {
  const QString failure = App() + ": Unable to write to " + Ini();
  Show();
  Find<QTabWidget>(dlg_.get(), "TabbedNotebook1")->setCurrentWidget(Page("Users"));
  Type(Combo("ComboBox1"), "bob");
  Edit("Edit4")->setText("pw");
  Edit("Edit5")->setText("/home/bob\n[Security]");  // a pasted line break
  Click("Button2");
  QCOMPARE(answers_->TakeMessages(), QStringList({failure}));
  // Password was written before the line break in HomeDir made the write fail, and it stays. The
  // user is listed all the same.
  QCOMPARE(ReadAll(Ini()), "[bob]\nPassword=pw\n");
  QCOMPARE(Items(Combo("ComboBox1")), QStringList({"bob"}));

  // FTPS.INI that is not a file: reported when shown, and every Save fails cleanly.
  QFile::remove(Ini());
  QVERIFY(QDir(dir_->path()).mkdir("FTPS.INI"));
  Reopen();
  QCOMPARE(answers_->TakeMessages(), QStringList({App() + ": Unable to read " + Ini()}));
  // The unreadable file leaves the user list empty.
  QCOMPARE(Combo("ComboBox1")->count(), 0);
  Click("Button7");
  QCOMPARE(answers_->TakeMessages(), QStringList({failure}));
  QVERIFY(QFileInfo(Ini()).isDir());
}

// The server reads FTPS.INI at each login and path mapping: what the dialog saved is what it
// finds there.
void ServerConfigDialogTest::savedSettingsReachTheServersReader() {
  Show();
  auto* tabs = Find<QTabWidget>(dlg_.get(), "TabbedNotebook1");
  tabs->setCurrentWidget(Page("Users"));
  Type(Combo("ComboBox1"), "Dave");
  Edit("Edit4")->setText("Pass Word");
  Edit("Edit5")->setText(dir_->path());
  Click("Button2");
  tabs->setCurrentWidget(Page("Anonymous"));
  Find<QCheckBox>(dlg_.get(), "CheckBox1")->setChecked(true);
  Click("Button6");
  tabs->setCurrentWidget(Page("Misc"));
  Type(Combo("ComboBox3"), "docs");
  Edit("Edit14")->setText("/srv/docs");
  Click("Button15");

  ServerConfig config(Ini().toStdString());
  // The saved name and password are matched without regard to case, and the home directory comes
  // back with a "/" appended.
  QCOMPARE(config.Login("DAVE", "PASS WORD"),
           std::optional<std::string>(dir_->path().toStdString() + "/"));
  QVERIFY(!config.Login("DAVE", "wrong"));
  QVERIFY(config.AnonymousEnabled());
  QCOMPARE(config.Alias("DOCS"), "/srv/docs");
  // Dave is confined because a new user's Confine defaults to YES.
  QCOMPARE(config.ConfinedHome("dave"), dir_->path().toStdString() + "/");
}

}  // namespace qftp::testing

// QTEST_MAIN runs each private slot with init before it and cleanup after it.
QTEST_MAIN(qftp::testing::ServerConfigDialogTest)
#include "server_config_dialog_test.moc"
