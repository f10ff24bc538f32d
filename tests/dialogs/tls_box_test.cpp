// The Security page's TLS group: its keys loaded and saved as typed, and the fingerprint of the
// certificate the files name (or of the server's own), which users compare with their client's.
#include "dialogs/tls_box.h"

#include <memory>

#include "net/tls_certificate.h"
#include "tests/dialogs/dialog_test_kit.h"

namespace qftp::testing {

// Each slot builds a fresh directory and a TlsBox under a parent widget; its fields are found
// under that parent.
class TlsBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void loadsShowsTheFingerprintAndSaves();
  void namesWhatIsMissingInsteadOfAFingerprint();

 private:
  QString Path(const char* name) const { return dir_->path() + '/' + name; }
  std::string Std(const char* name) const { return Path(name).toStdString(); }
  // The box is handed the INI contents and the directory, where it also looks for the certificate
  // the server generates for itself.
  void Load() { box_->Load(IniFile(Std("FTPS.INI")).Read(), dir_->path()); }
  // The label's text; a fingerprint is shown in two lines of 16 pairs, joined here again.
  QString Fingerprint() const {
    return Find<QLabel>(parent_.get(), "Label11")->text().replace('\n', ':');
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QWidget> parent_;
  TlsBox* box_ = nullptr;
};

void TlsBoxTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  parent_ = std::make_unique<QWidget>();
  box_ = new TlsBox(parent_.get(), 0, 0);
}

void TlsBoxTest::loadsShowsTheFingerprintAndSaves() {
  std::string error;
  QVERIFY(GenerateSelfSigned(Std("mine.pem"), Std("mine.key"), "ftp.test", {}, error));
  const std::string fingerprint =
      LoadServerCertificate(Std("mine.pem"), Std("mine.key")).facts.fingerprint;
  // The lower-case values load as well: "require" shows as Require, and "no" clears the anonymous
  // TLS box.
  WriteAll(Path("FTPS.INI"),
           "[Security]\nTLS=require\nAnonymousTLS=no\nImplicitPort=990\n"
           "CertFile=" +
               Path("mine.pem").toUtf8() + "\nKeyFile=" + Path("mine.key").toUtf8() + "\n");
  Load();
  QCOMPARE(Find<QComboBox>(parent_.get(), "ComboBox4")->currentText(), "Require");
  QVERIFY(!Find<QCheckBox>(parent_.get(), "CheckBox5")->isChecked());
  QCOMPARE(Find<QLineEdit>(parent_.get(), "Edit18")->text(), "990");
  // Exactly one line break means the fingerprint is split over two lines.
  QCOMPARE(Find<QLabel>(parent_.get(), "Label11")->text().count('\n'), 1);
  QCOMPARE(Fingerprint().toStdString(), fingerprint);

  // Index 2 of the TLS combo is saved as TLS=Off.
  Find<QComboBox>(parent_.get(), "ComboBox4")->setCurrentIndex(2);
  Find<QCheckBox>(parent_.get(), "CheckBox5")->setChecked(true);
  Find<QLineEdit>(parent_.get(), "Edit18")->setText("0");
  Find<QLineEdit>(parent_.get(), "Edit19")->setText("");
  Find<QLineEdit>(parent_.get(), "Edit20")->setText("");
  // With the file removed, the comparison sees only the keys Save writes, and cleared paths are
  // written as empty keys.
  QFile::remove(Path("FTPS.INI"));
  IniFile ini(Std("FTPS.INI"));
  box_->Save(ini);
  QCOMPARE(ReadAll(Path("FTPS.INI")),
           "[Security]\nTLS=Off\nAnonymousTLS=YES\nImplicitPort=0\nCertFile=\nKeyFile=\n");
}

void TlsBoxTest::namesWhatIsMissingInsteadOfAFingerprint() {
  WriteAll(Path("FTPS.INI"), "[Security]\n");
  Load();
  // With no files named and none generated, the label says when one will exist.
  QCOMPARE(Fingerprint(), "made at the server's next start");
  // Once the server has made its own, that one is shown.
  std::string error;
  QVERIFY(GenerateSelfSigned(Std(kGeneratedCertName), Std(kGeneratedKeyName), "h", {}, error));
  Load();
  QCOMPARE(
      Fingerprint().toStdString(),
      LoadServerCertificate(Std(kGeneratedCertName), Std(kGeneratedKeyName)).facts.fingerprint);
  WriteAll(Path("FTPS.INI"), "[Security]\nCertFile=" + Path("missing.pem").toUtf8() + "\n");
  Load();
  // A named certificate file that is missing gives this text, and the tooltip names the file.
  QCOMPARE(Fingerprint(), "no usable certificate");
  QVERIFY(Find<QLabel>(parent_.get(), "Label11")->toolTip().contains("missing.pem"));
}

}  // namespace qftp::testing

QTEST_MAIN(qftp::testing::TlsBoxTest)
#include "tls_box_test.moc"
