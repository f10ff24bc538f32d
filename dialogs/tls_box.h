// The "TLS" group of the Security page: [Security] TLS, AnonymousTLS, ImplicitPort, CertFile and
// KeyFile, and the SHA-256 fingerprint of the certificate those files name (or of the one the
// server made for itself), which users compare with what their client shows them.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "platform/ini_file.h"

namespace qftp {

class TlsBox : public QGroupBox {
 public:
  TlsBox(QWidget* parent, int x, int y);
  // `configDir` holds the certificate the server makes for itself.
  void Load(const IniFile::Snapshot& file, const QString& configDir);
  // Writes the group's keys, in the order of its fields (IniWriteError on failure).
  void Save(IniFile& ini) const;

  static constexpr int kHeight = 190;

 private:
  void ShowFingerprint(const QString& configDir);

  QComboBox* ComboBox4;  // "TLS:" Allow, Require, Off
  QCheckBox* CheckBox5;  // "Require TLS of the anonymous user too"
  QLineEdit* Edit18;     // "Implicit port:"
  QLineEdit* Edit19;     // "Certificate file:"
  QLineEdit* Edit20;     // "Key file:"
  QLabel* Label11;       // the fingerprint, or why there is none
};

}  // namespace qftp
