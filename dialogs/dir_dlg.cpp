/*
 * Implements the directory picker: a drive box holding "/" and the home directory, a list showing
 * the path from the drive's root down to the selected directory followed by its subdirectories,
 * and a label holding the choice. Every move, whether from the drive box, a list item or the
 * constructor, goes through SetDirectory, which cleans the path, sets the label, picks the drive
 * and refills the list through ReRead. SelectedDir reads the label, so the label is where the
 * choice lives.
 */
#include "dialogs/dir_dlg.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QInputDialog>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStyle>
#include <algorithm>

#include "dialogs/dialog_kit.h"
#include "platform/file_system.h"

namespace qftp {
namespace {

using dialogs::AddButton;
using dialogs::Place;

QString Clean(const QString& dir) {
  // Makes the path absolute against the working directory and drops ".", ".." and trailing or
  // doubled separators: "a/../b/" from /home/u gives "/home/u/b".
  return QDir::cleanPath(QDir(dir).absolutePath());
}

QString Join(const QString& dir, const QString& name) {
  // A cleaned path ends in a slash only when it is "/", so Join("/", "usr") gives "/usr" rather
  // than "//usr".
  return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// A new subdirectory's name is one path component: "a/b", "." or ".." would create somewhere
// other than below the selected directory.
bool IsPlainName(const QString& name) {
  return name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

}  // namespace

TBtnRightDlg::TBtnRightDlg(const QString& startDir, QWidget* parent) : QDialog(parent) {
  setObjectName("BtnRightDlg");
  setWindowTitle("Select Directory");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(350, 186);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setGeometry(8, 8, 248, 138);
  DriveComboBox1 = Place(new QComboBox(frame), "DriveComboBox1", "Drive", 8, 8, 232, 21);
  DirectoryListBox1 =
      Place(new QListWidget(frame), "DirectoryListBox1", "Directories", 8, 36, 232, 94);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setGeometry(8, 152, 248, 28);
  Label1 = Place(new QLabel("Selected Dir:", panel), "Label1", "Selected Dir:", 6, 6, 90, 16);
  Label2 = Place(new QLabel(panel), "Label2", "Selected Dir:", 98, 6, 144, 16);

  OKBtn = AddButton(this, "OKBtn", "OK", 266, 8, 77);
  CancelBtn = AddButton(this, "CancelBtn", "Cancel", 266, 40, 77);
  HelpBtn = AddButton(this, "HelpBtn", "Help", 266, 72, 77);
  Button1 = AddButton(this, "Button1", "Create Dir", 266, 120, 77);
  OKBtn->setDefault(true);

  const QString home = Clean(QDir::homePath());
  DriveComboBox1->addItem("/", "/");
  // Index 0 is always "/"; home is added as a second drive only when it differs from it.
  if (home != "/") DriveComboBox1->addItem(home, home);

  connect(DriveComboBox1, &QComboBox::activated, this, &TBtnRightDlg::DriveChosen);
  connect(DirectoryListBox1, &QListWidget::itemActivated, this, &TBtnRightDlg::ItemActivated);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, &TBtnRightDlg::HelpBtnClick);
  connect(Button1, &QPushButton::clicked, this, &TBtnRightDlg::Button1Click);

  QString start = startDir.isEmpty() ? home : Clean(startDir);
  if (!QFileInfo(start).isDir()) start = QFileInfo(home).isDir() ? home : "/";
  SetDirectory(start);
}

QString TBtnRightDlg::SelectedDir() const {
  return Label2->text();
}

void TBtnRightDlg::SetDirectory(const QString& dir) {
  const QString path = Clean(dir);
  Label2->setText(path);
  Label2->setToolTip(path);
  // The drive is the home directory for paths inside it, "/" for everything else.
  int drive = 0;
  // Starting at 1 keeps "/" as the fallback; matching root + "/" keeps root "/home/u" from
  // claiming "/home/user".
  for (int i = 1; i < DriveComboBox1->count(); ++i) {
    const QString root = DriveComboBox1->itemData(i).toString();
    if (path == root || path.startsWith(root + '/')) drive = i;
  }
  QSignalBlocker quiet(DriveComboBox1);
  DriveComboBox1->setCurrentIndex(drive);
  ReRead();
}

void TBtnRightDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Re-read at each showing, so directories made or removed while the dialog was hidden are listed
  // as they are now.
  ReRead();
  OKBtn->setFocus();
}

void TBtnRightDlg::DriveChosen(int index) {
  SetDirectory(DriveComboBox1->itemData(index).toString());
}

void TBtnRightDlg::ItemActivated(QListWidgetItem* item) {
  SetDirectory(item->data(Qt::UserRole).toString());
}

// The list shows the directories from the drive's root down to the current one, then the
// current directory's subdirectories (hidden ones left out), each indented by its depth.
void TBtnRightDlg::ReRead() {
  const QString current = SelectedDir();
  const QString root = DriveComboBox1->currentData().toString();
  QStringList chain{root};
  if (current != root) {
    // The part below the drive's root: root "/home/u" and current "/home/u/a/b" give "a/b", and
    // chain becomes /home/u, /home/u/a, /home/u/a/b.
    const QString below = current.mid(root == "/" ? 1 : root.size() + 1);
    for (const QString& part : below.split('/', Qt::SkipEmptyParts)) {
      chain.append(Join(chain.back(), part));
    }
  }
  QStringList subdirs;
  fs::DirReader reader(dialogs::ToStd(current), false);
  fs::DirEntry entry;
  while (reader.Next(entry)) {
    if (entry.isDirectory) subdirs.append(dialogs::FromStd(entry.name));
  }
  std::sort(subdirs.begin(), subdirs.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });

  QSignalBlocker quiet(DirectoryListBox1);
  DirectoryListBox1->clear();
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  int depth = 0;
  for (const QString& path : chain) {
    // The root item shows the whole root path, every other chain item only its last component.
    const QString name = path == root ? root : path.section('/', -1);
    auto* item = new QListWidgetItem(open, QString(depth * 2, ' ') + name, DirectoryListBox1);
    // The full path is kept in UserRole; ItemActivated hands it to SetDirectory.
    item->setData(Qt::UserRole, path);
    ++depth;
  }
  // The current directory, last in the chain, is highlighted; its subdirectories follow one level
  // deeper.
  DirectoryListBox1->setCurrentRow(DirectoryListBox1->count() - 1);
  for (const QString& name : subdirs) {
    auto* item = new QListWidgetItem(closed, QString(depth * 2, ' ') + name, DirectoryListBox1);
    item->setData(Qt::UserRole, Join(current, name));
  }
}

void TBtnRightDlg::Button1Click() {
  const QString name = QInputDialog::getText(this, "New sub-directory",
                                             "Enter new sub-directory name:", QLineEdit::Normal);
  // A cancelled input also returns an empty string, so Cancel and an empty name both end here.
  if (name.isEmpty()) return;
  // A bad name and a failed mkdir (also when the directory exists already) give the same warning;
  // the list is re-read either way.
  if (!IsPlainName(name) || !QDir().mkdir(Join(SelectedDir(), name))) {
    QMessageBox::warning(this, "Warning", "Cannot create directory");
  }
  ReRead();
}

void TBtnRightDlg::HelpBtnClick() {
  QMessageBox::information(
      this, "Select Directory",
      "Choose a drive, then double-click a directory to open it. The directory shown after "
      "\"Selected Dir:\" is the one chosen when you press OK.\n\n\"Create Dir\" makes a new "
      "subdirectory inside the selected directory.");
}

}  // namespace qftp
