// The kit's Windows painting against the real system (Wine here): shapes, images and clips
// in premultiplied pixels, DirectWrite text in four scripts, PNG through WIC. Every scene
// is also written as a PNG beside the test program (shots\) to be looked at.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "kit/box.h"
#include "kit/button.h"
#include "kit/canvas.h"
#include "kit/image.h"
#include "kit/native_window.h"
#include "kit/rich_edit.h"
#include "kit/win32/ui_loop.h"
#include "kit/window.h"
#include "kit/win32/dib.h"
#include "kit/win32/dwrite_text_engine.h"
#include "kit/win32/surface_canvas.h"

namespace vlm::kit {
namespace {

std::string ExeDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring w(path, n);
  w = w.substr(0, w.find_last_of(L'\\'));
  std::string out;
  for (wchar_t c : w) out.push_back(static_cast<char>(c));  // the build folder is ASCII
  return out;
}

std::string ShotPath(const std::string& name) {
  std::string dir = ExeDir() + "\\shots";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir + "\\" + name;
}

int A(uint32_t p) { return p >> 24; }
int R(uint32_t p) { return (p >> 16) & 255; }
int G(uint32_t p) { return (p >> 8) & 255; }
int B(uint32_t p) { return p & 255; }

::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance) {
  int d = std::max({std::abs(A(got) - A(want)), std::abs(R(got) - R(want)), std::abs(G(got) - G(want)),
                    std::abs(B(got) - B(want))});
  if (d <= tolerance) return ::testing::AssertionSuccess();
  char buf[64];
  snprintf(buf, sizeof buf, "got %08x, want %08x", got, want);
  return ::testing::AssertionFailure() << buf;
}

void RegisterFonts() {
  static bool done = [] {
    for (const char* f : {"LomaN.ttf", "LomaB.ttf", "SourceHanSansCNRegular.ttf", "SourceHanSansCNBold.ttf"})
      TextEngine::Get().AddFontFile(ExeDir() + "\\" + f);
    return true;
  }();
  (void)done;
}

// The families the launcher asks for on Windows: its own CJK family first.
Font UiFont(int size) {
  Font f;
  f.families = {"Noto Sans CJK SC", "Microsoft YaHei", "Arial"};
  f.pixelSize = size;
  return f;
}

// Four shapes, an image by a source rectangle, the same at half opacity and a clip.
void PaintShapes(Canvas& c) {
  c.FillRoundedRect(RectF(10, 10, 80, 50), 12, Color(255, 0, 0));
  c.StrokeRoundedRect(RectF(100.5, 10.5, 80, 50), 8, 1, Color(0, 0, 255));
  Image img(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) img.pixels()[y * 4 + x] = x < 2 ? 0xff00ff00u : 0xffffff00u;
  c.DrawImage(img, Rect(10, 70, 20, 20), Rect(2, 0, 2, 2));
  c.Save();
  c.SetOpacity(0.5);
  c.DrawImage(img, Rect(40, 70, 20, 20), Rect(0, 0, 2, 2));
  c.Restore();
  c.Save();
  c.ClipRect(Rect(70, 70, 10, 10));
  c.FillRect(Rect(60, 60, 40, 40), Color(0, 0, 0));
  c.Restore();
  c.DrawLine(Point(120, 100), Point(190, 100), Color(0, 128, 0));
}

