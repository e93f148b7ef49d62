// The install-folder dialog, the pre-download confirmation and its hover popup, and the
// key and close table of every modal dialog, driven through the automation channel.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <filesystem>
#include <fstream>

#include "core/launcher_context.h"
#include "kit/automation_server.h"
#include "kit/box.h"
#include "kit/builder.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/qt/qt_convert.h"
#include "ui/dialogs.h"
#include "ui/msg_box.h"
#include "ui/options_box.h"
#include "ui/pre_dlc_form.h"
#include "ui/pre_dlc_popup_form.h"
#include "ui/qt_dialog_presenter.h"
#include "ui/setup_path_form.h"
#include "ui_test_util.h"

namespace vlm::ui {
namespace {

namespace fs = std::filesystem;
using kit::AutomationServer;
using testing::Pump;
using testing::PumpUntil;

// Unlike the string version in the automation tests, requests are built as JSON objects and
// serialised compactly, so quoting and escaping come from Qt.
QJsonObject Ask(const QJsonObject& request) {
  std::string text = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
  return QJsonDocument::fromJson(QByteArray::fromStdString(AutomationServer::Handle(text))).object();
}

QJsonObject Describe(const char* window, const char* name) {
  // The "control" command describes a single control under the key "control"; a failed lookup
  // gives an empty object.
  return Ask({{"cmd", "control"}, {"window", window}, {"name", name}}).value("control").toObject();
}

// The main window stand-in: class "Launcher", the real main layout.
class MainStandIn : public kit::WindowImplBase {
 public:
  // The main layout lets boxes open over a window that has the real main skin and the main
  // window's class name.
  std::string GetSkinFolder() override { return "main"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "Launcher"; }
};

class NullSink : public core::MessageSink {
 public:
  // Messages sent to the main window are dropped, because these tests check windows and not
  // messages.
  int64_t Send(uint32_t, uint64_t, int64_t) override { return 0; }
};

class InstallDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& ctx = core::LauncherContext::Instance();
    // The four context fields these tests change are saved together and restored in TearDown with
    // std::tie, in the same order.
    saved_ = {ctx.launcherDir, ctx.settings.gamePath, ctx.settings.languageType, ctx.predownloadSize};
    savedPresenter_ = ctx.dialogs;
    dir_ = fs::temp_directory_path() / ("vlm-install-dialogs-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "save");
    ctx.launcherDir = dir_.string();
    // The game path starts inside the scratch folder; the form shows it unchanged until a folder
    // is picked.
    ctx.settings.gamePath = (dir_ / "Velmora Game").string();
    // The Qt presenter is installed so that context calls such as ShowMessageBox open real boxes;
    // the previous presenter comes back in TearDown.
    ctx.SetDialogPresenter(&presenter_);
    ctx.SetMainWindow(&sink_);
    main_ = new MainStandIn();
    ASSERT_TRUE(main_->CreateWindow(nullptr));
    main_->ShowWindow();
  }
  void TearDown() override {
    for (kit::Window* w : kit::GlobalManager::Instance().windows())
      if (w != main_) w->Close(0);
    Pump();
    delete main_;
    Pump();
    auto& ctx = core::LauncherContext::Instance();
    ctx.SetDialogPresenter(savedPresenter_);
    ctx.SetMainWindow(nullptr);
    std::tie(ctx.launcherDir, ctx.settings.gamePath, ctx.settings.languageType, ctx.predownloadSize) = saved_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The newest open box of that class, if any.
  static kit::Window* Open(const std::string& cls) {
    // A window that is already closing does not count, so a box that was just dismissed reads as
    // not open.
    kit::Window* w = kit::GlobalManager::Instance().FindWindowByClass(cls);
    return w && !w->closing() ? w : nullptr;
  }

  QtDialogPresenter presenter_;
  NullSink sink_;
  MainStandIn* main_ = nullptr;
  fs::path dir_;
  // The saved values in the order launcherDir, gamePath, languageType and predownloadSize.
  std::tuple<std::string, std::string, int32_t, uint64_t> saved_;
  core::DialogPresenter* savedPresenter_ = nullptr;
};

// Every way in and out of the four modal dialogs: the result handed back, or none.
TEST_F(InstallDialogTest, KeyAndCloseTableOfEveryDialog) {
  struct Dialog {
    const char* cls;
    std::function<void(std::function<void(int)>)> open;
    const char* initialFocus;
  };
  const Dialog dialogs[] = {
      {"MsgBox",
       [&](std::function<void(int)> done) {
         core::MessageBoxRequest r;
         r.title.key = "STRING_NOTICE";
         r.content.key = "STRING_CLOSE_CONFIRM_FOR_DOWNLOAD";
         r.noButton.key = "STRING_CANCEL";
         r.yesButton.key = "STRING_CONFIRM";
         r.onClose = std::move(done);
         ASSERT_TRUE(ShowMessageBoxOver(main_, r));
       },
       "btn_yes"},
      {"OptionsBox",
       [&](std::function<void(int)> done) {
         core::OptionsBoxRequest r{"STRING_SHUT_OPTION_NOTICE", "shutdown_options",
                                   {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"}, "STRING_CONFIRM", nullptr};
         ASSERT_TRUE((new OptionsBox(r))->ShowModalOver(main_, std::move(done)));
       },
       "btn_ok"},
      {"SetupPathForm", [&](std::function<void(int)> done) { ASSERT_TRUE(OpenSetupPathForm(main_, std::move(done))); },
       "btn_ok"},
      {"PreDlcForm", [&](std::function<void(int)> done) { ASSERT_TRUE(OpenPreDlcForm(main_, std::move(done))); },
       "btn_confirm"},
  };
  // Negative sentinels cannot clash with real answers, which are 0 or 1. kStaysOpen means the
  // input must leave the box open, and kNoAnswer means the box closes without calling back.
  constexpr int kStaysOpen = -2, kNoAnswer = -1;
  struct Row { const char* cls; QJsonObject input; int expected; };
  auto click = [](const char* name) { return QJsonObject{{"cmd", "click"}, {"name", name}}; };
  auto key = [](const char* k) { return QJsonObject{{"cmd", "key"}, {"key", k}}; };
  // "close" asks the window to close as the system would.
  const QJsonObject systemClose{{"cmd", "close"}};
  // OptionsBox's ok answers 0 because the first option is selected by default. Return closes the
  // install and pre-download forms with 1 but leaves the other two boxes open. Escape answers 0
  // everywhere except OptionsBox, which gives no answer.
  const Row rows[] = {
      {"MsgBox", click("btn_yes"), 1},          {"MsgBox", click("btn_no"), 0},
      {"MsgBox", key("Escape"), 0},             {"MsgBox", key("Return"), kStaysOpen},
      {"MsgBox", systemClose, 0},
      {"OptionsBox", click("btn_ok"), 0},       {"OptionsBox", key("Escape"), kNoAnswer},
      {"OptionsBox", key("Return"), kStaysOpen}, {"OptionsBox", systemClose, 0},
      {"SetupPathForm", click("btn_ok"), 1},    {"SetupPathForm", key("Escape"), 0},
      {"SetupPathForm", key("Return"), 1},      {"SetupPathForm", systemClose, 0},
      {"SetupPathForm", click("btn_close"), 0},
      {"PreDlcForm", click("btn_confirm"), 1},  {"PreDlcForm", click("btn_cancel"), 0},
      {"PreDlcForm", key("Escape"), 0},         {"PreDlcForm", key("Return"), 1},
      {"PreDlcForm", systemClose, 0},           {"PreDlcForm", click("btn_close"), 0},
  };
  for (const Row& row : rows) {
    const Dialog* dialog = nullptr;
    for (const Dialog& d : dialogs)
      if (std::string(d.cls) == row.cls) dialog = &d;
    // The label carries the class and the exact request, so a failure names the row.
    std::string label = std::string(row.cls) + " " + QJsonDocument(row.input).toJson(QJsonDocument::Compact).toStdString();
    std::vector<int> results;
    dialog->open([&](int r) { results.push_back(r); });
    // The box is found by class only after it has been opened, through the same lookup the
    // automation channel uses.
    kit::WindowRef<kit::Window> box = Open(row.cls);
    ASSERT_TRUE(box) << label;
    EXPECT_FALSE(main_->IsEnabled()) << label;
    // Each box must give focus to its confirming control when it opens.
    ASSERT_TRUE(box->focusedControl()) << label;
    EXPECT_EQ(box->focusedControl()->name(), dialog->initialFocus) << label;

    QJsonObject input = row.input;
    // The window is added here, so one row input can be used with any class.
    input["window"] = row.cls;
    EXPECT_TRUE(Ask(input).value("ok").toBool()) << label;
    if (row.expected == kStaysOpen) {
      Pump();
      EXPECT_FALSE(box.isNull()) << label;
      EXPECT_TRUE(results.empty()) << label;
      // A box that must stay open is closed directly, so the wait below and the owner check still
      // apply to it.
      box->Close(0);
    }
    ASSERT_TRUE(PumpUntil([&] { return box.isNull(); })) << label;
    // After the box is gone, the extra Pump lets any late callback arrive before results are
    // compared.
    Pump();
    EXPECT_TRUE(main_->IsEnabled()) << label;
    // Negative expectations, whether the box stays open or gives no answer, both mean that no
    // result may have been delivered.
    if (row.expected >= 0) EXPECT_EQ(results, std::vector<int>{row.expected}) << label;
    else EXPECT_TRUE(results.empty()) << label;
  }
}

TEST_F(InstallDialogTest, InstallFolderJoinsTheGameFolderAndRootsTakeNoSeparator) {
  struct Row { const char* picked; const char* folder; };
  const Row rows[] = {
      {"/", "/Velmora Game"},
      {"/games", "/games/Velmora Game"},
      {"/games/", "/games/Velmora Game"},
      {"/mnt/disk two/Games", "/mnt/disk two/Games/Velmora Game"},
  };
  // The game folder is joined with one separator. A bare root or a trailing slash gets no second
  // one, so "/" and "/games/" give "/Velmora Game" and "/games/Velmora Game", and spaces are kept.
  for (const Row& row : rows) EXPECT_EQ(SetupPathForm::InstallFolderFor(row.picked), row.folder) << row.picked;
}

TEST_F(InstallDialogTest, PickedFolderIsShownStoredAndRefusedWhenItCannotBeUsed) {
  auto& ctx = core::LauncherContext::Instance();
  const std::string before = ctx.settings.gamePath;
  uint64_t freeBytes = 4294967296ULL;
  bool readable = true;
  // The probe is the form's disk query: it writes the free bytes and returns whether the drive can
  // be read, and the test changes both between steps.
  auto* form = new SetupPathForm([&](const std::string&, uint64_t& free) {
    free = freeBytes;
    return readable;
  });
  ASSERT_TRUE(form->ShowModalOver(main_, nullptr));
  kit::WindowRef<SetupPathForm> alive = form;
  // At first the stored folder as it stands.
  EXPECT_EQ(Describe("SetupPathForm", "text_set_path").value("text").toString().toStdString(), before);
  // The required space shows as 4.00GB.
  EXPECT_EQ(Describe("SetupPathForm", "lable_need_space").value("text").toString(), "Required disk space: 4.00GB");

  // Free space at the limit is enough; one byte less is shown in red.
  struct Space { uint64_t free; const char* text; const char* color; };
  // 4294967295 bytes still rounds to 4.00GB at two decimals, so only the color shows that it falls
  // one byte short. 512 << 20 bytes is 536870912 and shows as 512.00MB.
  for (Space s : {Space{4294967296ULL, "Available disk space: 4.00GB", "graya2"},
                  Space{4294967295ULL, "Available disk space: 4.00GB", "red"},
                  Space{512ULL << 20, "Available disk space: 512.00MB", "red"}}) {
    freeBytes = s.free;
    // With false the folder is only shown and measured, so the stored path stays as it was, as the
    // check after the loop confirms.
    form->ShowInstallPath("/games", false);
    QJsonObject line = Describe("SetupPathForm", "lable_free_space");
    EXPECT_EQ(line.value("text").toString(), s.text) << s.free;
    EXPECT_EQ(line.value("textcolor").toString(), s.color) << s.free;
  }
  EXPECT_EQ(ctx.settings.gamePath, before);  // shown, not stored

  // Refusals change nothing and say why.
  struct Refusal { const char* label; std::string picked; bool readable; const char* notice; };
  // The long pick is "/" plus 246 characters, which is 247; adding "/Velmora Game" (13) makes 260,
  // one more than the 259 that fit.
  const Refusal refusals[] = {
      {"unreadable drive", "/games", false, "STRING_ERROR_INVALID_DISKSPACE"},
      {"too long", "/" + std::string(246, 'x'), true, "STRING_ERROR_PATH_TOO_LONG"},
  };
  for (const Refusal& r : refusals) {
    readable = r.readable;
    // With true the form tries to store the path; when refused it opens a notice MsgBox instead,
    // which the next turn of the loop makes visible.
    form->ShowInstallPath(r.picked, true);
    Pump();
    kit::Window* notice = Open("MsgBox");
    ASSERT_NE(notice, nullptr) << r.label;
    // The notice is checked by string key, not by translated text, so the reason is identified
    // directly.
    EXPECT_EQ(notice->FindControlAs<kit::Label>("content")->textId(), r.notice) << r.label;
    notice->Close(0);
    Pump();
    EXPECT_EQ(ctx.settings.gamePath, before) << r.label;
    // The path field keeps the last folder shown, "/games/Velmora Game", instead of the refused
    // pick.
    EXPECT_EQ(Describe("SetupPathForm", "text_set_path").value("text").toString(), "/games/Velmora Game") << r.label;
  }
  // 259 characters still fit.
  readable = true;
  // 259 minus 1 for the leading slash, 1 for the separator and 12 for "Velmora Game" leaves 245
  // characters; the result is exactly 259 long, so it is accepted.
  std::string longest = "/" + std::string(259 - 1 - 1 - 12, 'y');
  form->ShowInstallPath(longest, true);
  EXPECT_EQ(ctx.settings.gamePath.size(), 259u);
  EXPECT_EQ(ctx.settings.gamePath, longest + "/Velmora Game");
  // The accepted path is written to EnvConfig.json under the launcher folder's save directory,
  // which is why SetUp created that directory.
  std::ifstream saved(dir_ / "save" / "EnvConfig.json");
  std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(longest), std::string::npos);
  form->Close(0);
}

TEST_F(InstallDialogTest, FolderPickerAnsweredThroughTheChannelChangesTheFolder) {
  auto& ctx = core::LauncherContext::Instance();
  fs::create_directories(dir_ / "Games");
  ASSERT_TRUE(OpenSetupPathForm(main_, nullptr));
  struct Row { fs::path pick; std::string folder; };
  // Picking the root adds no extra separator; picking a real folder appends the game folder to it.
  const Row rows[] = {{"/", "/Velmora Game"}, {dir_ / "Games", (dir_ / "Games" / "Velmora Game").string()}};
  for (const Row& row : rows) {
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"window", "SetupPathForm"}, {"name", "btn_change"}}).value("ok").toBool());
    // The picker is open once the channel asks for a path instead of finding none.
    ASSERT_TRUE(PumpUntil([] { return Ask({{"cmd", "folder"}}).value("error") == "no path"; }));
    ASSERT_TRUE(Ask({{"cmd", "folder"}, {"path", QString::fromStdString(row.pick.string())}}).value("ok").toBool());
    // The pick is applied on a later turn, so the stored path is polled for.
    ASSERT_TRUE(PumpUntil([&] { return ctx.settings.gamePath == row.folder; })) << row.pick << " gave " << ctx.settings.gamePath;
    EXPECT_EQ(Describe("SetupPathForm", "text_set_path").value("text").toString().toStdString(), row.folder);
  }
  // A cancelled picker changes nothing.
  ASSERT_TRUE(Ask({{"cmd", "click"}, {"window", "SetupPathForm"}, {"name", "btn_change"}}).value("ok").toBool());
  // The cancel request succeeds only once the picker is open, so it is retried until it does.
  ASSERT_TRUE(PumpUntil([] { return Ask({{"cmd", "folder"}, {"cancel", true}}).value("ok").toBool(); }));
  Pump();
  // After a cancel the path keeps the folder from the last row.
  EXPECT_EQ(ctx.settings.gamePath, rows[1].folder);
}

