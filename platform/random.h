#pragma once

#include <cstdint>

namespace qftp {

// A number drawn uniformly from 0 to bound - 1 (bound > 0) from the kernel's random source, which
// needs no descriptor, so the draw works even when the process has none left. Not predictable
// from earlier draws.
uint32_t RandomBelow(uint32_t bound);

}  // namespace qftp
