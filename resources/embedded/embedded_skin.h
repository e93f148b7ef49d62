#pragma once

#include <cstdint>
#include <span>

namespace vlm {

// The skin package built into the program: a zip archive of "resources/...".
std::span<const uint8_t> EmbeddedSkinPackage();

}  // namespace vlm
