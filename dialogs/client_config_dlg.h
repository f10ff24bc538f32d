// "Client configuration": the editor of the client's site file FTPC.INI. Saving or deleting a
// site changes the file at once and keeps the main window's site boxes in step.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <memory>

#include "client/site_file.h"
#include "dialogs/site_boxes.h"

namespace qftp {

class TTabbedNotebookDlg1 : public QDialog {
  Q_OBJECT

 public:
  // configDir holds FTPC.INI; boxes must outlive the dialog.
  TTabbedNotebookDlg1(const QString& configDir, SiteBoxes& boxes, QWidget* parent = nullptr);
  ~TTabbedNotebookDlg1() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ComboBox1Change(const QString& name);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void ClearFields();
  void SetEncryption(Encryption encryption);
  void ShowWriteError(const IniWriteError& e);

  QString configDir_;
  SiteBoxes& boxes_;
  std::unique_ptr<SiteFile> sites_;  // while the dialog is shown

  QTabWidget* TabbedNotebook1;
  QComboBox* ComboBox1;  // "Name:"
  QLineEdit* Edit1;      // "Address:"
  QLineEdit* Edit2;      // "User:"
  QLineEdit* Edit3;      // "Password:"
  QLineEdit* Edit4;      // "Port:"
  QCheckBox* CheckBox1;  // "Passive": listings and views in passive mode
  // "Encryption:" None, Explicit (AUTH TLS), If available, Implicit.
  QComboBox* EncryptionBox;
  QPushButton* Button1;  // "New"
  QPushButton* Button2;  // "Save"
  QPushButton* Button3;  // "Delete"
};

}  // namespace qftp
