// The pipeline's pure rules and single states, in-process: request paths, gate answers,
// error texts, result routing, taking over pre-downloaded files, and applying a game
// update from real files and real patches.

#include <json/json.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "patch/patch_writer.h"
#include "pipeline/apply_update_state.h"
#include "pipeline/download_files_state.h"
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#include "pipeline/routing.h"
#include "pipeline/show_error.h"
#include "pipeline/update_paths.h"
#include "support/temp_dir.h"
#include "util/file_util.h"

namespace vlm::pipeline {
namespace {

using core::LauncherContext;

// Every digest in this file comes from this one helper, so slot entries, resume records and the
// apply's checks all compare the same form of md5.
std::string Md5(const std::string& data) { return util::Md5OfString(data); }

// ---- Request paths and device identifier ---------------------------------------------

TEST(GatePathTest, BuildsTheQueryFromKeyVersionAndDevice) {
  // The context is one process-wide instance; this test writes its gate key, QA flag and installed
  // version, and puts them back at the end so later tests see defaults.
  auto& ctx = LauncherContext::Instance();
  // Each row gives a gate key, an installed version and the QA flag, and the exact path expected;
  // an empty key falls back to a fixed prefix with the installed version appended, and spaces
  // inside a key are removed, not only trimmed.
  struct Case {
    std::string gateKey, installed;
    bool qa;
    std::string expected;
  } cases[] = {
      {"", "", false, "get/urls?key=OWH77DWVXV_&udid=" + DeviceId()},
      {"", "10077_3_2", false, "get/urls?key=OWH77DWVXV_10077_3_2&udid=" + DeviceId()},
      {" AB C ", "10077_3_2", false, "get/urls?key=ABC&udid=" + DeviceId()},
      {"KEY", "", true, "get/urls?key=KEY&udid=" + DeviceId() + "&is_qa=true"},
      // Query characters in a key are sent encoded, never as separators.
      {"a&b", "", false, "get/urls?key=a%26b&udid=" + DeviceId()},
  };
  // GatePath reads the context rather than taking arguments, so each row's values must be stored
  // before the call.
  for (const Case& c : cases) {
    ctx.baseConfig.gateKey = c.gateKey;
    ctx.baseConfig.qaGate = c.qa;
    ctx.localGameVersion = c.installed;
    EXPECT_EQ(GatePath(), c.expected) << "key \"" << c.gateKey << "\"";
  }
  // With the default configuration restored, the pre-download path uses its default channel.
  ctx.baseConfig = core::BaseConfig{};
  ctx.localGameVersion.clear();
  EXPECT_EQ(PreDownloadPath(), "pre_download?channel=JAPAN&udid=" + DeviceId());
  // The device id goes into the queries above without encoding, so it must hold no whitespace.
  EXPECT_EQ(DeviceId().find_first_of(" \t\r\n"), std::string::npos);
}

// The id is the name, then the processor sum, then the adapter folds; with three adapters only the
// first two count, packed with the smaller fold in the high half.
TEST(DeviceIdTest, ComposesNameProcessorAndAdapters) {
  // Leaf 0 of a GenuineIntel processor: EAX 0x16, "Genu", "ntel", "ineI".
  const std::string cpu = "00000016756e65476c65746e49656e69000906ea";
  // Halves of 0x16, 0x756e6547, 0x6c65746e, 0x49656e69 summed as 32-bit values.
  const uint32_t sum = 0x16 + 0x756e + 0x6547 + 0x6c65 + 0x746e + 0x4965 + 0x6e69;
  // 00:1a:2b:3c:4d:5e folds to 0x00 + 0x1a00 + 0x2b + 0x3c00 + 0x4d + 0x5e00 (mod 2^16).
  const uint32_t foldA = (0x00 + 0x1a00 + 0x2b + 0x3c00 + 0x4d + 0x5e00) & 0xFFFF;
  // The listed halves sum to 160620, and the last eight hex digits of the processor string never
  // enter it; foldA is 46200 and foldB 62723, so the three-adapter row expects "box160620"
  // followed by (46200 << 16) | 62723 = 3027825923.
  const uint32_t foldB = (0xff + 0xee00 + 0x01 + 0x0200 + 0x03 + 0x0400) & 0xFFFF;
  struct Case {
    std::vector<std::string> macs;
    std::string expected;
  } cases[] = {
      {{}, "box" + std::to_string(sum)},
      {{"00:1a:2b:3c:4d:5e"}, "box" + std::to_string(sum) + std::to_string(foldA)},
      {{"ff:ee:01:02:03:04", "00:1a:2b:3c:4d:5e", "11:11:11:11:11:11"},
       "box" + std::to_string(sum) +
           std::to_string((std::min(foldA, foldB) << 16) | std::max(foldA, foldB))},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeDeviceId("box", cpu, c.macs), c.expected);
  // A 300-character name is cut so the whole id is 259 characters.
  EXPECT_EQ(ComposeDeviceId(std::string(300, 'n'), "", {}).size(), 259u);
}

// ---- Gate answers ----------------------------------------------------------------------

Json::Value ParseOrDie(const std::string& text) {
  // EXPECT rather than ASSERT: a bad document records a failure and returns a null value, so the
  // calling test still runs its remaining rows.
  Json::Value value;
  EXPECT_TRUE(util::ParseJson(text, value)) << text;
  return value;
}

// The rows show the search order: keys are visited in sorted order, arrays are searched at any
// depth but plain objects are not entered, and a null value is skipped as if absent.
TEST(GateDocumentTest, FindsKeysInKeyOrderThroughArrays) {
  struct Case {
    const char* document;
    const char* key;
    const char* expected;  // compact text of the hit, or nullptr for none
  } cases[] = {
      {R"({"DlcAddr": "a"})", "DlcAddr", R"("a")"},
      {R"({"DlcAddr": null})", "DlcAddr", nullptr},
      // An array member that sorts before the key is searched first.
      {R"({"A": [{"DlcAddr": "inner"}], "DlcAddr": "outer"})", "DlcAddr", R"("inner")"},
      {R"({"DlcAddr": "outer", "Z": [{"DlcAddr": "inner"}]})", "DlcAddr", R"("outer")"},
      {R"({"A": [1, {"B": [{"DlcAddr": 7}]}]})", "DlcAddr", "7"},
      {R"({"A": {"DlcAddr": "in an object"}})", "DlcAddr", nullptr},
      {R"({"A": [{"DlcAddr": null}], "DlcAddr": "later"})", "DlcAddr", R"("later")"},
  };
  for (const Case& c : cases) {
    const Json::Value doc = ParseOrDie(c.document);
    // The hit points into doc, which lives for the whole loop body, so it can be read after the
    // call.
    const Json::Value* hit = FindGateKey(doc, c.key);
    if (!c.expected) {
      EXPECT_EQ(hit, nullptr) << c.document;
      continue;
    }
    ASSERT_NE(hit, nullptr) << c.document;
    EXPECT_EQ(util::CompactJson(*hit), c.expected) << c.document;
  }
}

// Arrays keep their strings and numbers as text and drop objects and nested arrays; a bare string
// becomes a one-element list and an object gives an empty list.
TEST(GateDocumentTest, ServerListsAndScalarTexts) {
  using List = std::vector<std::string>;
  EXPECT_EQ(GateStringList(ParseOrDie(R"(["a", "b"])")), (List{"a", "b"}));
  EXPECT_EQ(GateStringList(ParseOrDie(R"("a")")), (List{"a"}));
  EXPECT_EQ(GateStringList(ParseOrDie(R"(["a", {"x": 1}, [2], 3])")), (List{"a", "3"}));
  EXPECT_EQ(GateStringList(ParseOrDie(R"({"x": 1})")), List{});
  // "ForceUpdateLauncher": false is set because its text is not empty; "" is not.
  EXPECT_EQ(ScalarText(ParseOrDie("false")), "false");
  EXPECT_EQ(ScalarText(ParseOrDie(R"("")")), "");
  EXPECT_EQ(ScalarText(ParseOrDie("2")), "2");
  // A non-scalar gives empty text, the same as an empty string, so it counts as not set.
  EXPECT_EQ(ScalarText(ParseOrDie("[1]")), "");
}

// ---- Error text -------------------------------------------------------------------------

class PlainState : public core::State {
 public:
  // A state that only records what routing delivers to it; its type id is fixed at construction
  // and its pass defaults to the game pass.
  explicit PlainState(int type = 0, int pass = kGamePass) : core::State(pass), type_(type) {}
  int TypeId() const override { return type_; }
  void Enter(core::State*) override {}
  void Update() override {}
  void Exit(core::State*) override {}
  void OnMemoryDone(int code, std::string url, const char* data, int size,
                    std::string message) override {
    // The body is copied with its size, so data need not end in a null byte; each call becomes one
    // "code url body" line.
    memory.push_back(std::to_string(code) + " " + url + " " + std::string(data, size));
  }
  void OnFileDone(int code, std::string path, std::string message) override {
    // Only the path is kept, enough to tell which file was delivered.
    files.push_back(path);
  }
  std::vector<std::string> memory, files;

