// "Select Directory": a small modal dialog in which the user picks a local directory and may
// create a subdirectory on the way. The caller reads the choice from SelectedDir() after OK.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>

namespace qftp {

class TBtnRightDlg : public QDialog {
  Q_OBJECT

 public:
  // startDir: the directory shown at the first showing (home, then "/", when it is gone).
  explicit TBtnRightDlg(const QString& startDir, QWidget* parent = nullptr);

  // The directory list's current directory, as "Selected Dir:" shows it: absolute, without a
  // trailing "/" (except "/" itself).
  QString SelectedDir() const;
  void SetDirectory(const QString& dir);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void DriveChosen(int index);
  void ItemActivated(QListWidgetItem* item);
  void Button1Click();
  void HelpBtnClick();
  void ReRead();

  QComboBox* DriveComboBox1;
  QListWidget* DirectoryListBox1;
  QLabel* Label1;
  QLabel* Label2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  QPushButton* Button1;
};

}  // namespace qftp
