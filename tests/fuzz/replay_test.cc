// Replays the inputs kept under tests/fuzz/corpus/<target>/ (seeds and every input a
// fuzzing run found a fault with) through the targets, in the normal build.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "fuzz_target.h"

namespace vlm::fuzz {
std::map<std::string, FuzzFunction>& Registry();
namespace {

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const auto& [name, function] : Registry()) names.push_back(name);
  return names;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, KeptInputsPass) {
  const auto dir = std::filesystem::path(VLM_FUZZ_CORPUS) / GetParam();
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir << " holds no inputs";
  FuzzFunction function = Registry().at(GetParam());
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(function(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vlm::fuzz
