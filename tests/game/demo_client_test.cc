// The demo game client as the launcher's window sees it.
#include <signal.h>

#include <mutex>

#include "base/utf.h"
#include "core/game_client.h"
#include "game_fixture.h"
#include "platform/platform.h"
#include "support/child_process.h"

namespace vlm::game_test {
namespace {

// Opens a port marked as the launcher and starts the demo client with a query, a notification and
// a sound. Six messages must arrive in order: the announcement, three pre-download queries, a ping
// and the copied notification.
TEST_F(GameTest, DemoClientAnnouncesItselfQueriesAndNotifies) {
  std::mutex mutex;
  std::vector<platform::WindowMessage> received;
  auto launcher = platform::MessagePort::Open(
      {core::kLauncherMarker}, [&](const platform::WindowMessage& m) -> int64_t {
        std::lock_guard lock(mutex);
        received.push_back(m);
        return 0;
      });
  ASSERT_NE(launcher, nullptr);

  test::ChildProcess game;
  ASSERT_TRUE(game.Start(VLM_KORV_BIN, {"tok", "win", "0|1", "--query", "--notify", "Raid",
                                        "Boss in 5 minutes", "--sound", "ding.wav"}));
  ASSERT_TRUE(game.WaitForOutput("KORV window ", 10s));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mutex);
    return received.size() >= 6;
  })) << game.output();
  EXPECT_NE(game.output().find("KORV args tok win 0|1\n"), std::string::npos);

  std::lock_guard lock(mutex);
  const std::vector<uint32_t> expected{core::kMsgGameRegister, core::kMsgGameQueryPreDlcState,
                                       core::kMsgGameQueryPreDlcProgress,
                                       core::kMsgGameQueryPreDlcSpeed, core::kMsgGamePing,
                                       platform::kMsgCopyData};
  ASSERT_EQ(received.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(received[i].msg, expected[i]) << i;
  // The announcement carries the window the launcher then talks to.
  auto window = static_cast<platform::WindowHandle>(received[0].lparam);
  EXPECT_NE(game.output().find("KORV window " + std::to_string(window)), std::string::npos);
  // The sixth message's payload parses back to the notification, which flashes the announced
  // window.
  auto note = core::GameNotification::Parse(received[5].payload);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(base::Utf16ToUtf8(note->title), "Raid");
  EXPECT_EQ(base::Utf16ToUtf8(note->text), "Boss in 5 minutes");
  EXPECT_EQ(base::Utf16ToUtf8(note->soundPath), "ding.wav");
  EXPECT_EQ(note->flashWindow, window);

  // The launcher's messages reach it and are printed; a ping is answered.
  EXPECT_TRUE(platform::PostWindowMessage(window, {core::kMsgPreDlcState, 0, 3, {}}));
  EXPECT_EQ(platform::SendWindowMessage(window, {core::kMsgGamePing, 0, 0, {}}).value_or(0),
            core::kMsgGamePing);
  EXPECT_TRUE(game.WaitForOutput("KORV received 2527 0 3 PreDlcState", 5s)) << game.output();
  EXPECT_TRUE(game.WaitForOutput("KORV received 2532 0 0 Ping", 5s)) << game.output();
  // SIGTERM must end the client cleanly, with exit code 0 and its exit line.
  game.Kill(SIGTERM);
  EXPECT_EQ(game.Wait(10s).value_or(-1), 0);
  EXPECT_NE(game.output().find("KORV exit"), std::string::npos);
}

// With no launcher port open, the client reports that it found no launcher window and, told to
// exit after 100 ms, ends by itself with code 0.
TEST_F(GameTest, DemoClientEndsByItselfWhenAsked) {
  auto [code, out] = test::RunProcess(VLM_KORV_BIN, {"--exit-after-ms", "100", "--announce-ms", "0"},
                                      {}, 10s);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("KORV no launcher window"), std::string::npos) << out;
  EXPECT_NE(out.find("KORV exit"), std::string::npos);
}

}  // namespace
}  // namespace vlm::game_test
