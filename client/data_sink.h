// Where the bytes of a data connection go as they arrive: a listing's decoder, or the head of a
// viewed file. A sink takes what it can hold and no more; the data channel writes what was taken
// to the temporary file and ends the transfer when a sink is full.
#pragma once

#include <cstddef>
#include <string_view>

namespace qftp {

class DataSink {
 public:
  virtual ~DataSink() = default;
  // Offered the next bytes of the stream; returns how many it takes. Fewer than offered: the sink
  // is full and the transfer is cut there.
  virtual size_t Take(std::string_view bytes) = 0;
  // The stream has ended whole (not called after a cut).
  virtual void End() {}
};

// The first `limit` bytes of a stream, as they are (View).
class HeadSink : public DataSink {
 public:
  explicit HeadSink(size_t limit = 0) : room_(limit) {}
  size_t Take(std::string_view bytes) override {
    const size_t taken = bytes.size() < room_ ? bytes.size() : room_;
    room_ -= taken;
    return taken;
  }

 private:
  size_t room_;
};

}  // namespace qftp
