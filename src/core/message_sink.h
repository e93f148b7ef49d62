#pragma once

#include <cstdint>

namespace vlm::core {

// Whatever receives the launcher's window messages: the main window in the GUI, a
// recorder in tests, a console progress bar in the headless driver.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual int64_t Send(uint32_t message, uint64_t wparam, int64_t lparam) = 0;
};

}  // namespace vlm::core
