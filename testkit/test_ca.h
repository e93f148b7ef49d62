#pragma once

#include <string>

namespace vlm::testkit {

// A certificate authority made for one fixture, and a server certificate it signed for
// "localhost" and 127.0.0.1. Clients trust it through `caFile`; nothing is installed
// into the system store.
struct TestCa {
  std::string caFile;      // PEM, the CA certificate (what a client passes as CA bundle)
  std::string certFile;    // PEM, the server certificate
  std::string keyFile;     // PEM, the server key

  // Writes the files into `folder` with the openssl tool; false when it fails.
  bool Create(const std::string& folder);
};

}  // namespace vlm::testkit
