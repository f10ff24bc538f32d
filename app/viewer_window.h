// The program's own read-only text viewer: a fetched file is read into it, so the file can be
// deleted at once. Of a large file the client fetches only the beginning, and the window says so.
// Each View opens a window of its own, titled with the viewed file's name.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include "client/client_limits.h"
#include "client/viewer_text.h"

namespace qftp {

class TViewer : public QWidget {
  Q_OBJECT

 public:
  // At most this much of a file is shown: what the client fetches of it.
  static constexpr size_t kShownBytes = ClientLimits{}.viewBytes;

  // A top-level window owned by `parent`; it deletes itself when closed.
  TViewer(const QString& title, const ViewerText& text, QWidget* parent);

  QPlainTextEdit& Text() { return *text_; }
  // The line that says only the beginning is shown; hidden for a file shown whole.
  QLabel& Note() { return *note_; }

 private:
  QLabel* note_;
  QPlainTextEdit* text_;
};

}  // namespace qftp
