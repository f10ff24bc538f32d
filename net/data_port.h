// The program-wide counter of data ports: passive listeners of the server sessions and the
// client's data listener take their ports from it, in turn.
#pragma once

namespace qftp {

class DataPortCounter {
 public:
  // The next port: 1381 first, up to 1600, then 1380 again.
  int Next() {
    if (++value_ > kLast) value_ = kFirst;
    return value_;
  }

 private:
  static constexpr int kFirst = 1380;
  static constexpr int kLast = 1600;
  int value_ = kFirst;
};

}  // namespace qftp
