// What the server remembers of each client address, so that one host can neither guess passwords
// at speed nor keep everyone else out:
//  - failed logins: after `banAfter` of them within kFailureWindow the address is refused at
//    connect for `banMinutes`;
//  - connections that have not logged in yet: at most `maxConnsPerIP` per address;
//  - "Login failed" log lines: at most one per address per kFailureLogInterval, the next one
//    telling how many were left out.
// A limit of 0 is off. Pure bookkeeping: the caller gives the time, nothing here touches a socket.
//
// SECURITY: the table is bounded. Entries that hold nothing any more are dropped as it grows;
// when kMaxTracked addresses are all busy, a new address goes untracked (admitted, never banned)
// rather than refused, so that a crowd of addresses cannot lock everybody out.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace qftp {

class AddressGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    long banAfter = 5;
    long banMinutes = 10;
    long maxConnsPerIP = 3;
  };
  static constexpr std::chrono::minutes kFailureWindow{10};
  static constexpr std::chrono::seconds kFailureLogInterval{1};
  static constexpr size_t kMaxTracked = 65536;

  AddressGuard() = default;
  AddressGuard(const AddressGuard&) = delete;
  AddressGuard& operator=(const AddressGuard&) = delete;

  void SetLimits(const Limits& limits) { limits_ = limits; }
  const Limits& GetLimits() const { return limits_; }

  // A connection not logged in yet, counted against its address until it logs in (Release) or
  // ends (destroyed).
  class Place {
   public:
    Place() = default;
    ~Place() { Release(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    void Release();

   private:
    friend class AddressGuard;
    AddressGuard* guard_ = nullptr;
    std::string address_;
  };

  enum class Admission { kAdmitted, kBanned, kTooMany };
  // A new connection from `address`. When admitted, `place` counts it.
  Admission Admit(const std::string& address, Clock::time_point now, Place& place);
  bool Banned(const std::string& address, Clock::time_point now) const;

  struct Failure {
    bool banStarted = false;  // this failure began a ban: log it, once
    bool logLine = false;     // a "Login failed" line is due now
    long leftOut = 0;         // failed-login lines left out since the last one written
  };
  // A failed login from `address` (counted at the password, so hanging up early counts too).
  Failure Failed(const std::string& address, Clock::time_point now);

  size_t Tracked() const { return entries_.size(); }

 private:
  struct Entry {
    long waiting = 0;  // connections not logged in yet
    std::deque<Clock::time_point> failures;
    Clock::time_point bannedUntil{};
    Clock::time_point lastLogged{};
    bool logged = false;
    long leftOut = 0;
  };
  // The entry of `address`, made when missing and there is room; nullptr when there is none.
  Entry* Find(const std::string& address, Clock::time_point now);
  bool Idle(const Entry& entry, Clock::time_point now) const;
  void Prune(Clock::time_point now);
  void Unwait(const std::string& address);

  static constexpr size_t kFirstPrune = 1024;

  Limits limits_;
  std::unordered_map<std::string, Entry> entries_;
  size_t pruneAt_ = kFirstPrune;
  Clock::time_point lastPrune_{};
};

}  // namespace qftp