TEST_F(InstallDialogTest, PreDownloadDialogShowsSizesAndPutsValuesFirstInArabic) {
  auto& ctx = core::LauncherContext::Instance();
  // 2684354560 bytes shows as 2.50GB.
  ctx.predownloadSize = 2684354560ULL;  // 2.5 GiB
  struct Row { int language; bool readable; const char* space; bool mirrored; };
  // The probe reports 3 << 30 free bytes, shown as 3.00GB. An unreadable drive leaves the space
  // value empty.
  const Row rows[] = {{0, true, "3.00GB", false}, {PreDlcForm::kArabic, true, "3.00GB", true}, {0, false, "", false}};
  for (const Row& row : rows) {
    ctx.settings.languageType = row.language;
    // Mirroring follows the language set on the global manager, set here to match the row's
    // language type.
    kit::GlobalManager::Instance().SetLanguage(row.mirrored ? "ar" : "en");
    auto* form = new PreDlcForm([&](const std::string&, uint64_t& free) {
      free = 3ULL << 30;
      return row.readable;
    });
    ASSERT_TRUE(form->ShowModalOver(main_, nullptr));
    form->EnsureLayout();
    EXPECT_EQ(form->FindControl("text_size_value")->GetText(), "2.50GB");
    EXPECT_EQ(form->FindControl("text_space_value")->GetText(), row.space);
    // Arabic mirrors the layout: each caption starts at the right, its value after it on
    // the left; the boxes keep their order, the placement turns round.
    for (const char* box : {"size_box", "space_box"}) {
      auto* b = form->FindControlAs<kit::Box>(box);
      // The title stays the first child of each box whatever the language, so mirroring comes from
      // placement, not from reordering.
      EXPECT_NE(b->GetItemAt(0)->name().find("_title"), std::string::npos) << box;
      // A box lies right of its parent's centre only when the layout is mirrored.
      EXPECT_EQ(b->rect().right() > b->parent()->rect().center().x(), row.mirrored) << box;
    }
    kit::Rect value = form->FindControl("text_size_value")->rect();
    kit::Rect title = form->FindControl("text_size_title")->rect();
    // In the mirrored layout the value stands to the left of its caption.
    EXPECT_EQ(value.left() < title.left(), row.mirrored);
    form->Close(0);
    Pump();
  }
  // The global language is shared, so it is set back to English for the other tests.
  kit::GlobalManager::Instance().SetLanguage("en");
}

