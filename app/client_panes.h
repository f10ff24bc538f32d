// The two-pane client inside the main window: it owns the client core and its view, and forwards
// the user's input to the core: a site chosen in a site box (picked from its list, even the one
// shown, or typed and ended with Enter: a site's name or an address), the focus of a pane's site
// box or entry list, a double click on an entry, the keys of the panes, a drop of entries on the
// other pane, the eight toolbar buttons, the Mode group and the two arrow buttons.
#pragma once

#include <QObject>
#include <memory>

#include "app/pane_view.h"
#include "client/ftp_client.h"

namespace qftp {

class TForm1;

class ClientPanes : public QObject {
  Q_OBJECT

 public:
  // The form's widgets, loop, temporary directory and port counter outlive this object.
  explicit ClientPanes(TForm1& form);
  ~ClientPanes() override;

  FtpClient& Client() { return *client_; }

  // The window closes: both control connections and the data channel end now.
  void Shutdown();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WirePane(int pane);
  void WireToolbar();
  // A site was chosen: connect once, however many signals the one choice raised.
  void RequestConnect(int pane);

  TForm1& form_;
  PaneView view_;
  std::unique_ptr<FtpClient> client_;
  bool connectPending_[2] = {false, false};
};

}  // namespace qftp
