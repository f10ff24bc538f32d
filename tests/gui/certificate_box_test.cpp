// The certificate question and each pane's security beside its status, offscreen.
#include "app/certificate_box.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/pane_parts.h"

namespace qftp::testing {

// QtTest runs each private slot as a separate test case; the class needs moc, which is why the
// generated .moc file is included at the end.
class CertificateBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void theUnknownCertificateShowsItsFactsAndChoices();
  void aChangedCertificateIsAcceptedOrNot();
  void eachPaneShowsItsSecurity();
};

namespace {

// Builds a question whose fingerprint can be stored; the third, fourth and fifth facts are the
// ones the label test finds after "Valid from:", "Valid until:" and "SHA-256 fingerprint:".
CertificateQuestion Question() {
  CertificateQuestion q;
  q.host = "ftp.example.org";
  q.problem = "self-signed certificate";
  q.facts = {"CN=ftp.example.org", "CN=ftp.example.org", "2026-01-01 00:00:00 UTC",
             "2027-01-01 00:00:00 UTC", "AB:CD:EF"};
  q.canStore = true;
  return q;
}

// Clicks `name` in the modal box once it is open.
void ClickWhenOpen(const char* name) {
  // A zero-delay timer fires only once an event loop runs, which here is the modal loop that
  // AskCertificate starts, so the click reaches the box that is already open.
  QTimer::singleShot(0, [name] {
    if (QWidget* open = QApplication::activeModalWidget()) {
      open->findChild<QPushButton*>(name)->click();
    }
  });
}

}  // namespace

void CertificateBoxTest::theUnknownCertificateShowsItsFactsAndChoices() {
  CertificateQuestion q = Question();
  TCertificateBox box(q);
  QCOMPARE(box.windowTitle(), QStringLiteral("Unknown certificate"));
  QCOMPARE(box.objectName(), QStringLiteral("CertificateBox"));
  QCOMPARE(box.accessibleName(), QStringLiteral("Unknown certificate"));
  // Row i belongs to the choice whose value is i, because the loop casts i to CertificateChoice;
  // reordering that enum would pair buttons with the wrong texts.
  const char* names[3][2] = {{"Trust always", "TrustAlwaysButton"},
                             {"Trust once", "TrustOnceButton"},
                             {"Cancel", "CancelButton"}};
  for (int i = 0; i < 3; ++i) {
    QPushButton& button = box.Button(static_cast<CertificateChoice>(i));
    QCOMPARE(button.text(), QString::fromLatin1(names[i][0]));
    QCOMPARE(button.accessibleName(), QString::fromLatin1(names[i][0]));
    QCOMPARE(button.objectName(), QString::fromLatin1(names[i][1]));
  }
  const QString text = box.findChild<QLabel*>("CertificateText")->text();
  for (const char* part :
       {"ftp.example.org", "self-signed certificate", "Issuer: CN=ftp.example.org",
        "Valid from: 2026-01-01", "Valid until: 2027-01-01", "SHA-256 fingerprint: AB:CD:EF"}) {
    QVERIFY2(text.contains(QString::fromLatin1(part)), part);
  }

  // Each pass arms its click before AskCertificate blocks, and the value returned must be the
  // choice of the button that was clicked.
  for (auto [name, choice] : {std::pair{"TrustAlwaysButton", CertificateChoice::kTrustAlways},
                              std::pair{"TrustOnceButton", CertificateChoice::kTrustOnce},
                              std::pair{"CancelButton", CertificateChoice::kCancel}}) {
    ClickWhenOpen(name);
    QCOMPARE(static_cast<int>(AskCertificate(nullptr, Question())), static_cast<int>(choice));
  }
  // Closed without a choice: nothing trusted.
  QTimer::singleShot(0, [] {
    // Closing the window picks no button, so the answer must still come out as kCancel.
    if (QWidget* open = QApplication::activeModalWidget()) open->close();
  });
  QCOMPARE(static_cast<int>(AskCertificate(nullptr, Question())),
           static_cast<int>(CertificateChoice::kCancel));

  // A typed address has no section to store the fingerprint in.
  q.canStore = false;
  // The same q is reused, so only canStore differs from the box above; trusting once must stay
  // offered while trusting always is hidden.
  TCertificateBox typed(q);
  QVERIFY(typed.Button(CertificateChoice::kTrustAlways).isHidden());
  QVERIFY(!typed.Button(CertificateChoice::kTrustOnce).isHidden());
}

void CertificateBoxTest::aChangedCertificateIsAcceptedOrNot() {
  CertificateQuestion q = Question();
  // A changed certificate turns the always button into the accept button and hides trust once,
  // leaving only accept or cancel.
  q.changed = true;
  TCertificateBox box(q);
  QCOMPARE(box.windowTitle(), QStringLiteral("Certificate changed"));
  QCOMPARE(box.Button(CertificateChoice::kTrustAlways).text(),
           QStringLiteral("Accept new certificate"));
  QCOMPARE(box.Button(CertificateChoice::kTrustAlways).accessibleName(),
           QStringLiteral("Accept new certificate"));
  QVERIFY(box.Button(CertificateChoice::kTrustOnce).isHidden());
  QVERIFY(box.findChild<QLabel*>("CertificateText")->text().contains("AB:CD:EF"));
}

void CertificateBoxTest::eachPaneShowsItsSecurity() {
  QStatusBar bar;
  // Pane 1 and pane 2 give the "Left" and "Right" object names; the status labels are created but
  // not checked.
  QLabel* left = AddPaneStatus(&bar, 1);
  QLabel* right = AddPaneStatus(&bar, 2);
  QLabel* leftSecurity = AddPaneSecurity(&bar, 1);
  QLabel* rightSecurity = AddPaneSecurity(&bar, 2);
  Q_UNUSED(left);
  Q_UNUSED(right);
  QCOMPARE(leftSecurity->objectName(), QStringLiteral("LeftPaneSecurity"));
  QCOMPARE(rightSecurity->objectName(), QStringLiteral("RightPaneSecurity"));
  QCOMPARE(leftSecurity->text(), QStringLiteral("not encrypted"));
  // The new text has to reach assistive tools through the accessible interface's name, while the
  // accessible description stays fixed at "Left pane security".
  SetPaneStatusText(*leftSecurity, QStringLiteral("TLS 1.3, verified"));
  QAccessibleInterface* part = QAccessible::queryAccessibleInterface(leftSecurity);
  QCOMPARE(part->text(QAccessible::Name), QStringLiteral("TLS 1.3, verified"));
  QCOMPARE(leftSecurity->accessibleDescription(), QStringLiteral("Left pane security"));
}

}  // namespace qftp::testing

// QTEST_MAIN creates the QApplication and runs every private slot of the class in order.
QTEST_MAIN(qftp::testing::CertificateBoxTest)
#include "certificate_box_test.moc"
