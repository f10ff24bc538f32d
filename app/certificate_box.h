// The question asked when a server's certificate is not trusted: "Unknown certificate" (the
// system's authorities do not vouch for it, or it names another host) with "Trust always" (only
// for a saved site, whose section then stores the fingerprint), "Trust once" and "Cancel"; or,
// when the site's stored fingerprint no longer matches, a warning titled "Certificate changed"
// with "Accept new certificate" (which replaces the stored one) and "Cancel". It shows the
// subject, issuer, validity and SHA-256 fingerprint, all as plain text. Closing the box is Cancel.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "client/client_view.h"

namespace qftp {

class TCertificateBox : public QDialog {
  Q_OBJECT

 public:
  TCertificateBox(const CertificateQuestion& question, QWidget* parent = nullptr);

  CertificateChoice Choice() const { return choice_; }
  QPushButton& Button(CertificateChoice choice) { return *buttons_[static_cast<int>(choice)]; }

 private:
  QLabel* text_;
  QPushButton* buttons_[3];
  CertificateChoice choice_ = CertificateChoice::kCancel;
};

// Asks modally; the event loop runs on meanwhile.
CertificateChoice AskCertificate(QWidget* parent, const CertificateQuestion& question);

}  // namespace qftp
