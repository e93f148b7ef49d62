/*
 * Forwards disk-space and volume-name queries to the platform layer unchanged.
 */
#include "util/disk_space.h"

#include "platform/platform.h"

namespace vlm::util {

bool DiskSpace(const std::string& path, uint64_t& total, uint64_t& free_for_user) {
  return platform::DiskSpace(path, total, free_for_user);
}

std::string DriveLetter(const std::string& path) { return platform::VolumeName(path); }

}  // namespace vlm::util
