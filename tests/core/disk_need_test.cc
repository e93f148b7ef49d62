// What a pass writes, and the free space each volume needs for it.

#include "core/disk_need.h"

#include <gtest/gtest.h>

namespace vlm::core {
namespace {

constexpr uint64_t kMiB = 1ULL << 20;

TEST(DiskNeed, FollowsWhatThePlanFetchesMakesAndMoves) {
  const VersionMap update = {
      {"version", {"10077_2_0", 0}},  // the map's own entry writes nothing
      {"KORV", {"a", 50 * kMiB}},
      {"KORV_Data/big.assets", {"b", 300 * kMiB}},
      {"KORV_Data/unity_default_resources", {"c", 10 * kMiB}},
  };
  const VersionMap patches = {{"KORV_Data/big.assets", {"p", 20 * kMiB}}};
  const std::map<std::string, std::string> aliases = {
      {"KORV_Data/unity_default_resources", "KORV_Data/unity default resources"}};
  const uint64_t slack3 = kNeedMarginBytes + 3 * kNeedBytesPerFile;
  struct Row {
    const char* name;
    const VersionMap* patches;
    StagedBytesFn onDisk;
    bool oneVolume;
    uint64_t fetch, staging, game;
  };
  const Row rows[] = {
      // Whole files on one volume: each move replaces in place; the alias is a copy.
      {"whole files, one volume", nullptr, nullptr, true, 360 * kMiB, 370 * kMiB + slack3, 370 * kMiB + slack3},
      // Two volumes: the staging volume holds the downloads, the game's every file.
      {"whole files, two volumes", nullptr, nullptr, false, 360 * kMiB, 360 * kMiB + slack3, 370 * kMiB + slack3},
      // A patch is fetched instead of its file, and its 300 MiB output is made beside it.
      {"with a patch", &patches, nullptr, true, 80 * kMiB, 380 * kMiB + 10 * kMiB + slack3,
       390 * kMiB + slack3},
      // What an earlier run left complete is not fetched again; the patch by its own name.
      {"partly staged", &patches,
       [](const std::string& name, const FileEntry& fetched) -> uint64_t {
         return name == "KORV" || name == "KORV_Data/big.assets.patch" ? fetched.size : 0;
       },
       false, 80 * kMiB, 10 * kMiB + 300 * kMiB + slack3, 370 * kMiB + slack3},
  };
  for (const Row& row : rows) {
    const PassWrites writes = PlanWrites(update, row.patches, ".patch", aliases, row.onDisk);
    EXPECT_TRUE(writes.known) << row.name;
    EXPECT_EQ(writes.files, 3u) << row.name;
    EXPECT_EQ(writes.fetch, row.fetch) << row.name;
    const DiskNeed need = NeedOf(writes, row.oneVolume);
    EXPECT_EQ(need.staging, row.staging) << row.name;
    EXPECT_EQ(need.game, row.game) << row.name;
  }
}

TEST(DiskNeed, TwoReleasesOfDifferentSizeNeedDifferentRoom) {
  const VersionMap small = {{"KORV", {"a", 5 * kMiB}}};
  const VersionMap large = {{"KORV", {"a", 5 * kMiB}}, {"KORV_Data/x", {"b", 900 * kMiB}}};
  const uint64_t a = NeedOf(PlanWrites(small, nullptr, "", {}, nullptr), true).game;
  const uint64_t b = NeedOf(PlanWrites(large, nullptr, "", {}, nullptr), true).game;
  EXPECT_EQ(b - a, 900 * kMiB + kNeedBytesPerFile);
  // Nothing to write still leaves room for the maps and records a pass writes.
  EXPECT_EQ(NeedOf(PlanWrites({}, nullptr, "", {}, nullptr), true).game, kNeedMarginBytes);
}

}  // namespace
}  // namespace vlm::core
