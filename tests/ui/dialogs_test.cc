/*
 * Checks the modal MsgBox and OptionsBox against a plain owner window. The owner must be disabled
 * while a box is open and enabled again afterwards, and each box must hand its result to the
 * callback on a later turn of the loop, never from inside the click. RecordingSink stands in as
 * the main window and records the messages sent when a box closes. Every way out of a box is
 * checked together with the result it gives. TearDown closes every other window, pumps, then
 * deletes the owner, so no box outlives its owner.
 */
#include <gtest/gtest.h>


#include "core/launcher_context.h"
#include "core/messages.h"
#include "kit/button.h"
#include "kit/global_manager.h"
#include "kit/option.h"
#include "ui/msg_box.h"
#include "ui/options_box.h"
#include "ui_test_util.h"

namespace vlm::ui {
namespace {

using testing::KeyOf;
using testing::Pump;
using testing::PumpUntil;

class OwnerWindow : public kit::WindowImplBase {
 public:
  // The owner is built from the main skin only so that it is a real window a box can disable.
  std::string GetSkinFolder() override { return "main"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "Owner"; }
};

class RecordingSink : public core::MessageSink {
 public:
  // Only message ids are recorded, and the return value is ignored by the checks.
  int64_t Send(uint32_t message, uint64_t, int64_t) override {
    messages.push_back(message);
    return 0;
  }
  std::vector<uint32_t> messages;
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = new OwnerWindow();
    ASSERT_TRUE(owner_->CreateWindow(nullptr));
    owner_->ShowWindow();
    core::LauncherContext::Instance().SetMainWindow(&sink_);
  }
  void TearDown() override {
    core::LauncherContext::Instance().SetMainWindow(nullptr);
    // Windows other than the owner are closed before the owner is deleted, so no box is left with
    // an owner that no longer exists.
    for (kit::Window* w : kit::GlobalManager::Instance().windows())
      if (w != owner_) w->Close(0);
    // The first Pump lets the closes finish, and the second lets the owner's deletion be processed
    // before the next test.
    Pump();
    delete owner_;
    Pump();
  }

  MsgBox* OpenBox(core::MessageBoxRequest request, bool swap = false) {
    auto* box = new MsgBox(request);
    // The callback appends every result it receives, so the tests can tell no answer, one answer
    // and repeated answers apart.
    EXPECT_TRUE(box->ShowModalOver(owner_, [this](int r) { results_.push_back(r); }, swap));
    // Layout is forced, so control texts and visibility can be read at once.
    box->EnsureLayout();
    return box;
  }
  static core::MessageBoxRequest YesNo() {
    core::MessageBoxRequest r;
    r.title.key = "STRING_NOTICE";
    r.content.literal = "Literal content";
    // The no button uses the cancel caption and the yes button the confirm caption.
    r.noButton.key = "STRING_CANCEL";
    r.yesButton.key = "STRING_CONFIRM";
    return r;
  }

