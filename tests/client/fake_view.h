// A window for the client core in tests: records everything it is told and every line of the
// protocol log it follows, and answers the modal boxes from scripted queues (an empty queue
// answers Cancel / No).
#pragma once

#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/client_view.h"
#include "client/protocol_log.h"

namespace qftp::testing {

class FakeView : public ClientView {
 public:
  struct Asked {
    std::string title, prompt, def;
    bool password;
  };
  struct Viewed {
    std::string title, contents;
    bool cut;
  };

  void SetStatusText(const std::string& text) override { status.push_back(text); }
  void SetPaneStatus(int pane, const std::string& text) override {
    paneStatus[Slot(pane)].push_back(text);
  }
  void SetReplyText(int pane, const std::string& text) override { reply[Slot(pane)] = text; }
  void SetDirectoryText(int pane, const std::string& text) override {
    directory[Slot(pane)] = text;
  }
  void SetSiteText(int pane, const std::string& text) override { site[Slot(pane)] = text; }
  void SetEntries(int pane, const std::vector<Entry>& list) override {
    entries[Slot(pane)] = list;
    ++listings[Slot(pane)];
  }
  int SelectedEntry(int pane) const override { return selected[Slot(pane)]; }
  std::vector<int> SelectedEntries(int pane) const override {
    if (!selection[Slot(pane)].empty()) return selection[Slot(pane)];
    if (selected[Slot(pane)] >= 0) return {selected[Slot(pane)]};
    return {};
  }
  void SetAbortEnabled(bool enabled) override { abortEnabled = enabled; }
  std::optional<std::string> InputBox(const std::string& title, const std::string& prompt,
                                      const std::string& def, bool password) override {
    asked.push_back({title, prompt, def, password});
    if (duringModal) std::exchange(duringModal, nullptr)();
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool Confirm(const std::string& text) override {
    confirmed.push_back(text);
    if (duringModal) std::exchange(duringModal, nullptr)();
    if (confirmAnswers.empty()) return false;
    bool yes = confirmAnswers.front();
    confirmAnswers.pop_front();
    return yes;
  }
  void ShowViewer(const std::string& title, const std::string& path, bool cut) override {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    viewed.push_back({title, text.str(), cut});
  }
  void OfferSaveSite(int pane, bool offered) override { saveOffered[Slot(pane)] = offered; }
  void SiteSaved(int pane, const std::string& name) override {
    saved.push_back(name);
    site[Slot(pane)] = name;
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void QueueChanged(const CopyQueue& queue, size_t, size_t) override { shownQueue = &queue; }
  void ShowCopyProgress(const CopyProgress& p) override { progress.push_back(p); }
  OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override {
    overwriteAsked.push_back(question);
    if (duringModal) std::exchange(duringModal, nullptr)();
    if (overwriteAnswers.empty()) return {};
    OverwriteAnswer answer = overwriteAnswers.front();
    overwriteAnswers.pop_front();
    return answer;
  }

  CertificateChoice AskCertificate(const CertificateQuestion& question) override {
    certificateAsked.push_back(question);
    if (duringModal) std::exchange(duringModal, nullptr)();
    if (certificateAnswers.empty()) return CertificateChoice::kCancel;
    CertificateChoice answer = certificateAnswers.front();
    certificateAnswers.pop_front();
    return answer;
  }
  void SetPaneSecurity(int pane, const std::string& text) override { security[Slot(pane)] = text; }

  // Records every line of the client's protocol log, in `log`, from now on.
  void Follow(ProtocolLog& protocolLog) {
    protocolLog.OnLine = [this](int pane, const std::string& line) {
      log[Slot(pane)].push_back(line);
    };
  }

  // The pane's log lines from `from` on.
  std::vector<std::string> LogFrom(int pane, size_t from) const {
    const auto& lines = log[Slot(pane)];
    return {lines.begin() + std::min(from, lines.size()), lines.end()};
  }
  size_t LogSize(int pane) const { return log[Slot(pane)].size(); }
  // Whether a line beginning with `prefix` was logged on the pane at `from` or later.
  bool Logged(int pane, const std::string& prefix, size_t from = 0) const {
    for (const std::string& line : LogFrom(pane, from)) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // The index of the entry named `name` in the pane's list, or -1.
  int Find(int pane, const std::string& name) const {
    const auto& list = entries[Slot(pane)];
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  static int Slot(int pane) { return pane == 1 ? 0 : 1; }

  // The pane's last status, or "" before the first.
  std::string PaneStatus(int pane) const {
    const auto& all = paneStatus[Slot(pane)];
    return all.empty() ? std::string() : all.back();
  }

  std::vector<std::string> status;
  std::vector<std::string> paneStatus[2];
  std::string reply[2], directory[2], site[2];
  std::vector<Entry> entries[2];
  int listings[2] = {0, 0};
  int selected[2] = {-1, -1};
  // Several selected entries, in the order shown; when empty, `selected` alone is.
  std::vector<int> selection[2];
  bool saveOffered[2] = {false, false};
  std::vector<std::string> saved;
  bool abortEnabled = false;
  // Runs once inside the next modal box: what the user does while it is open.
  std::function<void()> duringModal;
  std::deque<std::optional<std::string>> answers;
  std::vector<Asked> asked;
  std::deque<bool> confirmAnswers;
  std::vector<std::string> confirmed;
  std::vector<Viewed> viewed;
  std::vector<std::string> log[2];
  std::vector<std::string> messages;
  const CopyQueue* shownQueue = nullptr;
  std::vector<CopyProgress> progress;
  std::deque<OverwriteAnswer> overwriteAnswers;
  std::vector<OverwriteQuestion> overwriteAsked;
  std::deque<CertificateChoice> certificateAnswers;
  std::vector<CertificateQuestion> certificateAsked;
  std::string security[2] = {"not encrypted", "not encrypted"};
};

}  // namespace qftp::testing
