// What the dialog tests share: a configuration directory of their own, file helpers, and an
// answerer for the modal windows a click opens (message boxes, input boxes, the directory
// picker), run from the event loop that the modal window itself runs.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>

namespace qftp::testing {

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Answers modal windows while it lives. A window that a queued answer accepts is handed to it;
// every other message box is recorded as "title: text" and closed.
class ModalAnswers : public QObject {
 public:
  ModalAnswers() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswers::Check);
    timer_.start();
  }

  // The next modal window of class T goes to `answer`, which must close it.
  template <class T>
  void Next(std::function<void(T*)> answer) {
    pending_.push_back([answer](QWidget* w) {
      T* t = qobject_cast<T*>(w);
      if (!t) return false;
      answer(t);
      return true;
    });
  }
  bool AllAnswered() const { return pending_.empty(); }
  QStringList TakeMessages() { return std::exchange(messages_, {}); }

 private:
  void Check() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (!pending_.empty() && pending_.front()(w)) {
      pending_.pop_front();
      // An answer that failed a check part way leaves its window open: close it, so that the
      // failure is reported instead of the test hanging.
      if (w->isVisible()) w->close();
    } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
      messages_ << box->windowTitle() + ": " + box->text();
      box->done(QMessageBox::Ok);
    }
  }

  QTimer timer_;
  std::deque<std::function<bool(QWidget*)>> pending_;
  QStringList messages_;
};

inline QString App() {
  return QGuiApplication::applicationDisplayName();
}

// The child of `root` with this object name and type; fails the test when there is none.
template <class T>
T* Find(QObject* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  if (!found) qWarning("no %s named %s", T::staticMetaObject.className(), name);
  return found;
}

}  // namespace qftp::testing
