// The FTP client core at work against running servers, for bench/client.sh.
//
//   client_bench copy SRC DST NAME [quiet|eager]
//                                    server-to-server copy of NAME from SRC's login directory to
//                                    DST's, started with the left arrow button; `quiet`: without
//                                    asking for progress (no STAT, no second connection); `eager`:
//                                    asking ten times a second from the start ("progress N": how
//                                    often the copy learnt how far it had come)
//   client_bench queue SRC DST DIR   the same for the folder DIR: its tree walked, made and
//                                    copied file by file as one queue: "files N"
//   client_bench list SITE DIR       connect, log in, then open DIR (double click):
//                                    the listing of DIR decoded into entries
//   client_bench decode N            the listing decoder alone over N lines, fed in blocks of 4 KiB
//                                    as they arrive: "decode T"
//
// SRC, DST and SITE are PORT:USER:PASSWORD of a server on 127.0.0.1. Prints one line of seconds:
// "total T" from the first connect to the end (for copy: both servers' "226"; for queue: the
// queue's end; for list: DIR's entries shown, the listener closed and the PWD answered), and for
// copy and queue "copy C" from the arrow button on. Exits 1 when the step fails, an entry of the
// queue fails, or a step takes longer than 10 minutes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client/dir_decoder.h"
#include "client/ftp_client.h"
#include "platform/config_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using qftp::Entry;

// A window that remembers only what the benchmark waits for.
class BenchView : public qftp::ClientView {
 public:
  void SetStatusText(const std::string&) override {}
  void SetPaneStatus(int, const std::string&) override {}
  void SetReplyText(int, const std::string&) override {}
  void SetDirectoryText(int, const std::string&) override {}
  void SetSiteText(int, const std::string&) override {}
  void SetEntries(int pane, const std::vector<Entry>& entries) override {
    ++listings[pane - 1];
    count[pane - 1] = entries.size();
  }
  int SelectedEntry(int pane) const override { return selected[pane - 1]; }
  std::vector<int> SelectedEntries(int pane) const override {
    return selected[pane - 1] < 0 ? std::vector<int>{} : std::vector<int>{selected[pane - 1]};
  }
  void OfferSaveSite(int, bool) override {}
  void SiteSaved(int, const std::string&) override {}
  void SetAbortEnabled(bool) override {}
  std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&,
                                      bool) override {
    return std::nullopt;
  }
  bool Confirm(const std::string&) override { return false; }
  void ShowViewer(const std::string&, const std::string&, bool) override {}
  // Each line of the client's protocol log.
  void AddToList(int pane, const std::string& line) {
    if (line.rfind("226", 0) == 0) ++done[pane - 1];
    if (line.rfind("257", 0) == 0) ++pwd[pane - 1];
    // A copy asks SIZE where the file may not exist: its refusals are no failure of the step.
    if (strict && line.size() > 3 && (line[0] == '4' || line[0] == '5') && line[3] == ' ') {
      std::fprintf(stderr, "pane %d: %s\n", pane, line.c_str());
      failed = true;
    }
  }
  // How often a running copy learnt how far it had come.
  void ShowCopyProgress(const qftp::CopyProgress& progress) override {
    if (progress.active && progress.done > 0) ++progressShown;
  }
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    failed = true;
  }

  int listings[2] = {0, 0}, done[2] = {0, 0}, pwd[2] = {0, 0}, selected[2] = {-1, -1};
  size_t count[2] = {0, 0};
  bool failed = false;
  bool strict = true;
  int progressShown = 0;
};

struct Site {
  std::string port, user, password;
};

Site ParseSite(const std::string& text) {
  size_t a = text.find(':'), b = text.find(':', a + 1);
  if (a == std::string::npos || b == std::string::npos) {
    std::fprintf(stderr, "a site is PORT:USER:PASSWORD, not %s\n", text.c_str());
    std::exit(2);
  }
  return {text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
}

void WriteSite(std::ofstream& ini, const char* name, const Site& site) {
  ini << "[" << name << "]\nAddress=127.0.0.1\nPort=" << site.port << "\nUsername=" << site.user
      << "\nPassword=" << site.password << "\n";
}

class Bench {
 public:
  explicit Bench(const qftp::ClientLimits& limits = {})
      : client_(loop_, config_.Path(), temp_.Path(), ports_, view_, limits) {
    client_.Log().OnLine = [this](int pane, const std::string& line) {
      view_.AddToList(pane, line);
    };
  }

  std::ofstream Sites() { return std::ofstream(config_.Path() + "/FTPC.INI"); }
  BenchView& view() { return view_; }
  qftp::FtpClient& client() { return client_; }

  template <class Done>
  bool Run(Done done) {
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    while (!done()) {
      if (view_.failed || Clock::now() > deadline) return false;
      loop_.RunOnce(100);
    }
    return true;
  }
  // Logged in, first listing shown and the PWD after it answered.
  bool LoggedIn(int pane) {
    return Run([&] {
      return view_.listings[pane - 1] > 0 && view_.pwd[pane - 1] > 0 && !client_.Data().Listening();
    });
  }

 private:
  qftp::EventLoop loop_;
  qftp::PrivateTempDir config_, temp_;
  qftp::DataPortCounter ports_;
  BenchView view_;
  qftp::FtpClient client_;
};

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The pace of progress questions: never ("quiet"), ten times a second from the start ("eager"),
// or as the window asks (anything else).
qftp::ClientLimits Pace(const std::string& pace) {
  qftp::ClientLimits limits;
  if (pace == "quiet") {
    limits.progressTickMs = 1 << 30;
    limits.secondConnectionAfterMs = 1 << 30;
  } else if (pace == "eager") {
    limits.progressTickMs = 100;
    limits.secondConnectionAfterMs = 0;
  }
  return limits;
}

// Saves the sites "src" and "dst", logs the left pane in to the one and the right pane to the
// other, and selects `name` on the left; false (said on stderr) where any of it fails.
bool LogInAndSelect(Bench& bench, const Site& src, const Site& dst, const std::string& name) {
  {
    auto ini = bench.Sites();
    WriteSite(ini, "src", src);
    WriteSite(ini, "dst", dst);
  }
  bench.client().SiteChanged(1, "src");
  if (!bench.LoggedIn(1)) return false;
  bench.client().SiteChanged(2, "dst");
  if (!bench.LoggedIn(2)) return false;
  const auto& entries = bench.client().Entries(1);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) bench.view().selected[0] = static_cast<int>(i);
  }
  if (bench.view().selected[0] >= 0) return true;
  std::fprintf(stderr, "%s is not in the source's login directory\n", name.c_str());
  return false;
}