// The pre-download corner's hint box as the main window has it: hovering opens the popup,
// leaving closes it.
TEST_F(InstallDialogTest, HoverPopupStaysOnScreenInEveryCornerAndNeverTakesTheFocus) {
  // The corner's hint box alone in the main window, at its bottom right.
  auto root = std::make_unique<kit::Box>();
  auto hint = std::make_unique<kit::VBox>();
  hint->SetName("box_hint");
  // mousechild false makes the box take the pointer itself instead of its children, so enter and
  // leave events come to the hint.
  hint->SetAttribute("mouse", "true");
  hint->SetAttribute("mousechild", "false");
  hint->SetFixedWidth(188);
  hint->SetFixedHeight(39);
  hint->SetHAlign(kit::HAlign::kRight);
  hint->SetVAlign(kit::VAlign::kBottom);
  // The margins keep the hint off the window's bottom right corner, so the popup is placed
  // relative to a point inside the frame.
  hint->SetMargin(kit::Insets(0, 0, 20, 60));
  kit::Control* hintPtr = hint.get();
  kit::WindowRef<PreDlcPopupForm> popup;
  hint->AttachEvent(kit::EventType::kMouseEnter, [&](const kit::EventArgs&) {
    // Repeated enter events do not open a second popup while one is open.
    if (!popup) {
      popup = new PreDlcPopupForm();
      // When ShowNear fails the reference is cleared, so the test's popup check fails instead of
      // finding a window that was never shown.
      if (!popup->ShowNear(PreDlcPopupForm::HintTop(hintPtr), "(1.00GB/2.00GB)", "00:10:00", "5.00MB/s")) popup = nullptr;
    }
    return true;
  });
  hint->AttachEvent(kit::EventType::kMouseLeave, [&](const kit::EventArgs&) {
    // Closing comes before clearing the reference, so the popup window is actually closed, not
    // just forgotten.
    if (popup) popup->Close();
    popup = nullptr;
    return true;
  });
  root->Add(std::move(hint));
  main_->AttachRoot(std::move(root));
  // The main window is activated and pumped before the focus window is recorded, so later checks
  // compare against a settled focus.
  kit::qt::WidgetOf(main_)->activateWindow();
  Pump();
  QWindow* focusBefore = QGuiApplication::focusWindow();

  // Placement is checked against the primary screen's usable area, as kit coordinates.
  kit::Rect area = kit::qt::FromQt(QGuiApplication::primaryScreen()->availableGeometry());
  kit::Size mainSize = main_->FrameGeometry().size();
  struct Corner { const char* label; kit::Point frameAt; };
  // Each frame position pushes the main window hundreds of pixels past one or two edges of the
  // area, so the popup has to be pulled back onto the screen.
  const Corner corners[] = {
      {"top-left", area.topLeft() + kit::Point(-600, -500)},
      {"top-right", kit::Point(area.right() - mainSize.width() + 700, area.top() - 500)},
      {"bottom-left", kit::Point(area.left() - 900, area.bottom() - mainSize.height() + 400)},
      {"bottom-right", kit::Point(area.right() - mainSize.width() + 700, area.bottom() - mainSize.height() + 400)},
      {"middle", kit::Point(area.left() + 10, area.top() + 500)},
  };
  for (const Corner& c : corners) {
    main_->MoveFrameTo(c.frameAt);
    Pump();
    ASSERT_TRUE(Ask({{"cmd", "hover"}, {"window", "Launcher"}, {"name", "box_hint"}}).value("ok").toBool()) << c.label;
    ASSERT_TRUE(popup) << c.label;
    kit::Rect frame = popup->FrameGeometry();
    EXPECT_EQ(frame.size(), kit::Size(330, 250)) << c.label;
    // The popup must fit completely inside the usable area wherever the main window stands.
    EXPECT_TRUE(area.contains(frame)) << c.label << " " << frame.x() << "," << frame.y();
    kit::Rect wanted(PreDlcPopupForm::Placement(main_->FrameGeometry(), PreDlcPopupForm::HintTop(hintPtr), frame.size()),
                 frame.size());
    // The shown frame must match Placement() exactly, so the pure function and the real window
    // agree; the message prints every input needed to repeat a failure.
    EXPECT_EQ(frame, wanted) << c.label << " main " << main_->FrameGeometry().x() << "," << main_->FrameGeometry().y()
                             << " area " << area.width() << "x" << area.height() << " popup " << frame.x() << ","
                             << frame.y() << " wanted " << wanted.x() << "," << wanted.y();
    EXPECT_EQ(popup->FindControl("text_dlc_time")->GetText(), "00:10:00");
    // Showing the popup must neither activate it nor move keyboard focus away from the window that
    // had it.
    EXPECT_FALSE(popup->IsActive()) << c.label;
    EXPECT_EQ(QGuiApplication::focusWindow(), focusBefore) << c.label;
    ASSERT_TRUE(Ask({{"cmd", "leave"}, {"window", "Launcher"}}).value("ok").toBool());
    // Leaving the hint closes the popup, and the test waits for it before moving the window again.
    ASSERT_TRUE(PumpUntil([&] { return Open("PreDlcPopupForm") == nullptr; })) << c.label;
  }
  // Unclamped, the popup stands kGap above the hint at the main window's right edge, or
  // at its left edge where the corner is mirrored.
  struct Side { const char* language; int frameX; bool atLeft; };
  for (const Side& side : {Side{"ar", area.left() + 10, true}, Side{"en", area.left() - 800, false}}) {
    kit::GlobalManager::Instance().SetLanguage(side.language);
    main_->MoveFrameTo(kit::Point(side.frameX, area.top()));
    const kit::Rect mainFrame = main_->FrameGeometry();
    // The gap is 5 pixels: a frame at x 100 and 1000 wide places a 318 wide popup at 777 in
    // English, right aligned, and at 105 in Arabic. The popup's bottom stands 5 pixels above the
    // hint's top.
    const int x = side.atLeft ? mainFrame.x() + 5 : mainFrame.x() + mainFrame.width() - 318 - 5;
    EXPECT_EQ(PreDlcPopupForm::Placement(mainFrame, PreDlcPopupForm::HintTop(hintPtr), kit::Size(318, 212)),
              kit::Point(x, mainFrame.y() + PreDlcPopupForm::HintTop(hintPtr) - 5 - 212)) << side.language;
  }

  // Time and speed change in place.
  Ask({{"cmd", "hover"}, {"window", "Launcher"}, {"name", "box_hint"}});
  ASSERT_TRUE(popup);
  // The popup updates its texts in place, so no new window is needed.
  popup->SetTimeAndSpeed("00:09:59", "6.00MB/s");
  EXPECT_EQ(Describe("PreDlcPopupForm", "text_dlc_speed").value("text").toString(), "6.00MB/s");
  Ask({{"cmd", "leave"}, {"window", "Launcher"}});
}

