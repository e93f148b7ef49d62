/*
 * Reads the steady clock in milliseconds reduced modulo 0x7FFFFFFF, subtracts ticks across one
 * wrap, and offers these ticks through a TickClock so a caller can be handed another clock.
 */
#include "base/tick.h"

#include <chrono>

namespace vlm::base {

constexpr uint32_t kTickModulus = 0x7FFFFFFF;

uint32_t TickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms) % kTickModulus);
}

uint32_t TickDiff(uint32_t later, uint32_t earlier) {
  // Across a wrap the distance runs up to the modulus and on from zero: later 5, earlier
  // 0x7FFFFFFA gives 5 + 5 = 10.
  return later >= earlier ? later - earlier : kTickModulus - earlier + later;
}

uint32_t TickBefore(uint32_t tick, uint32_t ms) {
  ms %= kTickModulus;
  return tick >= ms ? tick - ms : kTickModulus - (ms - tick);
}

namespace {
class SystemClock final : public TickClock {
 public:
  uint32_t Now() const override { return TickCount(); }
};
}  // namespace

const TickClock& SystemTickClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace vlm::base
