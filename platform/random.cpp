#include "platform/random.h"

#include <sys/random.h>

#include <chrono>
#include <random>

namespace qftp {
namespace {

uint32_t RandomWord() {
  uint32_t word;
  if (getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) {
    return word;
  }
  // Only before the kernel's pool is ready at boot: a generator seeded from the clock.
  static std::mt19937 fallback(
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return static_cast<uint32_t>(fallback());
}

}  // namespace

uint32_t RandomBelow(uint32_t bound) {
  // Words at or above the largest multiple of `bound` are drawn again, so no value is favoured.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  uint32_t word;
  do {
    word = RandomWord();
  } while (word >= limit);
  return word % bound;
}

}  // namespace qftp
