#pragma once

namespace qftp {

// Where a session's data connection stands.
//
//   idle             nothing set up yet: a transfer connects to the client's port 20
//   port given       PORT or EPRT named the client's address: transfers connect to it
//   passive offered  PASV or EPSV opened a listener: transfers use what connects to it
//   connecting       a transfer command waits for its active connection to be made
//   transferring     a transfer runs (in passive mode from its command on, the connection
//                    perhaps still to come)
//
// A transfer that ends goes back to the mode it ran in (port given, or passive offered), so the
// next transfer uses the same mode, as clients expect.
class DataState {
 public:
  enum class Phase { kIdle, kPortGiven, kPassiveOffered, kConnecting, kTransferring };
  enum class Transfer { kNone, kRetr, kStor, kList };  // kList: LIST, NLST and MLSD

  Phase Current() const { return phase_; }
  Transfer Running() const { return transfer_; }
  bool Passive() const { return passive_; }
  // A transfer runs (ABOR and STAT see it).
  bool Busy() const { return phase_ == Phase::kTransferring; }
  // A transfer runs or waits for its connection: no other may start, the address may not change.
  bool TransferPending() const { return transfer_ != Transfer::kNone; }

  void PortGiven() { Enter(Phase::kPortGiven, false); }
  void PassiveOffered() { Enter(Phase::kPassiveOffered, true); }
  void Connecting(Transfer transfer) {
    phase_ = Phase::kConnecting;
    transfer_ = transfer;
  }
  void Transferring(Transfer transfer) {
    phase_ = Phase::kTransferring;
    transfer_ = transfer;
  }
  void Transferring() { phase_ = Phase::kTransferring; }
  // The transfer ended, or never got its connection.
  void Ended() {
    transfer_ = Transfer::kNone;
    if (phase_ == Phase::kConnecting || phase_ == Phase::kTransferring) {
      phase_ = passive_ ? Phase::kPassiveOffered : Phase::kPortGiven;
    }
  }

 private:
  void Enter(Phase phase, bool passive) {
    phase_ = phase;
    passive_ = passive;
    transfer_ = Transfer::kNone;
  }

  Phase phase_ = Phase::kIdle;
  Transfer transfer_ = Transfer::kNone;
  bool passive_ = false;
};

}  // namespace qftp
