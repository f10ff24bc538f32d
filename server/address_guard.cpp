/*
 * Keeps a bounded table of client addresses used to admit connections, count failed logins and
 * thin out their log lines. Admit and Failed both reach entries through Find, which creates a
 * missing entry and prunes idle ones as the table grows. A Place filled by Admit holds one waiting
 * count on its address until Release calls Unwait. An entry stays while it holds a wait, a ban, a
 * recent failure or a recent log line; Idle checks this and Prune drops the rest.
 */
#include "server/address_guard.h"

#include <algorithm>
#include <utility>

namespace qftp {

void AddressGuard::Place::Release() {
  if (guard_) guard_->Unwait(address_);
  guard_ = nullptr;
  address_.clear();
}

AddressGuard::Admission AddressGuard::Admit(const std::string& address, Clock::time_point now,
                                            Place& place) {
  // Releasing first means a reused Place never counts twice: its old address loses its wait before
  // the new one is counted.
  place.Release();
  Entry* entry = Find(address, now);
  if (!entry) return Admission::kAdmitted;  // untracked: the table is full of busy addresses
  if (entry->bannedUntil > now) return Admission::kBanned;
  // The check comes before the increment: with maxConnsPerIP 3 and three connections waiting, a
  // fourth gets kTooMany.
  if (limits_.maxConnsPerIP > 0 && entry->waiting >= limits_.maxConnsPerIP) {
    return Admission::kTooMany;
  }
  ++entry->waiting;
  place.guard_ = this;
  place.address_ = address;
  return Admission::kAdmitted;
}

bool AddressGuard::Banned(const std::string& address, Clock::time_point now) const {
  auto it = entries_.find(address);
  return it != entries_.end() && it->second.bannedUntil > now;
}

AddressGuard::Failure AddressGuard::Failed(const std::string& address, Clock::time_point now) {
  Failure failure;
  Entry* entry = Find(address, now);
  if (!entry) {
    failure.logLine = true;
    return failure;
  }
  if (limits_.banAfter > 0 && limits_.banMinutes > 0) {
    auto& times = entry->failures;
    times.push_back(now);
    while (!times.empty() && now - times.front() >= kFailureWindow) times.pop_front();
    // Only failures inside kFailureWindow stay in the deque. With banAfter 5, the fifth failure
    // within ten minutes starts a ban of banMinutes.
    if (static_cast<long>(times.size()) >= limits_.banAfter) {
      // After a ban, the next one needs banAfter new failures.
      times.clear();
      entry->bannedUntil = now + std::chrono::minutes(limits_.banMinutes);
      failure.banStarted = true;
    }
  }
  // The first failure of an entry always logs. For failures at 0 s, 0.2 s, 0.5 s and 1.1 s, the
  // first logs with leftOut 0, the next two only count, and the last logs with leftOut 2.
  if (!entry->logged || now - entry->lastLogged >= kFailureLogInterval) {
    failure.logLine = true;
    failure.leftOut = std::exchange(entry->leftOut, 0);
    entry->lastLogged = now;
    entry->logged = true;
  } else {
    ++entry->leftOut;
  }
  return failure;
}

AddressGuard::Entry* AddressGuard::Find(const std::string& address, Clock::time_point now) {
  auto it = entries_.find(address);
  if (it != entries_.end()) return &it->second;
  // Pruned when the table has doubled since the last time, and when it is full at most once a
  // second: either way the cost per address stays constant.
  const bool full = entries_.size() >= kMaxTracked;
  if (entries_.size() >= pruneAt_ || (full && now - lastPrune_ >= std::chrono::seconds(1))) {
    Prune(now);
  }
  // Still full after pruning, so the address goes untracked.
  if (entries_.size() >= kMaxTracked) return nullptr;
  return &entries_[address];
}

bool AddressGuard::Idle(const Entry& entry, Clock::time_point now) const {
  return entry.waiting == 0 && entry.bannedUntil <= now &&
         (entry.failures.empty() || now - entry.failures.back() >= kFailureWindow) &&
         (!entry.logged || now - entry.lastLogged >= kFailureLogInterval);
}

void AddressGuard::Prune(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) { return Idle(item.second, now); });
  // For example, 3000 entries left means the next prune comes at 6000; 100 left gives 1024.
  pruneAt_ = std::max(kFirstPrune, entries_.size() * 2);
  lastPrune_ = now;
}

void AddressGuard::Unwait(const std::string& address) {
  auto it = entries_.find(address);
  // An entry with a wait is never Idle, so it cannot be pruned before this decrement.
  if (it != entries_.end() && it->second.waiting > 0) --it->second.waiting;
}

}  // namespace qftp