TEST(Win32Canvas, ShapesImagesAndClipsLandWhereTheyMust) {
  struct Probe {
    int x, y;
    uint32_t want;
    const char* what;
  };
  const Probe probes[] = {
      {50, 35, 0xffff0000u, "inside the rounded fill"},
      {11, 35, 0xffff0000u, "the fill's left edge"},
      {10, 10, 0x00000000u, "outside the rounded corner"},
      {100, 35, 0xff0000ffu, "the stroke's left side"},
      {140, 35, 0x00000000u, "inside the stroke"},
      {20, 80, 0xffffff00u, "the image's right half by its source rectangle"},
      {50, 80, 0x80008000u, "the left half at half opacity"},
      {75, 75, 0xff000000u, "the fill inside the clip"},
      {65, 65, 0x00000000u, "the fill outside the clip"},
      {95, 95, 0x00000000u, "the fill past the clip"},
      {190, 100, 0xff008000u, "the line's last point"},
      {191, 100, 0x00000000u, "past the line"},
  };
  for (double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    Image image(static_cast<int>(200 * scale), static_cast<int>(120 * scale));
    image.SetDevicePixelRatio(scale);
    PaintShapes(*backend::CreateImageCanvas(image, true));
    for (const Probe& p : probes) {
      int x = static_cast<int>(p.x * scale + (scale > 1 ? 0.5 : 0)), y = static_cast<int>(p.y * scale + (scale > 1 ? 0.5 : 0));
      EXPECT_TRUE(Near(image.pixel(x, y), p.want, 2)) << p.what << " at " << p.x << "," << p.y;
    }
    // The corner is anti-aliased: partly covered pixels between in and out.
    int partial = 0;
    for (int y = 0; y < static_cast<int>(20 * scale); ++y)
      for (int x = 0; x < static_cast<int>(20 * scale); ++x) partial += A(image.pixel(x + static_cast<int>(10 * scale), y + static_cast<int>(10 * scale))) % 255 != 0;
    EXPECT_GT(partial, 3);
    EXPECT_TRUE(codec::SavePng(image, ShotPath(scale == 1 ? "shapes_1x.png" : "shapes_2x.png")));
  }
}

TEST(Win32Canvas, PaintsIntoADibSection) {
  win32::Dib dib;
  ASSERT_TRUE(dib.Resize(Size(200, 120)));
  win32::SurfaceCanvas canvas(dib.surface(), 1.0, true);
  PaintShapes(canvas);
  EXPECT_TRUE(Near(dib.surface().Row(35)[50], 0xffff0000u, 0));
  EXPECT_TRUE(Near(dib.surface().Row(10)[10], 0, 0));
  // GDI reads the same pixels: the DIB is what a layered window shows.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib.bitmap());
  COLORREF c = GetPixel(dc, 50, 35);
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_EQ(c, RGB(255, 0, 0));
}

TEST(Win32Codec, PngRoundTripKeepsPremultipliedPixels) {
  Image image(3, 2);
  const uint32_t pixels[] = {0xff102030u, 0x80402010u, 0x00000000u, 0xffffffffu, 0x40404040u, 0x01010000u};
  std::copy(std::begin(pixels), std::end(pixels), image.pixels());
  std::string png;
  ASSERT_TRUE(codec::EncodePng(image, png));
  EXPECT_EQ(png.substr(1, 3), "PNG");
  Image back = codec::Decode(png);
  ASSERT_EQ(back.size(), image.size());
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(Near(back.pixels()[i], pixels[i], 1)) << i;
  EXPECT_TRUE(codec::Decode("not a picture").isNull());
  EXPECT_TRUE(codec::Decode(png.substr(0, png.size() / 2)).isNull());
}

struct Sample {
  const char* lang;
  const char* text;
  const char* family;  // a family the line must be drawn with
};
const Sample kSamples[] = {
    {"en", "Downloading game resources: 42%", nullptr},
    {"ja", "ゲームリソースをダウンロード中：42%", "Noto Sans CJK"},
    {"th", "กำลังดาวน์โหลดข้อมูลเกม: 42%", "Loma"},
    {"ar", "جارٍ تنزيل موارد اللعبة: 42%", nullptr},
};

TEST(Win32Text, FontFilesRegisterAndOthersAreRefused) {
  RegisterFonts();
  auto& engine = win32::DWriteTextEngine::Instance();
  ASSERT_TRUE(engine.usable());
  EXPECT_TRUE(engine.AddFontFile(ExeDir() + "\\LomaN.ttf"));  // again: already there
  EXPECT_FALSE(engine.AddFontFile(ExeDir() + "\\win32_kit_tests.exe"));
  EXPECT_FALSE(engine.AddFontFile(ExeDir() + "\\no such font.ttf"));
}

