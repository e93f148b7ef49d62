// A replacement skin package ("resources.zip"): opened from memory, every entry read.

#include "fuzz_target.h"
#include "kit/skin_package.h"

VLM_FUZZ_TARGET(skin_archive) {
  auto package = vlm::kit::SkinPackage::OpenZipMemory(std::span<const uint8_t>(data, size));
  if (!package) return 0;
  std::string out;
  for (const std::string& name : package->List()) {
    (void)package->Exists(name);
    (void)package->Read(name, out);
  }
  return 0;
}