 private:
  int type_;
};

// A nonzero code comes first on its own line; a non-empty detail is added in parentheses exactly
// as given, leading and trailing spaces included; code 0 leaves only the message.
TEST(ShowErrorTest, ComposesCodeTextAndDetail) {
  struct Case {
    int code;
    const char* message;
    const char* detail;
    const char* expected;
  } cases[] = {
      {-2, "Request Failed:404", "https://cdn/version_map.txt/",
       "-2\nRequest Failed:404(https://cdn/version_map.txt/)"},
      {0, "Invalid DlcAddr", "", "Invalid DlcAddr"},
      {0, "Apply Failed", " a(-1) ", "Apply Failed( a(-1) )"},
      {7, "", "", "7\n"},
  };
  for (const Case& c : cases) {
    // A new state for each row, so no error field carries over between rows.
    PlainState state;
    state.errorCode = c.code;
    state.errorMessage = c.message;
    state.errorDetail = c.detail;
    EXPECT_EQ(ComposeErrorText(state), c.expected);
  }
}

// ---- Routing -----------------------------------------------------------------------------

TEST(RoutingTest, DeliversOnlyToTheStateThatAsked) {
  auto& ctx = LauncherContext::Instance();
  // The raw pointer outlives the hand-over because the context keeps the state alive until the
  // next ChangeState replaces it.
  auto* current = new PlainState(core::State::kRequestRemote);
  ctx.ChangeState(std::unique_ptr<core::State>(current));
  const char body[] = "{}";
  // Only this call matches the current state's type, so only it reaches the state.
  RouteMemoryDone(core::State::kRequestRemote, 0, "u", body, 2, "");
  RouteMemoryDone(core::State::kPrepare, 0, "late", body, 2, "");  // an earlier state's answer
  // File results for a state type that is not current are dropped, just as memory results are.
  RouteFileDone(core::State::kDownloadFiles, 0, "f", "");
  EXPECT_EQ(current->memory, std::vector<std::string>{"0 u {}"});
  EXPECT_TRUE(current->files.empty());

  // Speed samples count only while files of the current pass are being fetched.
  auto& manager = download::DownloadManager::Instance();
  // The manager is a process-wide instance too; samples left by other tests would spoil the size
  // checks.
  manager.speedSamples.clear();
  // The current state asks for remote data rather than files, so this sample is ignored.
  RouteSpeed(core::State::kRequestRemote, 1000.0);
  EXPECT_TRUE(manager.speedSamples.empty());
  ctx.ChangeState(std::make_unique<PlainState>(core::State::kDownloadFiles));
  RouteSpeed(core::State::kDownloadFiles, 1000.0);
  EXPECT_EQ(manager.speedSamples.size(), 1u);
  manager.speedSamples.clear();
  ctx.ChangeState(nullptr);
  // With no current state a late result must simply be dropped, with nothing to deliver to.
  RouteFileDone(core::State::kDownloadFiles, 0, "f", "");  // nothing current: dropped

  // The pre-download set ignores ids.
  auto* pre = new PlainState(core::State::kPreDownload);
  // The pre-download has its own slot beside the current state, so it can receive results while a
  // pass state is current.
  ctx.ChangePreDownload(std::unique_ptr<core::State>(pre));
  // 1234 matches no state type, yet the file still reaches the pre-download.
  PreDownloadFileDone(1234, 0, "p", "");
  EXPECT_EQ(pre->files, std::vector<std::string>{"p"});
  // Cleared so no later test finds a pre-download running.
  ctx.ChangePreDownload(nullptr);
}

// ---- The pre-download beside a pass -------------------------------------------------------

// A start posted by the background check may run after the user started a pass; the
// pre-download would then take the engine's server lists and cancel the pass's transfers.
TEST(PreDownloadOwnerTest, StartsOnlyWhileNoPassRuns) {
  auto& ctx = LauncherContext::Instance();
  // The context builds its states through this factory; this test needs only the prepare and
  // pre-download states.
  struct Factory : core::StateFactory {
    std::unique_ptr<core::State> MakePrepare(int pass) override {
      return std::make_unique<PlainState>(core::State::kPrepare, pass);
    }
    std::unique_ptr<core::State> MakePreDownload() override {
      return std::make_unique<PlainState>(core::State::kPreDownload);
    }
  } factory;
  // Records each transition line the context reports, to check the order of the last scene.
  struct Trace : core::StateObserver {
    void OnTransition(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
  } trace;
  base::MessageLoop worker;
  // StartPreDownload posts its work to the worker thread, so a loop must be registered and drained
  // with RunUntilIdle before the result can be seen.
  base::ThreadRegistry::Register(base::kWorkerThread, &worker);
  ctx.SetStateFactory(&factory);
  ctx.SetStateObserver(&trace);

  // The rows show that a pre-download starts only with no current state, the enter-game state or
  // the exception state; every state of a running pass refuses it.
  struct Case {
    int current;  // type of the current state, 0 for none
    bool starts;
  } cases[] = {
      {0, true},
      {core::State::kPrepare, false},
      {core::State::kRequestRemote, false},
      {core::State::kCheckVersion, false},
      {core::State::kRequestPatch, false},
      {core::State::kDownloadFiles, false},
      {core::State::kApplyUpdate, false},
      {core::State::kEnterGame, true},
      {core::State::kException, true},
  };
  for (const Case& c : cases) {
    ctx.ChangeState(c.current ? std::make_unique<PlainState>(c.current) : nullptr);
    ctx.StartPreDownload();
    worker.RunUntilIdle();
    EXPECT_EQ(ctx.PreDownload() != nullptr, c.starts) << core::State::TypeName(c.current);
    // Cleared after each row so the next check sees only that row's start.
    ctx.ChangePreDownload(nullptr);
  }

  // The user presses UPDATE while the background check's start is still on its way.
  ctx.ChangeState(std::make_unique<PlainState>(core::State::kEnterGame));
  // Called before the pre-download start is posted; the trace below shows the pass change takes
  // effect first, so the start then finds PrepareState running and refuses.
  ctx.RestartGameUpdate(false, true);
  ctx.StartPreDownload();
  // Cleared here so the trace holds only what running the posted work produces.
  trace.lines.clear();
  worker.RunUntilIdle();
  EXPECT_EQ(ctx.CurrentState()->TypeId(), core::State::kPrepare);
  EXPECT_EQ(ctx.PreDownload(), nullptr);
  EXPECT_EQ(trace.lines,
            (std::vector<std::string>{"state EnterGameState(game) -> PrepareState(game)",
                                      "pre-download refused while PrepareState(game) runs"}));

  // Undone in this order so no later test reaches this factory, trace or loop after they leave
  // scope; the loop is unregistered before it is destroyed.
  ctx.ChangeState(nullptr);
  ctx.SetStateObserver(nullptr);
  ctx.SetStateFactory(nullptr);
  base::ThreadRegistry::Unregister(base::kWorkerThread);
}

// ---- Taking over pre-downloaded files ----------------------------------------------------

class PredownloadTakeover : public ::testing::Test {
 protected:
  void SetUp() override {
    // The md5 check of pre-downloaded files is off unless a row turns it on; TearDown resets it
    // because the setting lives on the shared context.
    LauncherContext::Instance().runtime.preDlcCheck = false;
    pre = dir.path() + "/pre";
    upd = dir.path() + "/update";
  }
  void TearDown() override { LauncherContext::Instance().runtime.preDlcCheck = false; }
  std::string Record(const std::string& md5) {
    // A resume record naming md5, with one fixed range entry; the table only cares which md5 a
    // record names.
    return download::DownloadManager::FormatResumeRecord(md5, {{0, 10, 99}});
  }
  test::TempDir dir;
  std::string pre, upd;
};

// Taken together the rows show a complete file is taken when the update folder has nothing, a
// partial of the same md5 or a record of another md5; a finished file already there, or a partial
// there beside a partial source, is kept.
TEST_F(PredownloadTakeover, TableOfFolderStates) {
  const std::string content = "the new file";
  const std::string md5 = Md5(content);
  struct Case {
    const char* what;
    bool src, srcPartial, dst, dstRecordSame, dstRecordOther, check;
    bool expected;
    const char* dstAfter;  // content of dst afterwards
    bool recordAfter;      // dst.cfg exists afterwards
  } cases[] = {
      {"no pre-downloaded file", false, false, false, false, false, false, false, "", false},
      {"complete, nothing in update", true, false, false, false, false, false, true,
       "the new file", false},
      {"partial, nothing in update", true, true, false, false, false, false, false,
       "the new file", true},
      {"complete, update holds a partial of it", true, false, true, true, false, false, true,
       "the new file", false},
      {"partial, update holds a partial of it", true, true, true, true, false, false, false,
       "old partial", true},
      {"complete, update holds another version", true, false, true, false, true, false, true,
       "the new file", false},
      {"update holds a finished file", true, false, true, false, false, false, false,
       "old partial", false},
      {"complete but checked and wrong", true, false, false, false, false, true, false,
       "the new file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both folders are wiped each row so no row sees another's files.
    util::DeleteTree(pre);
    util::DeleteTree(upd);
    util::MakeDirs(pre + "/d");
    util::MakeDirs(upd);
    const std::string name = "d/file.bin";
    // In the last row the caller asks for a different md5 while the check is on, so the file's
    // real md5 no longer matches.
    const bool wrong = c.check;
    if (c.src) util::WriteStringToFile(pre + "/" + name, content);
    if (c.srcPartial) util::WriteStringToFile(pre + "/" + name + ".cfg", Record(md5));
    if (c.dst) {
      util::MakeDirs(upd + "/d");
      util::WriteStringToFile(upd + "/" + name, "old partial");
    }
    if (c.dstRecordSame) util::WriteStringToFile(upd + "/" + name + ".cfg", Record(md5));
    if (c.dstRecordOther) util::WriteStringToFile(upd + "/" + name + ".cfg", Record(Md5("x")));
    LauncherContext::Instance().runtime.preDlcCheck = c.check;
    EXPECT_EQ(TakeFromPredownload(pre, upd, name, wrong ? Md5("other") : md5), c.expected);
    std::string after;
    // after starts empty, so a missing file reads as "", as the first row expects.
    util::ReadFileToString(upd + "/" + name, after);
    EXPECT_EQ(after, c.dstAfter);
    EXPECT_EQ(util::FileExists(upd + "/" + name + ".cfg"), c.recordAfter);
  }
}

// ---- Apply list -------------------------------------------------------------------------

TEST(ApplyListTest, ReadsOnlyTheExpectedShapeAndSkipsEmptyWrites) {
  test::TempDir dir;
  const std::string path = dir.Path("apply_list.txt");
  // The version first, then the names of files already applied.
  ApplyList list{"10077_2_0", {"a/b.bin", "c"}};
  ASSERT_TRUE(WriteApplyList(path, list));
  ApplyList read;
  ASSERT_TRUE(ReadApplyList(path, read));
  EXPECT_EQ(read.version, list.version);
  EXPECT_EQ(read.applied, list.applied);
  // Nothing to record leaves the file as it was.
  EXPECT_FALSE(WriteApplyList(path, ApplyList{"10077_2_0", {}}));
  EXPECT_FALSE(WriteApplyList(path, ApplyList{"", {"x"}}));
  ASSERT_TRUE(ReadApplyList(path, read));
  EXPECT_EQ(read.applied.size(), 2u);
  // Rejected in turn: a version that is not a string, a missing file list, a file list that is an
  // object, and text that is not JSON.
  for (const char* bad : {R"({"version": 1, "fileList": []})", R"({"version": "v"})",
                          R"({"version": "v", "fileList": {}})", "not json"}) {
    dir.Write("bad.txt", bad);
    EXPECT_FALSE(ReadApplyList(dir.Path("bad.txt"), read)) << bad;
  }
}

// ---- Applying a game update ----------------------------------------------------------------

class GameApply : public ::testing::Test {
 protected:
  // The context is pointed at a temporary launcher folder, whose "update" subfolder the helpers
  // below write staged files to, and a game folder inside it; the remote version matches the
  // temporary maps the tests write.
  void SetUp() override {
    auto& ctx = LauncherContext::Instance();
    ctx.launcherDir = dir.path();
    ctx.settings.gamePath = dir.Path("game");
    ctx.runtime.patchOption = 2;
    ctx.downloadRecord.firstInstall = true;
    ctx.remoteMapVersion = "10077_2_0";
    ctx.versionSlots.ClearAll();
    ctx.runtime.patchSuffixKvdiff = false;
    // Both folders must exist before the helpers write staged and installed files into them.
    util::MakeDirs(ctx.UpdateDir());
    util::MakeDirs(ctx.settings.gamePath);
    // Maps a published name to the name the client installs it under, used by the alias row of the
    // first test.
    ctx.fileNameAliases = {{"Data/published_name", "Data/client name"}};
  }
  void TearDown() override {
    // The context outlives this fixture, so its slots, patch option and folder are reset for the
    // next test.
    auto& ctx = LauncherContext::Instance();
    ctx.versionSlots.ClearAll();
    ctx.runtime.patchOption = 2;
    ctx.launcherDir.clear();
  }

  // `name` goes from `oldContent` (installed) to `newContent` through a patch.
  void AddPatched(const std::string& name, const std::string& oldContent,
                  const std::string& newContent, const std::string& installedAs = {}) {
    auto& ctx = LauncherContext::Instance();
    // The old content goes under the client's name when one is given, which is where the apply
    // must read it.
    dir.Write("game/" + (installedAs.empty() ? name : installedAs), oldContent);
    std::vector<uint8_t> container;
    ASSERT_TRUE(MakePatch(std::span(reinterpret_cast<const uint8_t*>(oldContent.data()),
                                    oldContent.size()),
                          std::span(reinterpret_cast<const uint8_t*>(newContent.data()),
                                    newContent.size()),
                          container));
    const std::string patch(container.begin(), container.end());
    dir.Write("update/" + name + ".patch", patch);
    // The update slot holds the new file's md5 and size and the patch slot the patch's, so both
    // the patch and its result can be checked.
    ctx.Slot(core::SlotPass::kGame, core::SlotKind::kUpdate)[name] = {Md5(newContent),
                                               static_cast<int64_t>(newContent.size())};
    ctx.Slot(core::SlotPass::kGame, core::SlotKind::kPatch)[name] = {Md5(patch), static_cast<int64_t>(patch.size())};
  }
  void AddWhole(const std::string& name, const std::string& content) {
    // Only an update entry and no patch entry, so the staged file is moved rather than patched.
    dir.Write("update/" + name, content);
    LauncherContext::Instance().Slot(core::SlotPass::kGame, core::SlotKind::kUpdate)[name] = {
        Md5(content), static_cast<int64_t>(content.size())};
  }
  // Runs the state the way the worker's ticks do, until it has decided.
  int RunApply(ApplyUpdateState& state) {
    // Enter runs once, then steps until status leaves 0: 1 for done, -1 for failed; the cap of
    // 1000 steps ends a state that never decides.
    state.Enter(nullptr);
    for (int i = 0; i < 1000 && state.status == 0; ++i) state.ApplyGameStep();
    return state.status;
  }
  std::string Game(const std::string& name) { return dir.Read("game/" + name); }

  test::TempDir dir;
};

TEST_F(GameApply, PatchesMovesAndPromotesTheMap) {
  AddPatched("Data/level1", std::string(5000, 'a') + "old", std::string(5000, 'a') + "new tail");
  AddPatched("Data/published_name", "alias old", "alias new", "Data/client name");
  AddWhole("Data/fresh.bin", "whole file");
  // The launcher's own program staged during the game pass must never reach the game folder.
  AddWhole(LauncherProgramName(), "never in the game folder");
  dir.Write("game/tmp_version_map.txt", R"({"list": {}, "version": "10077_2_0"})");
  // A list left from another version must not hold back this apply, and it is gone once the apply
  // succeeds.
  dir.Write("update/apply_list.txt", R"({"version": "10077_1_0", "fileList": ["stale"]})");

  ApplyUpdateState state(core::State::kGamePass);
  ASSERT_EQ(RunApply(state), 1) << state.errorMessage << state.errorDetail;
  EXPECT_EQ(Game("Data/level1"), std::string(5000, 'a') + "new tail");
  // The alias is patched from the copy under the client's name; both names end up new.
  EXPECT_EQ(Game("Data/published_name"), "alias new");
  EXPECT_EQ(Game("Data/client name"), "alias new");
  EXPECT_EQ(Game("Data/fresh.bin"), "whole file");
  EXPECT_FALSE(util::FileExists(dir.Path("game/" + LauncherProgramName())));
  EXPECT_EQ(Game("version_map.txt"), R"({"list": {}, "version": "10077_2_0"})");
  EXPECT_FALSE(util::FileExists(dir.Path("game/tmp_version_map.txt")));
  EXPECT_FALSE(util::FileExists(dir.Path("update/apply_list.txt")));
  EXPECT_FALSE(util::FileExists(dir.Path("update/Data/level1.patch")));
  EXPECT_EQ(LauncherContext::Instance().localGameVersion, "10077_2_0");
}

TEST_F(GameApply, ASliceRepeatedAfterACrashKeepsTheNewContent) {
  const std::string oldContent = std::string(8000, 'x') + "v1";
  const std::string newContent = std::string(8000, 'x') + "v2 with more";
  AddPatched("Data/asset", oldContent, newContent);
  // The crash came after the move: the game holds the new file, the patch is still there.
  dir.Write("game/Data/asset", newContent);
  dir.Write("game/tmp_version_map.txt", R"({"list": {}, "version": "10077_2_0"})");
  ApplyUpdateState state(core::State::kGamePass);
  ASSERT_EQ(RunApply(state), 1) << state.errorDetail;
  EXPECT_EQ(Game("Data/asset"), newContent);
}

TEST_F(GameApply, FailuresAreListedAndTheMapStays) {
  struct Case {
    int patchOption;
    const char* expectedDetail;
  } cases[] = {
      {1, " Data/broken(10000) Data/missing "},
      {2, nullptr},  // the streaming applier's own code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patchOption);
    auto& ctx = LauncherContext::Instance();
    ctx.runtime.patchOption = c.patchOption;
    // The slots live on the shared context and would otherwise keep the previous row's entries.
    ctx.Slot(core::SlotPass::kGame, core::SlotKind::kUpdate).clear();
    ctx.Slot(core::SlotPass::kGame, core::SlotKind::kPatch).clear();
    AddPatched("Data/broken", "old", "new");
    // The valid patch is overwritten, so the staged patch no longer matches the md5 recorded for
    // it and cannot be applied.
    dir.Write("update/Data/broken.patch", "not a patch");
    // An update entry with nothing staged for it.
    ctx.Slot(core::SlotPass::kGame, core::SlotKind::kUpdate)["Data/missing"] = {Md5("gone"), 4};
    dir.Write("game/tmp_version_map.txt", "{}");
    // The installed map must stay byte for byte after a failed apply.
    dir.Write("game/version_map.txt", "installed");
    ApplyUpdateState state(core::State::kGamePass);
    EXPECT_EQ(RunApply(state), -1);
    EXPECT_EQ(state.errorMessage, "Apply Failed");
    if (c.expectedDetail) {
      EXPECT_EQ(state.errorDetail, c.expectedDetail);
    } else {
      EXPECT_NE(state.errorDetail.find(" Data/broken(-"), std::string::npos) << state.errorDetail;
    }
    EXPECT_EQ(Game("Data/broken"), "old");
    EXPECT_EQ(Game("version_map.txt"), "installed");
  }
}

// Unlike the game pass, Enter alone decides here; patched and plain files are placed in the
// launcher folder, while the program, the web runtime and the fonts stay staged and are listed for
// the hand-off.
TEST_F(GameApply, LauncherPassStagesProgramRuntimeAndFontsForTheHandOff) {
  auto& ctx = LauncherContext::Instance();
  const std::string readmeOld = std::string(3000, 'r') + "1", readmeNew = std::string(3000, 'r') + "2";
  // The launcher pass works on the launcher folder itself, so the old readme lies there, not under
  // "game".
  dir.Write("data/readme.txt", readmeOld);
  std::vector<uint8_t> container;
  ASSERT_TRUE(MakePatch(std::span(reinterpret_cast<const uint8_t*>(readmeOld.data()), readmeOld.size()),
                        std::span(reinterpret_cast<const uint8_t*>(readmeNew.data()), readmeNew.size()),
                        container));
  const std::string patch(container.begin(), container.end());
  dir.Write("update/data/readme.txt.patch", patch);
  auto& update = ctx.Slot(core::SlotPass::kLauncher, core::SlotKind::kUpdate);
  update["data/readme.txt"] = {Md5(readmeNew), static_cast<int64_t>(readmeNew.size())};
  ctx.Slot(core::SlotPass::kLauncher, core::SlotKind::kPatch)["data/readme.txt"] = {Md5(patch), 1};
  const std::map<std::string, std::string> staged = {{LauncherProgramName(), "new program"},
                                                     {"cef/libcef.so", "runtime"},
                                                     {"LomaB.ttf", "font"},
                                                     {"resources.zip", "skin"}};
  for (const auto& [name, content] : staged) {
    dir.Write("update/" + name, content);
    update[name] = {Md5(content), static_cast<int64_t>(content.size())};
  }
  dir.Write("tmp_launcher_version_map.txt", R"({"list": {}, "version": "1.0.1"})");
  // Cleared first, so the checks below show that this Enter set them.
  ctx.launcherReplacePending = ctx.webRuntimeUpdatePending = ctx.fontUpdatePending = false;
  ctx.launcherPromptPending = false;
  ctx.skinPackageChanged = 0;

  ApplyUpdateState state(core::State::kLauncherPass);
  state.Enter(nullptr);
  ASSERT_EQ(state.status, 1) << state.errorDetail;
  EXPECT_EQ(dir.Read("data/readme.txt"), readmeNew);
  EXPECT_EQ(dir.Read("resources.zip"), "skin");
  EXPECT_EQ(ctx.skinPackageChanged, 1);
  // The program, the runtime and the fonts wait in the update folder for the hand-off.
  EXPECT_TRUE(ctx.launcherReplacePending && ctx.launcherPromptPending);
  EXPECT_TRUE(ctx.webRuntimeUpdatePending && ctx.fontUpdatePending);
  for (const std::string& name : {LauncherProgramName(), std::string("cef/libcef.so"),
                                  std::string("LomaB.ttf")}) {
    EXPECT_TRUE(util::FileExists(dir.Path("update/" + name))) << name;
    EXPECT_FALSE(util::FileExists(dir.Path(name))) << name;
  }
  Json::Value list;
  ASSERT_TRUE(util::ParseJson(dir.Read("update/cef_update.txt"), list));
  EXPECT_EQ(util::CompactJson(list), R"(["cef/libcef.so"])");
  ASSERT_TRUE(util::ParseJson(dir.Read("update/font_update.txt"), list));
  EXPECT_EQ(util::CompactJson(list), R"(["LomaB.ttf"])");
  EXPECT_FALSE(util::FileExists(dir.Path("update/data/readme.txt.patch")));
  EXPECT_EQ(dir.Read("launcher_version_map.txt"), R"({"list": {}, "version": "1.0.1"})");
  EXPECT_EQ(ctx.localLauncherVersion, "1.0.1");
  // These flags live on the shared context and are cleared so no later test sees a pending
  // hand-off.
  ctx.launcherReplacePending = ctx.webRuntimeUpdatePending = ctx.fontUpdatePending = false;
  ctx.skinPackageChanged = 0;
}

}  // namespace
}  // namespace vlm::pipeline
