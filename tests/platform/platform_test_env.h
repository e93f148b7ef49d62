#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vlm::platform::test {

// A fresh temp folder per test binary run; the runtime, autostart and font folders
// point below it, so nothing touches the real home.
const std::string& TestRoot();
std::string MakeTempDir(const std::string& name);

// Waits (bounded, only to avoid hanging) until `path` exists; reads it.
bool WaitForFile(const std::string& path, std::string& content);
// Starts the helper executable with `args`.
int64_t StartHelper(const std::vector<std::string>& args);
void KillAndReap(int64_t pid);

}  // namespace vlm::platform::test
