// The DNS tool on a client control of its own, with the program's loop running inside Qt's as
// in the window. The resolver is scripted where a look-up must fail or never answer.
#include "tools/dns_lookup.h"

#include <arpa/inet.h>

#include <QLineEdit>
#include <QPushButton>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/qt_loop_bridge.h"
#include "net/lookup.h"
#include "net/socket_layer.h"
#include "tests/dialogs/dialog_test_kit.h"

namespace qftp::testing {

// Host look-ups by script: "never.example" waits until released, 127.0.0.1 has a name, every
// other name and address is not found. Runs on the resolver thread.
class ScriptedResolver : public ResolverBackend {
 public:
  LookupResult HostByName(const std::string& name) override {
    Record(name);
    if (name == "never.example") {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return released_; });
    }
    if (name == "127.0.0.1") return ResolverBackend::HostByName(name);
    return NotFound();
  }
  LookupResult HostByAddress(uint32_t address) override {
    Record("address " + std::to_string(ntohl(address)));
    if (address != htonl(INADDR_LOOPBACK)) return NotFound();
    LookupResult r;
    r.name = "loopback.example";
    return r;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    wake_.notify_all();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  static LookupResult NotFound() {
    LookupResult r;
    r.error = 11001;
    return r;
  }
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  bool released_ = false;
  std::vector<std::string> calls_;
};

class DnsLookupTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void answersReplaceThePlaceholder();
  void failuresAreShownAndThePlaceholderStays();
  void aLookUpThatNeverAnswersEndsWithTheControlsTimeOut();

 private:
  QLineEdit* Edit(const char* name) { return Find<QLineEdit>(dlg_.get(), name); }
  QPushButton* Button(const char* name) { return Find<QPushButton>(dlg_.get(), name); }

  EventLoop loop_;
  std::shared_ptr<ScriptedResolver> resolver_;
  std::unique_ptr<QtLoopBridge> bridge_;
  std::unique_ptr<TClientSocket> socket_;  // stands in for the left pane's ClientSocket1
  std::unique_ptr<TDNSLookup> dlg_;
  std::unique_ptr<ModalAnswers> answers_;
  QStringList reported_;
  QString status_;  // the main window's status bar
};

void DnsLookupTest::init() {
  resolver_ = std::make_shared<ScriptedResolver>();
  SetResolverBackend(resolver_);
  bridge_ = std::make_unique<QtLoopBridge>(
      loop_, [this](const std::string& m) { reported_ << QString::fromStdString(m); });
  socket_ = std::make_unique<TClientSocket>(loop_);
  socket_->SetTimeOut(40);
  socket_->OnTimeOut = [this](TSockCtrl&, TSocketBase&) { status_ = "Connection timed out"; };
  dlg_ = std::make_unique<TDNSLookup>(*socket_);
  dlg_->show();
  answers_ = std::make_unique<ModalAnswers>();
  status_.clear();
  reported_.clear();
}

void DnsLookupTest::cleanup() {
  QCOMPARE(answers_->TakeMessages(), QStringList());
  QCOMPARE(reported_, QStringList());
  QCOMPARE(SocketLayer::Instance().TimingCount(), 0);
  resolver_->Release();
  dlg_.reset();
  socket_.reset();
  bridge_.reset();
  answers_.reset();
  SetResolverBackend(nullptr);
}

void DnsLookupTest::answersReplaceThePlaceholder() {
  Edit("Edit1")->setText("127.0.0.1");
  Button("Button1")->click();
  QCOMPARE(Edit("Edit2")->text(), "127.0.0.1");
  Button("Button2")->click();
  QCOMPARE(Edit("Edit2")->text(), "loopback.example");
}

void DnsLookupTest::failuresAreShownAndThePlaceholderStays() {
  const struct {
    const char* button;
    QString input;
    QString message;
    std::string resolverAsked;  // empty: the resolver is never asked
  } cases[] = {
      {"Button2", "0.0.0.0", "Can't do reverse lookup on address 0.0.0.0", ""},
      {"Button1", "nowhere.example", "Error 11001 (Host not found) finding address for host",
       "nowhere.example"},
      // Not an address: looked up as 255.255.255.255.
      {"Button2", "not.an.address", "Error 11001 (Host not found) finding host for address",
       "address 4294967295"},
      // A name of 300 characters reaches the resolver cut to 64.
      {"Button1", QString(300, 'a'), "Error 11001 (Host not found) finding address for host",
       std::string(64, 'a')},
  };
  for (const auto& c : cases) {
    const size_t callsBefore = resolver_->Calls().size();
    Edit("Edit1")->setText(c.input);
    Button(c.button)->click();
    QCOMPARE(answers_->TakeMessages(), QStringList({App() + ": " + c.message}));
    QCOMPARE(Edit("Edit2")->text(), "[Waiting for reply...]");
    QVERIFY(Button("Button1")->isEnabled() && Button("Button2")->isEnabled());
    const std::vector<std::string> calls = resolver_->Calls();
    QCOMPARE(calls.size(), callsBefore + (c.resolverAsked.empty() ? 0 : 1));
    if (!c.resolverAsked.empty()) QCOMPARE(calls.back(), c.resolverAsked);
  }
}

// The look-up runs on the pane's control, so its 40-second time-out applies: the pane's
// time-out handler runs, and the look-up fails with 10060. The window answers meanwhile.
void DnsLookupTest::aLookUpThatNeverAnswersEndsWithTheControlsTimeOut() {
  Edit("Edit1")->setText("never.example");
  bool checkedDuringWait = false;
  QTimer::singleShot(0, this, [&] {
    QCOMPARE(Edit("Edit2")->text(), "[Waiting for reply...]");
    QVERIFY(!Button("Button1")->isEnabled());
    QTest::keyClicks(Edit("Edit2"), "!");
    QCOMPARE(Edit("Edit2")->text(), "[Waiting for reply...]!");
    for (int tick = 1; tick < 40; ++tick) SocketLayer::Instance().Tick();
    QCOMPARE(status_, "");
    SocketLayer::Instance().Tick();
    QCOMPARE(status_, "Connection timed out");
    checkedDuringWait = true;
  });
  Button("Button1")->click();
  QVERIFY(checkedDuringWait);
  QCOMPARE(answers_->TakeMessages(),
           QStringList({App() + ": Error 10060 (Connection timed out) finding address for host"}));
  QVERIFY(Button("Button1")->isEnabled());
  // The late answer, once it comes, changes nothing.
  resolver_->Release();
  QTRY_VERIFY(socket_->LastLookup().task != 0);
  QCOMPARE(Edit("Edit2")->text(), "[Waiting for reply...]!");
}

}  // namespace qftp::testing

QTEST_MAIN(qftp::testing::DnsLookupTest)
#include "dns_lookup_test.moc"
