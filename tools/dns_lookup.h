// "DNS Lookup": turns a host name into an IPv4 address and an address into a host name. It has
// no socket of its own: the look-ups run on the control it is given (the left pane's
// ClientSocket1), as modal waits that keep the window responsive. They are therefore bound by
// that control's time-out, whose handler is the left pane's.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <string>

#include "net/sock_ctrl.h"

namespace qftp {

class TDNSLookup : public QDialog {
  Q_OBJECT

 public:
  TDNSLookup(TClientSocket& socket, QWidget* parent = nullptr);

 private:
  void Button1Click();
  void Button2Click();
  // Shows the placeholder at once, then the look-up's answer; a failure is reported as a
  // message and the placeholder stays.
  void RunLookup(const std::function<std::string(const std::string&)>& lookup);

  TClientSocket& ClientSocket1;
  QLabel* Label1;
  QLineEdit* Edit1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QPushButton* Button1;
  QPushButton* Button2;
};

}  // namespace qftp
