// The client configuration dialog against its own FTPC.INI and a stand-in for the main window's
// two site boxes.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "dialogs/client_config_dlg.h"
#include "tests/dialogs/dialog_test_kit.h"

namespace qftp::testing {

// The main window's site boxes as two drop-downs.
class TwoSiteBoxes : public SiteBoxes {
 public:
  void AddSite(const QString& name) override {
    left.addItem(name);
    right.addItem(name);
  }
  void RemoveSite(const QString& name) override {
    for (int i = 0; i < left.count(); ++i) {
      if (left.itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
        left.removeItem(i);
        right.removeItem(i);
        return;
      }
    }
  }
  QComboBox left, right;
};

class ClientConfigDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void choosingANameShowsItsSiteOrTheDefaults();
  void saveAppendsTheNameEveryTimeAndDeleteRemovesOne();
  void deleteOfANameNotListedLeavesTheFile();
  void failedWriteIsShownAndListsNothing();

 private:
  QString Ini() const { return dir_->filePath("FTPC.INI"); }
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(dlg_.get(), name); }
  QComboBox* Name() { return Find<QComboBox>(dlg_.get(), "ComboBox1"); }
  void Click(const char* name) { Find<QPushButton>(dlg_.get(), name)->click(); }
  void Type(const QString& text) {
    Name()->lineEdit()->clear();
    QTest::keyClicks(Name()->lineEdit(), text);
  }
  static QStringList Items(const QComboBox& box) {
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
    return items;
  }
  QCheckBox* Passive() { return Find<QCheckBox>(dlg_.get(), "CheckBox1"); }
  QComboBox* Encryption() { return Find<QComboBox>(dlg_.get(), "EncryptionBox"); }
  QStringList Fields() {
    return {Name()->currentText(),
            Edit("Edit1")->text(),
            Edit("Edit2")->text(),
            Edit("Edit3")->text(),
            Edit("Edit4")->text(),
            Passive()->isChecked() ? "passive" : "active",
            Encryption()->currentData().toString()};
  }
  // Every list in the program that shows site names: the dialog's and both site boxes.
  void ExpectLists(const QStringList& dialog, const QStringList& boxes) {
    QCOMPARE(Items(*Name()), dialog);
    QCOMPARE(Items(boxes_.left), boxes);
    QCOMPARE(Items(boxes_.right), boxes);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  TwoSiteBoxes boxes_;
  std::unique_ptr<TTabbedNotebookDlg1> dlg_;
  std::unique_ptr<ModalAnswers> answers_;
};

void ClientConfigDialogTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  boxes_.left.clear();
  boxes_.right.clear();
  dlg_ = std::make_unique<TTabbedNotebookDlg1>(dir_->path(), boxes_);
  answers_ = std::make_unique<ModalAnswers>();
}

void ClientConfigDialogTest::cleanup() {
  QCOMPARE(answers_->TakeMessages(), QStringList());
  dlg_.reset();
  answers_.reset();
  dir_.reset();
}

void ClientConfigDialogTest::choosingANameShowsItsSiteOrTheDefaults() {
  const QString longName(260, QLatin1Char('L'));
  WriteAll(Ini(),
           "[Work]\nAddress=10.1.2.3\nUserName=alice\nPassword=pw\nPort=2121\nPassive=yes\n"
           "Encryption=implicit\n[Open\n"
           "[Bare]\n[" +
               longName.toUtf8() + "]\nAddress=long.example\n");
  dlg_->show();
  dlg_->close();
  dlg_->show();  // shown twice, listed once; a head without "]" is an empty name
  ExpectLists({"Work", "", "Bare", longName}, {});
  Name()->setCurrentIndex(0);
  QCOMPARE(Fields(),
           QStringList({"Work", "10.1.2.3", "alice", "pw", "2121", "passive", "Implicit"}));
  // A site without the keys keeps active mode and no encryption.
  Name()->setCurrentIndex(3);  // a long name is listed and read whole
  QCOMPARE(Fields(),
           QStringList({longName, "long.example", "anonymous", "", "21", "active", "None"}));
  Type("bare");
  QCOMPARE(Fields(), QStringList({"bare", "", "anonymous", "", "21", "active", "None"}));
  Type("new one");
  QCOMPARE(Fields(), QStringList({"new one", "", "anonymous", "", "21", "passive", "IfAvailable"}));
  Click("Button1");  // New: a new site lists in passive mode and asks for TLS where offered
  QCOMPARE(Fields(), QStringList({"", "", "", "", "21", "passive", "IfAvailable"}));
  QCOMPARE(Encryption()->accessibleName(), QStringLiteral("Encryption:"));
  QCOMPARE(Encryption()->count(), 4);
  Click("Button2");  // Save of an empty name does nothing
  ExpectLists({"Work", "", "Bare", longName}, {});

  // The fields keep what they held when the dialog was closed.
  Type("Work");
  dlg_->close();
  dlg_->show();
  QCOMPARE(Fields(),
           QStringList({"Work", "10.1.2.3", "alice", "pw", "2121", "passive", "Implicit"}));
  QCOMPARE(Edit("Edit3")->echoMode(), QLineEdit::Password);
}

