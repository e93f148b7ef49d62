#pragma once

// The connection facilities of the operating-system layer (see platform.h); apart, as
// only the download engine needs them.

#include <cstdint>

namespace vlm::platform {

// Caps what the system holds of a connection's incoming data at about `bytes`. A reader
// that takes data slowly (under a speed limit) would otherwise go on reading for a long
// time what a server sent before it went away. `socket` is the system's handle.
bool LimitReceiveBuffer(intptr_t socket, int bytes);

}  // namespace vlm::platform