TEST_F(InstallDialogTest, PopupNeedsTheMainWindow) {
  // The main window is gone, and the cleared pointer keeps TearDown from deleting it again.
  delete main_;
  main_ = nullptr;
  kit::WindowRef<PreDlcPopupForm> popup = new PreDlcPopupForm();
  // Without a main window there is nothing to place against, so ShowNear fails and the popup
  // disposes of itself on a later turn.
  EXPECT_FALSE(popup->ShowNear(0, "a", "b", "c"));
  ASSERT_TRUE(PumpUntil([&] { return popup.isNull(); }));
}

TEST_F(InstallDialogTest, ABoxCanBeOwnedByAnyWindow) {
  // The settings window stands in: a second window without a platform handle.
  auto* settings = new MainStandIn();
  ASSERT_TRUE(settings->CreateWindow(main_));
  settings->ShowWindow();
  // The id must be non-zero and the same for one window on every call, even for a window without a
  // platform handle.
  uint64_t id = QtDialogPresenter::OwnerId(settings);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(QtDialogPresenter::OwnerId(settings), id);
  std::vector<int> results;
  // An empty third key means the box opens without a no button.
  core::LauncherContext::Instance().ShowMessageBox(id, "STRING_ERROR_NOTICE", "STRING_ERROR_INVALID_GAME_PATH", "",
                                                   "STRING_CONFIRM", [&](int r) { results.push_back(r); });
  ASSERT_TRUE(PumpUntil([&] { return Open("MsgBox") != nullptr; }));
  // Only the owner named by the id is disabled; the main window stays usable.
  EXPECT_FALSE(settings->IsEnabled());
  EXPECT_TRUE(main_->IsEnabled());
  Ask({{"cmd", "click"}, {"window", "MsgBox"}, {"name", "btn_yes"}});
  ASSERT_TRUE(PumpUntil([&] { return !results.empty(); }));
  EXPECT_TRUE(settings->IsEnabled());
  delete settings;
  Pump();
  // Once its window is deleted, an id resolves to the main window instead of nothing.
  EXPECT_EQ(QtDialogPresenter::ResolveOwner(id), main_);  // a gone owner falls back to the main window
}


