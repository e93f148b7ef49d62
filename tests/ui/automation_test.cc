/*
 * Drives windows through AutomationServer's JSON request handler in the same process, as an
 * external tool would. Ask serialises nothing: it passes raw text, and a reply that does not parse
 * becomes an empty object whose "ok" reads as false. Control picks one entry out of a "controls"
 * listing by name. The tests open a MsgBox, then list, set, screenshot, click and key it by window
 * class and control name. A last test checks the permissions and cleanup of the server's socket
 * file.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <filesystem>

#include "kit/automation_server.h"
#include "kit/global_manager.h"
#include "ui/msg_box.h"
#include "ui_test_util.h"

namespace vlm::ui {
namespace {

using kit::AutomationServer;
using testing::PumpUntil;

QJsonObject Ask(const std::string& request) {
  // Handle answers synchronously with JSON text, so the reply can be parsed straight away without
  // pumping the loop.
  return QJsonDocument::fromJson(QByteArray::fromStdString(AutomationServer::Handle(request))).object();
}

QJsonObject Control(const QJsonObject& answer, const QString& name) {
  // Returns the first control with that name; an empty object makes every later field read as a
  // default, so a missing control fails the checks rather than crashing.
  for (const auto& c : answer.value("controls").toArray())
    if (c.toObject().value("name").toString() == name) return c.toObject();
  return {};
}

TEST(Automation, ListsClicksAndSetsTextsByName) {
  core::MessageBoxRequest r;
  r.title.key = "STRING_ERROR_NOTICE";
  r.content.key = "STRING_ERROR_EXCEED_MAX_GAME_INSTANCE";
  r.yesButton.key = "STRING_CONFIRM";
  r.noButton.key = "STRING_CANCEL";
  std::vector<int> results;
  kit::WindowRef<MsgBox> box = new MsgBox(r);
  // The last argument is the emphasis swap and is left off, and the lambda collects every result
  // the box hands back.
  ASSERT_TRUE(box->ShowModalOver(nullptr, [&](int v) { results.push_back(v); }, false));

  QJsonObject windows = Ask(R"({"cmd":"windows"})");
  EXPECT_TRUE(windows.value("ok").toBool());
  QJsonObject listed = Ask(R"({"cmd":"controls","window":"MsgBox"})");
  QJsonObject yes = Control(listed, "btn_yes");
  // String keys are resolved through the string table, so STRING_CONFIRM comes back as "OK".
  EXPECT_EQ(yes.value("text").toString(), "OK");
  EXPECT_EQ(yes.value("kind").toString(), "Button");
  EXPECT_TRUE(yes.value("visible").toBool());
  // A control's rect is listed as four numbers.
  EXPECT_EQ(yes.value("rect").toArray().size(), 4);
  EXPECT_EQ(Control(listed, "content").value("text").toString(), "The game is already running.");

  EXPECT_TRUE(Ask(R"({"cmd":"settext","window":"MsgBox","name":"detail","text":"code 7"})").value("ok").toBool());
  EXPECT_EQ(box->FindControl("detail")->GetText(), "code 7");

  auto shot = std::filesystem::temp_directory_path() / "vlm-automation-shot.png";
  QJsonObject saved = Ask(R"({"cmd":"screenshot","window":"MsgBox","path":")" + shot.string() + "\"}");
  EXPECT_TRUE(saved.value("ok").toBool());
  EXPECT_FALSE(QImage(QString::fromStdString(shot.string())).isNull());
  std::filesystem::remove(shot);

  // Unknown control names, unknown windows and text that is not JSON all answer with ok false
  // instead of acting.
  EXPECT_FALSE(Ask(R"({"cmd":"click","window":"MsgBox","name":"no_such"})").value("ok").toBool());
  EXPECT_FALSE(Ask(R"({"cmd":"click","window":"NoWindow","name":"btn_no"})").value("ok").toBool());
  EXPECT_FALSE(Ask("not json").value("ok").toBool());
  EXPECT_TRUE(Ask(R"({"cmd":"click","window":"MsgBox","name":"btn_no"})").value("ok").toBool());
  // The result arrives on a later turn and the box is destroyed, so the test waits until both have
  // happened.
  ASSERT_TRUE(PumpUntil([&] { return !results.empty() && box.isNull(); }));
  // The no button answers 0.
  EXPECT_EQ(results, std::vector<int>{0});
}

TEST(Automation, KeyPressesReachTheWindow) {
  core::MessageBoxRequest r;
  r.content.literal = "x";
  r.yesButton.key = "STRING_CONFIRM";
  std::vector<int> results;
  kit::WindowRef<MsgBox> box = new MsgBox(r);
  ASSERT_TRUE(box->ShowModalOver(nullptr, [&](int v) { results.push_back(v); }, false));
  // Escape sent through the channel is handled like a typed key and answers 0 in the same way as
  // the no button.
  EXPECT_TRUE(Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})").value("ok").toBool());
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }));
  EXPECT_EQ(results, std::vector<int>{0});
}

TEST(Automation, SocketIsPrivateToItsOwner) {
  auto path = std::filesystem::temp_directory_path() / ("vlm-automation-" + std::to_string(::getpid()) + ".sock");
  ASSERT_TRUE(AutomationServer::Start(path.string()));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner's permission bits are set, read and write, so no other user can connect.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  AutomationServer::Stop();
  // Stopping removes the socket file, so a later Start on the same path does not find an old file
  // in the way.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace vlm::ui
