// The client's window under a large listing and a large viewed file: how long a refresh of a
// directory of many files takes to reach the entry table (with its columns), how long a sort by
// each column takes, and the longest time the window does not answer meanwhile (the longest gap
// between two ticks of a 5 ms timer). Likewise for View of a large text file, of which the client
// fetches the first MiB. Runs offscreen against our server started as a separate process.
//
//   build/bench/pane_bench [files] [rounds]     (defaults: 100000 files, 5 rounds)
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/program.h"
#include "app/viewer_window.h"
#include "client/server_process.h"

using namespace qftp;

namespace {

// The longest gap between ticks of a short timer while `work` runs until `done`.
struct Stall {
  double totalMs = 0;
  double longestGapMs = 0;
};

template <class Done>
Stall Measure(const std::function<void()>& work, Done done) {
  QElapsedTimer clock, gap;
  double longest = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    longest = std::max(longest, gap.nsecsElapsed() / 1e6);
    gap.restart();
  });
  ticker.start();
  clock.start();
  gap.start();
  work();
  if (!QTest::qWaitFor(done, 120000)) std::fprintf(stderr, "gave up waiting\n");
  Stall s{clock.nsecsElapsed() / 1e6, std::max(longest, gap.nsecsElapsed() / 1e6)};
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The figures of every round.
struct Figures {
  std::vector<double> total, gap, viewTotal, viewGap, sortTotal, sortGap, shown;
};

// `files` empty files of longer names and an 8 MiB text file in `home`.
void MakeTree(const std::string& home, int files) {
  std::filesystem::create_directory(home);
  for (int i = 0; i < files; ++i)
    std::ofstream(home + "/file-with-a-longer-name-" + std::to_string(i) + ".txt");
  std::ofstream big(home + "/big.txt");
  for (int i = 0; big.tellp() < 8 << 20; ++i) big << "line " << i << " of a large text file\n";
}

// Waits for the left pane's reply box to start with `code` (or `other`).
bool Replied(TForm1& form, const char* code, const char* other = nullptr) {
  return QTest::qWaitFor(
      [&] {
        const QString reply = form.ReplyBox(1).text();
        return reply.startsWith(code) || (other && reply.startsWith(other));
      },
      10000);
}

// A refresh: from the click to the rows shown, and from the server's "226" (the listing is all
// there) to the rows shown.
void Refresh(TForm1& form, EntryTable& list, int expected, Figures& f) {
  form.ReplyBox(1).clear();
  QElapsedTimer sinceReply;
  bool replied226 = false;
  int rowsBefore = -1;
  QMetaObject::Connection watch =
      QObject::connect(&form.ReplyBox(1), &QLineEdit::textChanged, [&](const QString& text) {
        if (!replied226 && text.startsWith(QStringLiteral("226 "))) {
          replied226 = true;
          sinceReply.start();
        }
      });
  QMetaObject::Connection reset =
      QObject::connect(list.model(), &QAbstractItemModel::modelReset, &list,
                       [&] { rowsBefore = list.model()->rowCount(); });
  double shownAfterReply = -1;
  Stall s = Measure([&] { form.SpeedButton(6).click(); },
                    [&] {
                      if (rowsBefore >= expected && shownAfterReply < 0 && replied226)
                        shownAfterReply = sinceReply.nsecsElapsed() / 1e6;
                      return form.ReplyBox(1).text().startsWith("257 ") && rowsBefore >= expected;
                    });
  QObject::disconnect(watch);
  QObject::disconnect(reset);
  f.total.push_back(s.totalMs);
  f.gap.push_back(s.longestGapMs);
  f.shown.push_back(std::max(0.0, shownAfterReply));
}

// Sorts by each column, each way.
void Sorts(EntryTable& list, Figures& f) {
  for (int column : {1, 2, 0}) {
    for (Qt::SortOrder order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
      Stall sorted = Measure([&] { list.sortByColumn(column, order); }, [] { return true; });
      f.sortTotal.push_back(sorted.totalMs);
      f.sortGap.push_back(sorted.longestGapMs);
    }
  }
}