// The corner's pages as the skin delivers them: the hint box is one target for the
// pointer, its labels included, so hovering anywhere on it opens the popup.
TEST_F(InstallDialogTest, TheCornersHintBoxIsOneTargetOnEveryPage) {
  // Each page comes from the skin and replaces the root before the hint inside it is checked.
  for (const char* page : {"main/tab_predlc_before.xml", "main/tab_predlc_download.xml", "main/tab_predlc_finish.xml"}) {
    auto root = std::make_unique<kit::Box>();
    auto built = kit::BuildLayoutAs<kit::Box>(page);
    ASSERT_NE(built, nullptr) << page;
    root->Add(std::move(built));
    main_->AttachRoot(std::move(root));
    // Layout is forced, so the hint and its children have positions that hovering can hit.
    main_->EnsureLayout();
    auto* hint = main_->FindControlAs<kit::Box>("box_hint");
    ASSERT_NE(hint, nullptr) << page;
    std::vector<std::string> hot;
    for (size_t i = 0; i < hint->count(); ++i) {
      // Over each child of the hint (labels, the progress bar) the hint itself is hot.
      main_->HoverControl(hint->GetItemAt(i));
      // An empty name records that nothing was hot, so the failure message shows where hovering
      // missed.
      hot.push_back(main_->hotControl() ? main_->hotControl()->name() : "");
    }
    main_->HoverControl(hint);
    hot.push_back(main_->hotControl() ? main_->hotControl()->name() : "");
    // One entry per child plus one for the hint itself, and every entry must be box_hint.
    EXPECT_EQ(hot, std::vector<std::string>(hint->count() + 1, "box_hint")) << page;
    // The hover is cleared before the next page replaces the root, so the hot control never points
    // into a removed layout.
    main_->HoverControl(nullptr);
  }
}

}  // namespace
}  // namespace vlm::ui
