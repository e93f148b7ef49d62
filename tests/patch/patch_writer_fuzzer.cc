// libFuzzer target for the diff writer: any old/new pair must give a patch that the
// in-memory applier turns back into exactly the new bytes. The first two input bytes say
// where the old part ends; the rest is old then new.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "patch/patch_applier.h"
#include "patch/patch_writer.h"

namespace {

std::string g_dir;

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) std::abort();
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = (std::filesystem::temp_directory_path() /
           ("vlm_writer_fuzz_" + std::to_string(uint64_t(time(nullptr)))))
              .string();
  std::filesystem::create_directories(g_dir);
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t split = std::min<size_t>(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
  const std::span<const uint8_t> old_data(data + 2, split);
  const std::span<const uint8_t> new_data(data + 2 + split, size - 2 - split);
  std::vector<uint8_t> container;
  vlm::MakePatchOptions options;
  options.threads = 1;
  options.compression_level = 1;
  if (!vlm::MakePatch(old_data, new_data, container, options)) std::abort();
  WriteFile(g_dir + "/old", old_data.data(), old_data.size());
  WriteFile(g_dir + "/p", container.data(), container.size());
  if (vlm::ApplyPatchInMemory(g_dir + "/old", g_dir + "/new", g_dir + "/p").code != 0) std::abort();
  const std::vector<uint8_t> rebuilt = ReadFile(g_dir + "/new");
  if (rebuilt.size() != new_data.size() ||
      !std::equal(rebuilt.begin(), rebuilt.end(), new_data.begin())) {
    std::abort();
  }
  return 0;
}
