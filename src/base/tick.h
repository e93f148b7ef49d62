#pragma once

#include <cstdint>

namespace vlm::base {

// Milliseconds since an arbitrary start, wrapped at 0x7FFFFFFF like the 32-bit
// tick counters the pipeline's interval checks were written for.
uint32_t TickCount();
// Milliseconds from `earlier` to `later`, across one wrap.
uint32_t TickDiff(uint32_t later, uint32_t earlier);

}  // namespace vlm::base
