/*
 * Tests LoadBaseConfig against save/setting.json in the fixture's temporary folder. A missing,
 * unparsable or non-object file leaves the defaults, every known key is read, and each key has its
 * own type rule. Each case resets baseConfig before loading, so no row sees values left by an
 * earlier one.
 */
#include "context_fixture.h"

namespace vlm::core {
namespace {

using BaseConfigTest = ContextTest;

TEST_F(BaseConfigTest, MissingOrBrokenFileLeavesTheDefaults) {
  // nullptr skips the write, so the first pass runs with no setting.json at all. "{ nope" is
  // broken JSON, and the array is valid JSON but not an object.
  for (const char* text : {static_cast<const char*>(nullptr), "{ nope", "[\"GateKey\"]"}) {
    if (text) dir_.Write("save/setting.json", text);
    ctx_.baseConfig = BaseConfig{};
    ctx_.LoadBaseConfig();
    EXPECT_TRUE(ctx_.baseConfig.gateUrls.empty());
    EXPECT_EQ(ctx_.baseConfig.gateKey, "");
    EXPECT_EQ(ctx_.baseConfig.services.gateUrls, ServiceDefaults{}.gateUrls);
  }
}

TEST_F(BaseConfigTest, ReadsEveryKey) {
  // Every key gets a value that differs from its default, so a key that was not read fails its
  // check below.
  dir_.Write("save/setting.json", R"({
    "GateKey": "key-1", "GateURLs": ["https://a/", "https://b/"], "QaGate": true,
    "DisableAutoEnterGame": true, "DlcURLs": "https://cdn/", "ActivityURL": "https://act/",
    "RefreshInterval": 5, "UpdateInterval": 30, "TrackURL": "https://track/?token=x",
    "CaBundle": "save/ca.pem", "AttributionURL": "https://attr", "IpEchoURL": "https://ip/",
    "TrackToken": "00112233445566778899aabb", "AllowLoopbackHttp": true,
    "PublisherKey": "UNJ6tTjMeblAYi1jN0q1ocF5Aif55j9ulxVDtBuohPU=" })");
  ctx_.LoadBaseConfig();
  const BaseConfig& c = ctx_.baseConfig;
  EXPECT_EQ(c.gateKey, "key-1");
  EXPECT_EQ(c.gateUrls, (std::vector<std::string>{"https://a/", "https://b/"}));
  EXPECT_TRUE(c.qaGate);
  EXPECT_TRUE(c.disableAutoEnterGame);
  EXPECT_EQ(c.dlcUrls, (std::vector<std::string>{"https://cdn/"}));
  EXPECT_EQ(c.activityUrl, "https://act/");
  EXPECT_EQ(c.refreshInterval, 5);
  EXPECT_EQ(c.updateInterval, 30);
  EXPECT_EQ(c.trackUrl, "https://track/?token=x");
  EXPECT_EQ(c.caBundle, "save/ca.pem");
  EXPECT_EQ(c.services.attributionUrl, "https://attr");
  EXPECT_EQ(c.services.ipEchoUrl, "https://ip/");
  EXPECT_EQ(c.services.trackToken, "00112233445566778899aabb");
  EXPECT_EQ(c.services.gateUrls, ServiceDefaults{}.gateUrls);  // GateURLs has its own field
  EXPECT_TRUE(c.allowLoopbackHttp);
  EXPECT_EQ(c.publisherKey, "UNJ6tTjMeblAYi1jN0q1ocF5Aif55j9ulxVDtBuohPU=");
}

TEST_F(BaseConfigTest, ListAndValueRules) {
  struct Row {
    const char* text;
    std::vector<std::string> gateUrls;
    bool qaGate;
    int32_t refreshInterval;
    std::string attributionUrl;
  };
  // Rows with no usable AttributionURL expect the built-in value, taken from a fresh
  // ServiceDefaults.
  const std::string builtIn = ServiceDefaults{}.attributionUrl;
  // A single string counts as a one-item list. QaGate accepts the numbers 1 and 0 but not text.
  // RefreshInterval accepts only a JSON integer that fits int32, so "5" and 2147483648 both leave
  // 0.
  const Row rows[] = {
      {R"({"GateURLs": "x"})", {"x"}, false, 0, builtIn},
      {R"({"GateURLs": ["a", "b"]})", {"a", "b"}, false, 0, builtIn},
      // Items without text and empty ones make no address.
      {R"({"GateURLs": ["a", null, {}, [], "", 7]})", {"a", "7"}, false, 0, builtIn},
      {R"({"GateURLs": null, "QaGate": null, "RefreshInterval": null})", {}, false, 0, builtIn},
      {R"({"GateURLs": {"a": 1}})", {}, false, 0, builtIn},
      {R"({"QaGate": 1})", {}, true, 0, builtIn},
      {R"({"QaGate": 0})", {}, false, 0, builtIn},
      {R"({"QaGate": "true"})", {}, false, 0, builtIn},  // text is not guessed at
      {R"({"RefreshInterval": "5"})", {}, false, 0, builtIn},
      {R"({"RefreshInterval": 2147483648})", {}, false, 0, builtIn},
      {R"({"RefreshInterval": -3})", {}, false, -3, builtIn},  // range is checked by the user
      {R"({"AttributionURL": ""})", {}, false, 0, builtIn},
      {R"({"AttributionURL": 5})", {}, false, 0, builtIn},
  };
  for (const Row& row : rows) {
    ctx_.baseConfig = BaseConfig{};
    dir_.Write("save/setting.json", row.text);
    ctx_.LoadBaseConfig();
    EXPECT_EQ(ctx_.baseConfig.gateUrls, row.gateUrls) << row.text;
    EXPECT_EQ(ctx_.baseConfig.qaGate, row.qaGate) << row.text;
    EXPECT_EQ(ctx_.baseConfig.refreshInterval, row.refreshInterval) << row.text;
    EXPECT_EQ(ctx_.baseConfig.services.attributionUrl, row.attributionUrl) << row.text;
  }
}

TEST_F(BaseConfigTest, MaxTransfersInRangeOnly) {
  // A value is kept only if it is an integer from 1 to 32; 0, 33, -4, text and 2.5 all leave the
  // default 5.
  const std::pair<const char*, int32_t> rows[] = {
      {"{}", 5},
      {R"({"MaxTransfers": 1})", 1},
      {R"({"MaxTransfers": 12})", 12},
      {R"({"MaxTransfers": 32})", 32},
      {R"({"MaxTransfers": 33})", 5},
      {R"({"MaxTransfers": 0})", 5},
      {R"({"MaxTransfers": -4})", 5},
      {R"({"MaxTransfers": "8"})", 5},
      {R"({"MaxTransfers": 2.5})", 5},
  };
  for (const auto& [text, expected] : rows) {
    ctx_.baseConfig = BaseConfig{};
    dir_.Write("save/setting.json", text);
    ctx_.LoadBaseConfig();
    // The text is streamed on failure so the failing row can be told apart.
    EXPECT_EQ(ctx_.baseConfig.maxTransfers, expected) << text;
  }
}

}  // namespace
}  // namespace vlm::core
