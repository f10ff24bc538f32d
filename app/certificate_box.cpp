/*
 * Builds and runs the certificate question. Describe turns the question into one plain-text
 * message, and the constructor shows it in a selectable label above a row of buttons made from
 * kButtons. The constructor then renames or hides buttons according to whether the certificate
 * changed or can be stored. AskCertificate shows the box modally and returns the choice that a
 * button recorded in choice_.
 */
#include "app/certificate_box.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/choice_buttons.h"
#include "app/shown_text.h"

namespace qftp {
namespace {

// This order is the row's order from left to right. Each button is also stored at its choice's
// value, so the three choices must have the values 0 to 2.
constexpr ChoiceButton<CertificateChoice> kButtons[3] = {
    {CertificateChoice::kTrustAlways, "Trust always", "TrustAlwaysButton"},
    {CertificateChoice::kTrustOnce, "Trust once", "TrustOnceButton"},
    {CertificateChoice::kCancel, "Cancel", "CancelButton"},
};

// SECURITY: every text here comes from the server's certificate or from OpenSSL: shown as plain
// text, escaped and bounded.
QString Describe(const CertificateQuestion& q) {
  const CertificateFacts& f = q.facts;
  // A changed certificate gets the warning without q.problem. An untrusted one gets a sentence
  // that names the problem.
  QString head = q.changed
                     ? QStringLiteral(
                           "The certificate of %1 is not the one trusted for this site before. "
                           "Accept the new certificate only if you know why it changed.")
                           .arg(ShownText(q.host))
                     : QStringLiteral("The certificate of %1 is not trusted: %2.")
                           .arg(ShownText(q.host), ShownText(q.problem));
  return head + QStringLiteral(
                    "\n\nSubject: %1\nIssuer: %2\nValid from: %3\nValid until: %4\n"
                    "SHA-256 fingerprint: %5")
                    .arg(ShownText(f.subject), ShownText(f.issuer), ShownText(f.validFrom),
                         ShownText(f.validUntil), ShownText(f.fingerprint));
}

}  // namespace

TCertificateBox::TCertificateBox(const CertificateQuestion& question, QWidget* parent)
    : QDialog(parent), text_(new QLabel(this)) {
  setObjectName(QStringLiteral("CertificateBox"));
  setWindowTitle(question.changed ? QStringLiteral("Certificate changed")
                                  : QStringLiteral("Unknown certificate"));
  setAccessibleName(windowTitle());
  const QString text = Describe(question);
  text_->setObjectName(QStringLiteral("CertificateText"));
  text_->setAccessibleName(QStringLiteral("Certificate"));
  text_->setText(text);
  text_->setWordWrap(true);
  // PlainText stops tags in the certificate fields from being rendered as rich text.
  text_->setTextFormat(Qt::PlainText);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Screen readers get the whole message as the dialog's description, not only its title.
  setAccessibleDescription(text);
  QHBoxLayout* row = MakeChoiceButtons(*this, kButtons, choice_, buttons_);
  if (question.changed) {
    Button(CertificateChoice::kTrustAlways).setText(QStringLiteral("Accept new certificate"));
    Button(CertificateChoice::kTrustAlways)
        .setAccessibleName(QStringLiteral("Accept new certificate"));
  }
  // A typed address has no section to store a fingerprint in; a changed certificate is accepted
  // for good or not at all.
  Button(CertificateChoice::kTrustAlways).setVisible(question.canStore);
  // Only an unknown certificate offers a one-time trust. For a changed certificate, the row is
  // reduced to accepting it or cancelling.
  Button(CertificateChoice::kTrustOnce).setVisible(!question.changed);
  Button(CertificateChoice::kCancel).setDefault(true);  // Enter trusts nothing
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(row);
  setMinimumWidth(480);
}

CertificateChoice AskCertificate(QWidget* parent, const CertificateQuestion& question) {
  TCertificateBox box(question, parent);
  // Any ending other than a button's accept, such as Escape or closing the window, counts as
  // Cancel.
  if (box.exec() != QDialog::Accepted) return CertificateChoice::kCancel;
  return box.Choice();
}

}  // namespace qftp