// View of big.txt, until its viewer shows; false when the server did not end the transfer.
bool View(TForm1& form, EntryTable& list, Figures& f) {
  list.setCurrentIndex(list.model()->index(0, 0));
  for (int row = 0; row < list.model()->rowCount(); ++row)
    if (list.model()->index(row, 0).data().toString() == "big.txt")
      list.setCurrentIndex(list.model()->index(row, 0));
  const qsizetype before = form.findChildren<TViewer*>().size();
  Stall v = Measure([&] { form.SpeedButton(7).click(); },
                    [&] { return form.findChildren<TViewer*>().size() > before; });
  f.viewTotal.push_back(v.totalMs);
  f.viewGap.push_back(v.longestGapMs);
  // View fetches the first MiB and then aborts: the server answers the ABOR with "225" (the
  // transfer had already ended) or "226".
  if (!Replied(form, "225 ", "226 ")) return false;
  for (TViewer* viewer : form.findChildren<TViewer*>()) viewer->close();
  return true;
}

void Report(int expected, const Stall& first, const Figures& f) {
  std::printf("first listing of %d entries after login: %.0f ms, longest stall %.0f ms\n", expected,
              first.totalMs, first.longestGapMs);
  std::printf("refresh of %d entries: median %.0f ms [%.0f-%.0f], longest stall median %.0f ms\n",
              expected, Median(f.total), *std::min_element(f.total.begin(), f.total.end()),
              *std::max_element(f.total.begin(), f.total.end()), Median(f.gap));
  std::printf("  of which from the server's 226 to the rows shown: median %.0f ms\n",
              Median(f.shown));
  std::printf(
      "sort of %d entries by a column: median %.0f ms [max %.0f], longest stall max %.0f ms\n",
      expected, Median(f.sortTotal), *std::max_element(f.sortTotal.begin(), f.sortTotal.end()),
      *std::max_element(f.sortGap.begin(), f.sortGap.end()));
  std::printf("View of an 8 MiB text file: median %.0f ms, longest stall median %.0f ms\n",
              Median(f.viewTotal), Median(f.viewGap));
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  QApplication app(argc, argv);
  QTemporaryDir base;
  const std::string home = base.path().toStdString() + "/home";
  MakeTree(home, files);
  testing::ServerProcess server = testing::ServerProcess::Ours(base.path().toStdString(), home);
  const std::string desk = base.path().toStdString() + "/desk";
  std::filesystem::create_directory(desk);
  std::ofstream(desk + "/FTPS.INI") << "[Security]\nListenPort=0\n";
  std::ofstream(desk + "/FTPC.INI")
      << "[Ours]\nAddress=127.0.0.1\nPort=" << server.Port() << "\nUsername=Bob\nPassword=Secret\n";
  EventLoop loop;
  Program program(loop, desk);
  TForm1& form = program.Form1();
  form.show();
  EntryTable& list = form.Entries(1);
  const int expected = files + 2;  // the files, big.txt and ".."
  Stall first = Measure(
      [&] { form.SiteBox(1).setCurrentIndex(form.SiteBox(1).findText(QStringLiteral("Ours"))); },
      [&] { return list.model()->rowCount() >= expected; });
  if (list.model()->rowCount() < expected) {
    std::fprintf(stderr, "the listing did not arrive (%d rows)\n", list.model()->rowCount());
    return 1;
  }
  list.setFocus();
  if (!Replied(form, "257 ")) return 1;
  Figures figures;
  for (int round = 0; round < rounds; ++round) {
    Refresh(form, list, expected, figures);
    list.scrollToBottom();
    Sorts(list, figures);
    if (!View(form, list, figures)) return 1;
  }
  Report(expected, first, figures);
  form.close();
  return 0;
}