void ClientConfigDialogTest::saveAppendsTheNameEveryTimeAndDeleteRemovesOne() {
  WriteAll(Ini(), "[Work]\nAddress=10.1.2.3\n");
  QFile::setPermissions(Ini(), QFile::ReadOwner | QFile::WriteOwner);  // as start-up makes it
  boxes_.AddSite("Work");
  dlg_->show();
  Type("Home");
  Edit("Edit1")->setText("127.0.0.1");
  Edit("Edit2")->setText("me");
  Edit("Edit4")->setText("2121");
  Click("Button2");
  QCOMPARE(ReadAll(Ini()),
           "[Work]\nAddress=10.1.2.3\n\n[Home]\nAddress=127.0.0.1\nUsername=me\nPassword=\n"
           "Port=2121\nPassive=YES\nEncryption=IfAvailable\n");
  QCOMPARE(QFile::permissions(Ini()) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
  ExpectLists({"Work", "Home"}, {"Work", "Home"});
  Click("Button2");
  ExpectLists({"Work", "Home", "Home"}, {"Work", "Home", "Home"});

  Type("HOME");
  Click("Button3");  // no confirmation
  QCOMPARE(ReadAll(Ini()), "[Work]\nAddress=10.1.2.3\n\n");
  ExpectLists({"Work", "Home"}, {"Work", "Home"});
  QCOMPARE(Fields(), QStringList({"", "", "", "", "21", "passive", "IfAvailable"}));
  QVERIFY(!QApplication::activeModalWidget());
  // Unchecked, it saves active mode; the encryption chosen is saved.
  Type("Old");
  Passive()->setChecked(false);
  Encryption()->setCurrentIndex(1);
  Click("Button2");
  QVERIFY(ReadAll(Ini()).endsWith("Port=21\nPassive=NO\nEncryption=Explicit\n"));
}

void ClientConfigDialogTest::deleteOfANameNotListedLeavesTheFile() {
  WriteAll(Ini(), "[Work]\nAddress=10.1.2.3\n");
  boxes_.AddSite("Work");
  boxes_.AddSite("Gone");  // listed in the site boxes only
  dlg_->show();
  Type("gone");
  Click("Button3");
  QCOMPARE(ReadAll(Ini()), "[Work]\nAddress=10.1.2.3\n");
  ExpectLists({"Work"}, {"Work"});
}

void ClientConfigDialogTest::failedWriteIsShownAndListsNothing() {
  dlg_->show();
  Type("Home");
  Edit("Edit1")->setText("10.0.0.1");
  Edit("Edit2")->setText("me\r\nPassword=stolen");  // a pasted line break
  Click("Button2");
  QCOMPARE(answers_->TakeMessages(), QStringList({App() + ": Unable to write to " + Ini()}));
  QCOMPARE(ReadAll(Ini()), "[Home]\nAddress=10.0.0.1\n");
  ExpectLists({}, {});
}

}  // namespace qftp::testing

QTEST_MAIN(qftp::testing::ClientConfigDialogTest)
#include "client_config_dialog_test.moc"
