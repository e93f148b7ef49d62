#pragma once

#include <memory>

#include "platform/platform.h"

namespace vlm::app {

// Takes the per-user instance lock. When another launcher holds it, brings that one's
// main window forward (telling a hidden one to show itself) and returns nullptr.
std::unique_ptr<platform::InstanceLock> AcquireSingleInstance();

}  // namespace vlm::app
