#pragma once

namespace vlm::testkit {

// A listening TCP socket on 127.0.0.1 with a port the system picks. Returns the socket
// and sets `port`, or -1.
int ListenOnLoopback(int& port);

}  // namespace vlm::testkit