TEST(Win32Text, EveryScriptMeasuresWrapsElidesAndFindsItsGlyphs) {
  RegisterFonts();
  auto& engine = win32::DWriteTextEngine::Instance();
  Font font = UiFont(16);
  int line = engine.LineHeight(font);
  EXPECT_GE(line, 16);
  EXPECT_LE(line, 32);
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.lang);
    std::string text = s.text;
    double advance = engine.Advance(font, text);
    EXPECT_GT(advance, 40);
    EXPECT_EQ(engine.MissingGlyphs(font, text), 0);
    if (s.family) {
      auto used = engine.FamiliesUsed(font, text);
      bool found = std::any_of(used.begin(), used.end(), [&](const std::string& f) { return f.find(s.family) == 0; });
      EXPECT_TRUE(found) << "drawn with " << (used.empty() ? "nothing" : used.front());
    }
    // One line when it fits, more (and narrower) when wrapped at half its width.
    Size one = engine.Bounds(font, static_cast<int>(advance) + 2, kTextWordWrap, text);
    EXPECT_EQ(one.height(), line);
    EXPECT_NEAR(one.width(), advance, 1);
    Size wrapped = engine.Bounds(font, static_cast<int>(advance / 2), kTextWordWrap, text);
    EXPECT_GE(wrapped.height(), 2 * line);
    EXPECT_LT(wrapped.width(), one.width());
    // Elided to half its width: a shorter text ending in the ellipsis that fits.
    int half = static_cast<int>(advance / 2);
    std::string elided = engine.ElideRight(font, text, half);
    ASSERT_GT(elided.size(), 3u);
    EXPECT_LT(elided.size(), text.size() + 3);
    EXPECT_EQ(elided.substr(elided.size() - 3), "\xE2\x80\xA6");
    EXPECT_LE(engine.Advance(font, elided), half);
    EXPECT_EQ(engine.ElideRight(font, text, static_cast<int>(advance) + 1), text);
    // Hit-testing gives character boundaries from the start to the end.
    EXPECT_EQ(engine.OffsetAt(font, text, 0), 0u);
    EXPECT_EQ(engine.OffsetAt(font, text, 100000), text.size());
    size_t mid = engine.OffsetAt(font, text, half);
    EXPECT_GT(mid, 0u);
    EXPECT_LT(mid, text.size());
    EXPECT_NE(static_cast<unsigned char>(text[mid]) & 0xC0, 0x80);
  }
}

// Where ink fell in `image` (alpha above a threshold), as a bounding rectangle.
Rect InkBounds(const Image& image, uint32_t background) {
  int l = image.width(), t = image.height(), r = -1, b = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
      }
  return r < 0 ? Rect() : Rect::FromCorners(Point(l, t), Point(r, b));
}

