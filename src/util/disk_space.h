#pragma once

#include <cstdint>
#include <string>

namespace vlm::util {

bool DiskSpace(const std::string& path, uint64_t& total, uint64_t& free_for_user);
// The volume's short name for messages ("C" on Windows, the mount point here).
std::string DriveLetter(const std::string& path);

}  // namespace vlm::util