  OwnerWindow* owner_ = nullptr;
  RecordingSink sink_;
  std::vector<int> results_;
};

TEST_F(DialogTest, YesAnswersOneOnALaterTurnAndFreesTheOwner) {
  kit::WindowRef<MsgBox> box = OpenBox(YesNo());
  EXPECT_FALSE(owner_->IsEnabled());
  EXPECT_EQ(box->FindControl("title")->GetText(), "Notice");
  EXPECT_EQ(box->FindControl("content")->GetText(), "Literal content");
  EXPECT_EQ(box->FindControl("btn_yes")->GetText(), "OK");
  ASSERT_TRUE(box->ClickControl(box->FindControl("btn_yes")));
  // At this point the owner is already enabled while the result is still pending, so re-enabling
  // happens inside the click and the callback runs later.
  EXPECT_TRUE(results_.empty());  // never from inside the click
  EXPECT_TRUE(owner_->IsEnabled());
  // The box must both deliver its result and destroy itself; the WindowRef turns null once it is
  // gone.
  ASSERT_TRUE(PumpUntil([&] { return !results_.empty() && box.isNull(); }));
  EXPECT_EQ(results_, std::vector<int>{1});
}

TEST_F(DialogTest, EveryOtherWayOutAnswersZero) {
  struct Way { const char* label; std::function<void(MsgBox*)> act; };
  std::vector<Way> ways = {
      {"no button", [](MsgBox* b) { b->ClickControl(b->FindControl("btn_no")); }},
      {"Esc", [](MsgBox* b) { b->TypeKey(KeyOf(kit::Key::kEscape)); }},
      {"system close", [](MsgBox* b) { b->SystemClose(); }},
  };
  // Each exit path opens a fresh box, and the results from the previous path are cleared first so
  // each label is checked alone.
  for (const Way& way : ways) {
    results_.clear();
    kit::WindowRef<MsgBox> box = OpenBox(YesNo());
    way.act(box);
    ASSERT_TRUE(PumpUntil([&] { return !results_.empty(); })) << way.label;
    EXPECT_EQ(results_, std::vector<int>{0}) << way.label;
    EXPECT_TRUE(owner_->IsEnabled()) << way.label;
  }
}

TEST_F(DialogTest, EnterDoesNothingAndEmptyCaptionsHideTheirButtons) {
  auto request = YesNo();
  // An empty caption hides its button, as the check on btn_no shows.
  request.noButton = {};
  kit::WindowRef<MsgBox> box = OpenBox(request);
  EXPECT_TRUE(box->FindControl("btn_yes")->visible());
  EXPECT_FALSE(box->FindControl("btn_no")->visible());
  // Return with no default action leaves the box open and unanswered even after a pump.
  box->TypeKey(KeyOf(kit::Key::kReturn));
  Pump();
  EXPECT_FALSE(box.isNull());
  EXPECT_TRUE(results_.empty());
  // Escape still closes the box, so one exit remains when only one button shows.
  box->TypeKey(KeyOf(kit::Key::kEscape));
  ASSERT_TRUE(PumpUntil([&] { return !results_.empty(); }));

  results_.clear();
  request.yesButton = {};
  kit::WindowRef<MsgBox> bare = OpenBox(request);
  EXPECT_FALSE(bare->FindControl("btn_yes")->visible());
  EXPECT_FALSE(bare->FindControl("btn_no")->visible());
  // With both buttons hidden, the system close is the way out, and it answers 0.
  bare->SystemClose();
  ASSERT_TRUE(PumpUntil([&] { return !results_.empty(); }));
  EXPECT_EQ(results_, std::vector<int>{0});
}

TEST_F(DialogTest, SwappedEmphasisChangesOnlyTheLooks) {
  kit::WindowRef<MsgBox> box = OpenBox(YesNo(), true);
  auto* yes = box->FindControlAs<kit::Button>("btn_yes");
  auto* no = box->FindControlAs<kit::Button>("btn_no");
  // With the swap, the yes button takes the gray image and the no button the blue one, while texts
  // and results stay the same.
  EXPECT_EQ(yes->stateImage(kit::ControlState::kNormal).file, "img_btn_gray_156x52_normal.png");
  EXPECT_EQ(no->stateImage(kit::ControlState::kNormal).file, "img_btn_blue_156x52_normal.png");
  EXPECT_EQ(yes->GetText(), "OK");
  box->ClickControl(yes);
  ASSERT_TRUE(PumpUntil([&] { return !results_.empty(); }));
  EXPECT_EQ(results_, std::vector<int>{1});
}

TEST_F(DialogTest, ClosingClearsTheOpenFlagAndRefreshesTheMainWindow) {
  auto& ctx = core::LauncherContext::Instance();
  // The flag is set by hand so the test can see the box clear it when it closes.
  ctx.msgBoxOpen = true;
  kit::WindowRef<MsgBox> box = OpenBox(YesNo());
  box->TypeKey(KeyOf(kit::Key::kEscape));
  // Closing sends exactly one kMsgRefreshMain to the main window sink.
  ASSERT_TRUE(PumpUntil([&] { return !sink_.messages.empty(); }));
  EXPECT_FALSE(ctx.msgBoxOpen);
  EXPECT_EQ(sink_.messages, std::vector<uint32_t>{core::kMsgRefreshMain});
}

class OptionsTest : public DialogTest {
 protected:
  OptionsBox* OpenOptions() {
    // The request gives the notice key, the option group name, two option captions, the confirm
    // caption and no callback, and the result is taken through ShowModalOver instead.
    core::OptionsBoxRequest r{"STRING_SHUT_OPTION_NOTICE", "shutdown_options",
                              {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"}, "STRING_CONFIRM", nullptr};
    auto* box = new OptionsBox(r);
    EXPECT_TRUE(box->ShowModalOver(owner_, [this](int v) { results_.push_back(v); }));
    box->EnsureLayout();
    return box;
  }
  // The options are looked up by the group name given in the request.
  std::vector<kit::Option*> Options(OptionsBox* box) { return box->OptionsInGroup("shutdown_options"); }
};

TEST_F(OptionsTest, ConfirmGivesTheChosenIndex) {
  kit::WindowRef<OptionsBox> box = OpenOptions();
  auto options = Options(box);
  ASSERT_EQ(options.size(), 2u);
  // The first option starts selected.
  EXPECT_TRUE(options[0]->IsSelected());
  EXPECT_EQ(options[1]->GetText(), "Exit the launcher");
  box->ClickControl(options[1]);
  // The options are a group, so selecting the second one clears the first.
  EXPECT_FALSE(options[0]->IsSelected());
  box->ClickControl(box->FindControl("btn_ok"));
  ASSERT_TRUE(PumpUntil([&] { return !results_.empty(); }));
  // Confirm answers the index of the selected option, here 1.
  EXPECT_EQ(results_, std::vector<int>{1});
}

TEST_F(OptionsTest, SystemCloseAnswersTheSelectionAndEscAnswersNothing) {
  kit::WindowRef<OptionsBox> box = OpenOptions();
  box->SystemClose();
  ASSERT_TRUE(PumpUntil([&] { return !results_.empty(); }));
  // A system close answers the current selection, index 0 by default.
  EXPECT_EQ(results_, std::vector<int>{0});

  results_.clear();
  kit::WindowRef<OptionsBox> second = OpenOptions();
  second->TypeKey(KeyOf(kit::Key::kEscape));
  // Escape closes the box without calling the callback at all, yet the owner is still enabled
  // again.
  ASSERT_TRUE(PumpUntil([&] { return second.isNull(); }));
  Pump();
  EXPECT_TRUE(results_.empty());
  EXPECT_TRUE(owner_->IsEnabled());
}

}  // namespace
}  // namespace vlm::ui