TEST(Win32Text, DrawsInsideItsRectangleTheRightWayUp) {
  RegisterFonts();
  Font font = UiFont(40);
  // A "T": its bar is at the top; the rows must not come out flipped.
  Image image(120, 80);
  backend::CreateImageCanvas(image, true)->DrawText(Rect(10, 10, 100, 60), kAlignLeft | kAlignTop, "T", font,
                                                    Color(0, 0, 0));
  Rect ink = InkBounds(image, 0);
  ASSERT_FALSE(ink.isEmpty());
  auto rowInk = [&](int y) {
    int n = 0;
    for (int x = 0; x < image.width(); ++x) n += A(image.pixel(x, y)) > 128;
    return n;
  };
  EXPECT_GT(rowInk(ink.top() + 1), 3 * rowInk(ink.bottom() - 1));

  // Clipped to its rectangle, placed by its alignment; a right-to-left paragraph starts
  // at the right, a left-to-right text in it too (kept whole).
  struct Row {
    int flags;
    const char* text;
    bool atLeft, atRight;
  };
  const Row rows[] = {
      {kAlignLeft | kAlignTop, "Short", true, false},
      {kAlignRight | kAlignBottom, "Short", false, true},
      {kAlignCenter, "Short", false, false},
      {kAlignLeft | kAlignTop, "Wide enough to spill out", true, true},
      {kAlignLeft, "جاري التحميل", true, false},
      {kAlignLeft | kTextRightToLeft, "جاري التحميل", false, true},
      {kAlignRight | kTextRightToLeft, "جاري التحميل", true, false},
      {kAlignLeft | kTextRightToLeft, "C:\\Games", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    SCOPED_TRACE(row.flags);
    Image wide(300, 100);
    Rect box(20, 20, 260, 60);
    backend::CreateImageCanvas(wide, true)->DrawText(box, row.flags, row.text, font, Color(0, 0, 0));
    Rect drawn = InkBounds(wide, 0);
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(box.contains(drawn));
    EXPECT_EQ(drawn.left() <= box.left() + 4, row.atLeft);
    EXPECT_EQ(drawn.right() >= box.right() - 4, row.atRight);
  }
}

TEST(Win32Text, SceneInFourLanguages) {
  RegisterFonts();
  for (double scale : {1.0, 2.0}) {
    Image image(static_cast<int>(420 * scale), static_cast<int>(300 * scale));
    image.SetDevicePixelRatio(scale);
    auto canvas = backend::CreateImageCanvas(image, true);
    canvas->FillRect(Rect(0, 0, 420, 300), Color(245, 245, 240));
    canvas->Save();
    canvas->ClipRect(Rect(0, 0, 420, 120));
    PaintShapes(*canvas);
    canvas->Restore();
    int y = 120;
    for (const Sample& s : kSamples) {
      Font font = UiFont(22);
      canvas->FillRoundedRect(RectF(8, y + 2, 404, 36), 6, Color(40, 60, 120, 40));
      canvas->DrawText(Rect(16, y, 388, 40), kAlignLeft | kAlignVCenter, s.text, font, Color(20, 20, 20));
      canvas->DrawText(Rect(16, y, 388, 40), kAlignRight | kAlignVCenter, s.lang, UiFont(14), Color(180, 40, 40));
      y += 44;
    }
    Rect drawn = InkBounds(image, image.pixel(0, 299 * scale));
    EXPECT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(codec::SavePng(image, ShotPath(scale == 1 ? "text_1x.png" : "text_2x.png")));
  }
}

// The UI loop: tasks from other threads and delayed ones run on the loop's thread, in the
// order of their times; Quit ends Run.
TEST(Win32UiLoop, RunsPostedAndDelayedTasksInOrderOnItsThread) {
  win32::UiLoop loop;
  std::vector<std::string> ran;
  DWORD loopThread = GetCurrentThreadId();
  bool allOnLoop = true;
  auto note = [&](const char* what) {
    return [&, what] {
      ran.push_back(what);
      allOnLoop = allOnLoop && GetCurrentThreadId() == loopThread;
    };
  };
  loop.PostDelayedTask(note("late"), std::chrono::milliseconds(120));
  loop.PostDelayedTask(note("soon"), std::chrono::milliseconds(40));
  std::thread other([&] { loop.PostTask(note("now")); });
  other.join();
  backend::PostUiTask(note("kit"), 60);
  loop.PostDelayedTask([&] { loop.Quit(); }, std::chrono::milliseconds(200));
  loop.Run();
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "soon", "kit", "late"}));
  EXPECT_TRUE(allOnLoop);
}

// A window built in code: a button and an edit field.
class InputWindow : public Window {
 public:
  int clicks = 0;
  RichEdit* edit = nullptr;
  Button* button = nullptr;