int Copy(const Site& src, const Site& dst, const std::string& name, const std::string& pace) {
  Bench bench(Pace(pace));
  auto start = Clock::now();
  if (!LogInAndSelect(bench, src, dst, name)) return 1;
  int done1 = bench.view().done[0], done2 = bench.view().done[1];
  auto copyStart = Clock::now();
  bench.view().strict = false;
  bench.client().CopyLeftToRight();
  if (!bench.Run([&] { return bench.view().done[0] > done1 && bench.view().done[1] > done2; })) {
    return 1;
  }
  if (bench.client().Queue().Empty() ||
      bench.client().Queue()[0].state != qftp::QueueState::kDone) {
    std::fprintf(stderr, "the copy did not end as done\n");
    return 1;
  }
  std::printf("total %.4f copy %.4f progress %d\n", Seconds(start), Seconds(copyStart),
              bench.view().progressShown);
  return 0;
}

int Queue(const Site& src, const Site& dst, const std::string& dir) {
  Bench bench;
  auto start = Clock::now();
  if (!LogInAndSelect(bench, src, dst, dir)) return 1;
  auto copyStart = Clock::now();
  bench.view().strict = false;
  bench.client().CopyLeftToRight();
  if (!bench.Run([&] { return !bench.client().Copying(); })) return 1;
  const double copy = Seconds(copyStart);
  size_t files = 0;
  const qftp::CopyQueue& queue = bench.client().Queue();
  for (size_t i = 0; i < queue.Size(); ++i) {
    if (queue[i].state != qftp::QueueState::kDone) {
      std::fprintf(stderr, "%s: %s\n", queue[i].path.c_str(), queue[i].note.c_str());
      return 1;
    }
    if (!queue[i].directory) ++files;
  }
  std::printf("total %.4f copy %.4f files %zu\n", Seconds(start), copy, files);
  return 0;
}

int List(const Site& site, const std::string& dir) {
  Bench bench;
  {
    auto ini = bench.Sites();
    WriteSite(ini, "site", site);
  }
  auto start = Clock::now();
  bench.client().SiteChanged(1, "site");
  if (!bench.LoggedIn(1)) return 1;
  const auto& entries = bench.client().Entries(1);
  int index = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == dir) index = static_cast<int>(i);
  }
  if (index < 0) {
    std::fprintf(stderr, "%s is not in the login directory\n", dir.c_str());
    return 1;
  }
  int listings = bench.view().listings[0], pwd = bench.view().pwd[0];
  bench.client().EntryActivated(1, index);
  if (!bench.Run([&] {
        return bench.view().listings[0] > listings && bench.view().pwd[0] > pwd &&
               !bench.client().Data().Listening();
      })) {
    return 1;
  }
  std::printf("total %.4f entries %zu\n", Seconds(start), bench.view().count[0]);
  return 0;
}

int Decode(int lines) {
  std::string listing;
  for (int i = 0; i < lines; ++i) {
    listing += "-rw-r--r--   1 owner    group      " + std::to_string(100 + i % 900) +
               " Jan 05 12:00 f" + std::to_string(i) + ".dat\r\n";
  }
  auto start = Clock::now();
  qftp::ListingDecoder decoder;
  for (size_t at = 0; at < listing.size(); at += 4096) {
    decoder.Take(std::string_view(listing).substr(at, 4096));
  }
  decoder.End();
  double seconds = Seconds(start);
  if (static_cast<int>(decoder.TakeEntries().size()) != lines) return 1;
  std::printf("decode %.4f\n", seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "copy" && (argc == 5 || argc == 6)) {
    return Copy(ParseSite(argv[2]), ParseSite(argv[3]), argv[4], argc == 6 ? argv[5] : "");
  }
  if (mode == "queue" && argc == 5) return Queue(ParseSite(argv[2]), ParseSite(argv[3]), argv[4]);
  if (mode == "list" && argc == 4) return List(ParseSite(argv[2]), argv[3]);
  if (mode == "decode" && argc == 3) return Decode(std::atoi(argv[2]));
  std::fprintf(stderr,
               "usage: client_bench copy SRC DST NAME [quiet|eager] | queue SRC DST DIR"
               " | list SITE DIR"
               " | decode N\n"
               "  SRC, DST, SITE: PORT:USER:PASSWORD of a server on 127.0.0.1\n");
  return 2;
}
