// The directory picker: what it lists, what it returns, and Create Dir with each way it fails.
#include "dialogs/dir_dlg.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <memory>

#include "tests/dialogs/dialog_test_kit.h"

namespace qftp::testing {

class DirDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void listsTheChainAndSubdirectoriesAndReturnsTheCurrentOne();
  void createDirMakesASubdirectoryAndKeepsTheSelection();
  void createDirFailuresWarn();
  void createDirWithNoNameDoesNothing();

 private:
  // Reads the full path stored under Qt::UserRole of each item, not the shown text, in list order.
  QStringList Listed() {
    auto* list = Find<QListWidget>(dlg_.get(), "DirectoryListBox1");
    QStringList paths;
    for (int i = 0; i < list->count(); ++i) paths << list->item(i)->data(Qt::UserRole).toString();
    return paths;
  }
  // Create Dir, answering its input box with `name` (a null name cancels it).
  void CreateDir(const QString& name) {
    // The answer is queued before the click because the click runs the input box modally and
    // returns only after it closes; ModalAnswers answers it from inside that loop.
    answers_->Next<QInputDialog>([name](QInputDialog* box) {
      QCOMPARE(box->windowTitle(), "New sub-directory");
      QCOMPARE(box->labelText(), "Enter new sub-directory name:");
      QCOMPARE(box->textValue(), "");
      // A null name rejects the box, while an empty but non-null name is accepted with empty text.
      if (name.isNull()) return box->reject();
      box->setTextValue(name);
      box->accept();
    });
    Find<QPushButton>(dlg_.get(), "Button1")->click();
    // Fails when the input box never opened, since its answer would still be queued.
    QVERIFY(answers_->AllAnswered());
  }

  std::unique_ptr<QTemporaryDir> dir_;
  QString root_;  // the directory the picker starts in
  std::unique_ptr<TBtnRightDlg> dlg_;
  std::unique_ptr<ModalAnswers> answers_;
};

void DirDlgTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // canonicalPath resolves symbolic links in the temporary path, so the expected paths match those
  // the picker lists.
  root_ = QDir(dir_->path()).canonicalPath();
  // The tree holds a nested pub/docs, a hidden directory and a plain file; the listing test
  // expects only Incoming and pub, so the picker must leave out hidden entries, files and
  // grandchildren.
  QVERIFY(QDir(root_).mkpath("pub/docs"));
  QVERIFY(QDir(root_).mkpath("Incoming"));
  QVERIFY(QDir(root_).mkpath(".hidden"));
  WriteAll(root_ + "/file.txt", "x");
  // The picker is created after the tree exists so that its first listing already shows it.
  dlg_ = std::make_unique<TBtnRightDlg>(root_);
  answers_ = std::make_unique<ModalAnswers>();
}

void DirDlgTest::cleanup() {
  QCOMPARE(answers_->TakeMessages(), QStringList());
  dlg_.reset();
  answers_.reset();
  dir_.reset();
}

void DirDlgTest::listsTheChainAndSubdirectoriesAndReturnsTheCurrentOne() {
  auto* drives = Find<QComboBox>(dlg_.get(), "DriveComboBox1");
  QCOMPARE(drives->itemText(0), "/");
  QCOMPARE(drives->itemText(1), QDir(QDir::homePath()).canonicalPath());
  QStringList chain{"/"};
  // Builds every ancestor from "/" down; for root_ "/tmp/x", "tmp" gives "/tmp" (first step, size
  // 1) and "x" gives "/tmp/x", so chain is "/", "/tmp", "/tmp/x".
  for (const QString& part : root_.split('/', Qt::SkipEmptyParts)) {
    chain << (chain.size() == 1 ? "/" + part : chain.back() + "/" + part);
  }
  QCOMPARE(Listed(), chain + QStringList({root_ + "/Incoming", root_ + "/pub"}));

  // The picker's own exec is the modal window here, so the answer receives the picker itself; OK
  // must hold focus, and activating the last item, "pub", opens it.
  answers_->Next<TBtnRightDlg>([&](TBtnRightDlg* dlg) {
    QCOMPARE(dlg->focusWidget(), Find<QPushButton>(dlg, "OKBtn"));
    auto* list = Find<QListWidget>(dlg, "DirectoryListBox1");
    emit list->itemActivated(list->item(list->count() - 1));  // open "pub"
    QCOMPARE(Find<QLabel>(dlg, "Label2")->text(), root_ + "/pub");
    QCOMPARE(Listed().mid(Listed().size() - 2), QStringList({root_ + "/pub", root_ + "/pub/docs"}));
    dlg->accept();
  });
  QCOMPARE(dlg_->exec(), int(QDialog::Accepted));
  QCOMPARE(dlg_->SelectedDir(), root_ + "/pub");

  drives->setCurrentIndex(0);
  // activated is emitted by hand because setCurrentIndex emits only currentIndexChanged, and the
  // picker reacts to activated.
  emit drives->activated(0);
  QCOMPARE(dlg_->SelectedDir(), "/");
  QCOMPARE(Listed().first(), "/");
}

void DirDlgTest::createDirMakesASubdirectoryAndKeepsTheSelection() {
  CreateDir("new dir");
  QVERIFY(QFileInfo(root_ + "/new dir").isDir());
  QVERIFY(Listed().contains(root_ + "/new dir"));
  // Creating a directory leaves the selected directory at root_.
  QCOMPARE(dlg_->SelectedDir(), root_);
}

void DirDlgTest::createDirFailuresWarn() {
  const struct {
    const char* why;
    QString in;
    QString name;
  } cases[] = {
      {"exists", root_, "pub"},
      {"a file of that name", root_, "file.txt"},
      {"more than one component", root_, "pub/new"},
      {"the parent", root_, ".."},
      // Even root may not create entries here.
      {"a directory without write rights", "/proc", "x"},
  };
  // The temporary tree as it was; /proc changes by itself, but never gains an "x".
  const QStringList before = QDir(root_).entryList(QDir::AllEntries | QDir::Hidden);
  // Each case expects exactly one message box titled "Warning", an unchanged tree, and the
  // selection still at the directory it started in; c.why names the case that failed.
  for (const auto& c : cases) {
    dlg_->SetDirectory(c.in);
    CreateDir(c.name);
    QCOMPARE(answers_->TakeMessages(), QStringList({"Warning: Cannot create directory"}));
    QVERIFY2(QDir(root_).entryList(QDir::AllEntries | QDir::Hidden) == before, c.why);
    QVERIFY(QFileInfo(root_ + "/pub").isDir() && QFileInfo(root_ + "/file.txt").isFile());
    QVERIFY(!QFileInfo::exists("/proc/x") && !QFileInfo::exists(root_ + "/pub/new"));
    QCOMPARE(dlg_->SelectedDir(), c.in);
  }
}

void DirDlgTest::createDirWithNoNameDoesNothing() {
  const QStringList before = QDir(root_).entryList();
  // The empty name is accepted and the null one cancels; neither may create an entry, and cleanup
  // confirms neither showed a warning.
  CreateDir("");
  CreateDir(QString());
  QCOMPARE(QDir(root_).entryList(), before);
}

}  // namespace qftp::testing

QTEST_MAIN(qftp::testing::DirDlgTest)
#include "dir_dlg_test.moc"