 protected:
  bool OnCreate() override {
    SetWindowAttribute("size", "240,120");
    SetWindowAttribute("shadowattached", "false");
    auto box = std::make_unique<VBox>();
    auto b = std::make_unique<Button>();
    b->SetAttribute("name", "btn");
    b->SetAttribute("height", "50");
    b->SetAttribute("bkcolor", "#FF2060A0");
    b->AttachClick([this](const EventArgs&) {
      ++clicks;
      return true;
    });
    auto e = std::make_unique<RichEdit>();
    e->SetAttribute("name", "edit");
    e->SetAttribute("height", "40");
    button = b.get();
    edit = e.get();
    box->Add(std::move(b));
    box->Add(std::move(e));
    AttachRoot(std::move(box));
    return true;
  }
};

// Pumps the thread's messages until `done` or two seconds.
template <typename F>
bool PumpUntil(F done) {
  DWORD end = GetTickCount() + 2000;
  MSG msg;
  while (!done() && GetTickCount() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  }
  return done();
}

// What the system sends a window (mouse presses, typed characters, keys) reaches the
// kit's controls, and the window's picture is what it painted.
TEST(Win32Window, SystemInputReachesTheControls) {
  win32::UiLoop loop;
  auto* window = new InputWindow();
  ASSERT_TRUE(window->Create(nullptr, "InputTest"));
  window->ShowWindow(true, true);
  window->EnsureLayout();
  HWND hwnd = static_cast<HWND>(window->native()->Handle());
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(window->Geometry().size(), Size(240, 120));

  auto at = [](Point p) { return MAKELPARAM(p.x(), p.y()); };
  Point onButton = window->button->rect().center();
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(onButton));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, at(onButton));
  EXPECT_TRUE(PumpUntil([&] { return window->clicks == 1; })) << window->clicks;

  // Resting on the button shows its tooltip; moving onto the edit (which has none) hides it.
  window->button->SetTooltip("Press me");
  auto tipShown = [] {
    bool shown = false;
    EnumThreadWindows(GetCurrentThreadId(), [](HWND w, LPARAM found) {
      wchar_t name[64] = {};
      GetClassNameW(w, name, 64);
      if (std::wstring(name) == TOOLTIPS_CLASSW && IsWindowVisible(w)) *reinterpret_cast<bool*>(found) = true;
      return TRUE;
    }, reinterpret_cast<LPARAM>(&shown));
    return shown;
  };
  // The pointer itself goes there too: the window watches for it leaving.
  auto pointTo = [&](Point p) {
    POINT s{p.x(), p.y()};
    ClientToScreen(hwnd, &s);
    SetCursorPos(s.x, s.y);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, at(p));
  };
  pointTo(onButton);
  EXPECT_TRUE(PumpUntil(tipShown));
  pointTo(window->edit->rect().center());
  EXPECT_TRUE(PumpUntil([&] { return !tipShown(); }));

  // A click gives the edit the focus; characters (a surrogate pair among them) and
  // Backspace edit its text.
  Point onEdit = window->edit->rect().center();
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(onEdit));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, at(onEdit));
  for (wchar_t c : std::wstring(L"ab\u65e5\xd83d\xde00x")) PostMessageW(hwnd, WM_CHAR, c, 1);
  PostMessageW(hwnd, WM_KEYDOWN, VK_BACK, 1);
  EXPECT_TRUE(PumpUntil([&] { return window->edit->GetText() == "ab\xE6\x97\xA5\xF0\x9F\x98\x80"; }))
      << window->edit->GetText();

  // The layered window's picture: the button's colour where the button is.
  Image picture = window->RenderToImage();
  ASSERT_EQ(picture.size(), Size(240, 120));
  EXPECT_TRUE(Near(picture.pixel(onButton.x(), onButton.y()), 0xff2060a0u, 1));
  EXPECT_TRUE(codec::SavePng(picture, ShotPath("input_window.png")));

  window->Close();
  bool gone = PumpUntil([&] { return !IsWindow(hwnd); });
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace vlm::kit
