// libFuzzer target for everything a patch file can reach: the container reader and both
// appliers against a fixed old file. The first input byte picks the mode: even = the
// input is a whole container (exercises the zlib layer and the size prefix), odd = the
// input is a body, wrapped in a valid container here so mutations reach the triples.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "patch/patch_applier.h"
#include "patch/patch_file.h"

namespace {

std::string g_dir;

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = (std::filesystem::temp_directory_path() /
           ("vlm_patch_fuzz_" + std::to_string(uint64_t(std::rand()) ^ uint64_t(time(nullptr)))))
              .string();
  std::filesystem::create_directories(g_dir);
  std::vector<uint8_t> old(3000);
  for (size_t i = 0; i < old.size(); ++i) old[i] = uint8_t(i * 7 + (i >> 5));
  WriteFile(g_dir + "/old", old.data(), old.size());
  // The in-memory applier talks on standard output.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool as_body = data[0] & 1;
  ++data;
  --size;

  std::vector<uint8_t> container;
  if (as_body) {
    uLongf len = compressBound(uLong(size));
    container.resize(8 + len);
    if (compress2(container.data() + 8, &len, data, uLong(size), 1) != Z_OK) return 0;
    container.resize(8 + len);
    for (int i = 0; i < 4; ++i) {
      container[i] = uint8_t(size >> (8 * i));
      container[4 + i] = uint8_t(len >> (8 * i));
    }
  } else {
    container.assign(data, data + size);
    vlm::PatchBody body;
    vlm::DecodePatchContainer(container.data(), container.size(), body);
  }

  const std::string patch = g_dir + "/p", out = g_dir + "/new";
  WriteFile(patch, container.data(), container.size());
  for (size_t chunk : {size_t(61), size_t(4096)}) {
    vlm::PatchApplyOptions options;
    options.chunk_size = chunk;
    int detail = 0;
    (void)vlm::ApplyPatchStreaming(g_dir + "/old", out, patch, detail, options);
  }
  (void)vlm::ApplyPatchInMemory(g_dir + "/old", out, patch);
  return 0;
}
