#pragma once

#include <cstdint>

namespace vlm::base {

// Milliseconds since an arbitrary start, wrapped at 0x7FFFFFFF like the 32-bit
// tick counters the pipeline's interval checks were written for.
uint32_t TickCount();
// Milliseconds from `earlier` to `later`, across one wrap.
uint32_t TickDiff(uint32_t later, uint32_t earlier);
// The tick `ms` milliseconds before `tick`, across one wrap.
uint32_t TickBefore(uint32_t tick, uint32_t ms);

// The tick counter as something behaviour is handed, so that a test decides what "now"
// is; nothing that compares ticks should depend on how long the machine has been up.
class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual uint32_t Now() const = 0;
};
// TickCount behind the TickClock face.
const TickClock& SystemTickClock();

}  // namespace vlm::base
