/*
 * Implements a single-line field that keeps its text as UTF-8 and its caret as a byte offset,
 * moved one character at a time by skipping continuation bytes. Typed input goes through
 * InsertText, which filters it and applies the character limit. Edits from typing or keys call
 * TextChangedByUser to re-layout and fire kTextChange; SetText from code does neither. Painting
 * and mouse hits work on Displayed(), which is bullets for a password, so offsets are converted
 * between text and bullets by counting characters.
 */
#include "kit/rich_edit.h"

#include <algorithm>

#include "kit/global_manager.h"

namespace vlm::kit {
namespace {

// UTF-8 continuation bytes have the top bits 10, for example 0xA9 & 0xC0 == 0x80.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// In "aé" (bytes 61 C3 A9), starting from 1 it moves to 2, skips the continuation byte A9 and
// returns 3. At or past the end it returns the size.
size_t NextBoundary(const std::string& s, size_t at) {
  if (at >= s.size()) return s.size();
  ++at;
  while (at < s.size() && IsContinuation(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

// From 3 in "aé" it steps to 2 (A9, a continuation byte), then to 1 (C3, a lead byte), and returns
// 1.
size_t PrevBoundary(const std::string& s, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && IsContinuation(static_cast<unsigned char>(s[at]))) --at;
  return at;
}

// Counts lead bytes before byte offset end, which equals the number of characters there: "aé" with
// end 3 gives 2.
size_t CountChars(const std::string& s, size_t end) {
  size_t n = 0;
  for (size_t i = 0; i < end && i < s.size(); ++i)
    if (!IsContinuation(static_cast<unsigned char>(s[i]))) ++n;
  return n;
}

// Control characters (below space, DEL) are never typed into a field.
bool Printable(const std::string& typed) {
  // Only the first byte is tested, so a multi-byte character, whose lead byte is 0xC0 or above,
  // passes.
  return !typed.empty() && static_cast<unsigned char>(typed[0]) >= 0x20 && typed[0] != 0x7f;
}

// Each bullet is three bytes, so sizeof(kBullet) - 1 is 3.
const char kBullet[] = "\xE2\x80\xA2";

}  // namespace

bool RichEdit::SetAttribute(const std::string& name, const std::string& value) {
  // Returns true for every name handled here. rich, autovscroll and autohscroll are accepted with
  // no effect, and any other name goes to Label.
  if (name == "number") numberOnly_ = ParseBool(value);
  else if (name == "wantreturnmsg" || name == "wantreturn") wantReturn_ = ParseBool(value);
  else if (name == "readonly") readOnly_ = ParseBool(value);
  else if (name == "password") password_ = ParseBool(value);
  else if (name == "limittext") limit_ = ParseInt(value, -1);
  else if (name == "prompttext") prompt_ = value;
  else if (name == "prompttextid") promptId_ = value;
  else if (name == "promptcolor") promptColor_ = value;
  else if (name == "rich" || name == "autovscroll" || name == "autohscroll") {}
  else if (name == "text") { SetText(value); }
  else return Label::SetAttribute(name, value);
  return true;
}

void RichEdit::SetText(const std::string& text) {
  Label::SetText(text);
  // Putting the caret at the end of the new text keeps it on a character boundary.
  caret_ = text_.size();
}

std::string RichEdit::Displayed() const {
  if (!password_) return text_;
  std::string bullets;
  // Produces one bullet per character, not per byte: "aé" gives two bullets, which is 6 bytes.
  for (size_t i = CountChars(text_, text_.size()); i > 0; --i) bullets += kBullet;
  return bullets;
}

size_t RichEdit::DisplayedCaret() const {
  size_t caret = std::min(caret_, text_.size());
  // With a password, caret 3 in "aé" covers 2 characters, times 3 bytes, so it maps to 6.
  return password_ ? CountChars(text_, caret) * (sizeof(kBullet) - 1) : caret;
}

void RichEdit::TextChangedByUser() {
  NeedLayout();
  FireEvent(EventType::kTextChange);
}

void RichEdit::InsertText(const std::string& input) {
  if (readOnly_) return;
  std::string add;
  // room is the number of characters still allowed, or npos when there is no limit. With limit 5
  // and 3 characters it is 2. With text already past the limit, the min gives 0 rather than
  // wrapping around.
  size_t room = limit_ >= 0 ? static_cast<size_t>(limit_) - std::min<size_t>(limit_, CountChars(text_, text_.size()))
                            : std::string::npos;
  for (size_t i = 0; i < input.size() && room > 0;) {
    size_t next = NextBoundary(input, i);
    // Only the first byte of each character is checked, so a multi-byte character is never taken
    // as a digit.
    char c = input[i];
    // Digits only in a number field: the ASCII ones the value is read with.
    bool skip = c == '\n' || c == '\r' || (numberOnly_ && !(c >= '0' && c <= '9'));
    if (!skip) {
      add.append(input, i, next - i);
      // npos means no limit and is never counted down.
      if (room != std::string::npos) --room;
    }
    i = next;
  }
  if (add.empty()) return;
  // The clamp means insert never receives an offset past the end.
  caret_ = std::min(caret_, text_.size());
  text_.insert(caret_, add);
  caret_ += add.size();
  textId_.clear();
  TextChangedByUser();
}

bool RichEdit::OnKeyDown(const KeyEvent& event) {
  caret_ = std::min(caret_, text_.size());
  switch (event.key) {
    case Key::kReturn:
    case Key::kEnter:
      if (wantReturn_) {
        FireEvent(EventType::kReturn);
        return true;
      }
      // Returning false leaves Enter unhandled when the field does not want it.
      return false;
    case Key::kLeft: caret_ = PrevBoundary(text_, caret_); Invalidate(); return true;
    case Key::kRight: caret_ = NextBoundary(text_, caret_); Invalidate(); return true;
    case Key::kHome: caret_ = 0; Invalidate(); return true;
    case Key::kEnd: caret_ = text_.size(); Invalidate(); return true;
    case Key::kBackspace: {
      // The key counts as handled even when nothing is deleted.
      if (readOnly_ || caret_ == 0) return true;
      size_t from = PrevBoundary(text_, caret_);
      text_.erase(from, caret_ - from);
      caret_ = from;
      TextChangedByUser();
      return true;
    }
    case Key::kDelete: {
      if (readOnly_ || caret_ >= text_.size()) return true;
      text_.erase(caret_, NextBoundary(text_, caret_) - caret_);
      TextChangedByUser();
      return true;
    }
    case Key::kEscape:
    case Key::kTab:
      return false;
    default:
      break;
  }
  // Ctrl+A is consumed and does nothing.
  if (event.ctrl && event.key == Key::kA) return true;
  // A key pressed with Ctrl never inserts text.
  if (!event.ctrl && Printable(event.text)) {
    InsertText(event.text);
    return true;
  }
  return false;
}

void RichEdit::OnButtonDown(const Point& pt) {
  Label::OnButtonDown(pt);
  std::string d = Displayed();
  // The click x is measured from the text's left padding edge and turned into a byte offset into
  // the displayed string.
  size_t at = TextEngine::Get().OffsetAt(font(), d, pt.x() - (rect_.left() + textPadding_.left()));
  if (!password_) {
    caret_ = at;
  } else {
    // Back from bullets to the same character of the text.
    size_t chars = CountChars(d, at);
    caret_ = 0;
    for (size_t i = 0; i < chars; ++i) caret_ = NextBoundary(text_, caret_);
  }
}

void RichEdit::OnSetFocus() { Label::OnSetFocus(); }
void RichEdit::OnKillFocus() { Label::OnKillFocus(); }

void RichEdit::PaintText(Canvas& canvas) {
  Rect r = rect_.marginsRemoved(textPadding_);
  if (r.width() <= 0 || r.height() <= 0) return;
  CanvasSaver saver(canvas);
  canvas.ClipRect(rect_);
  Font f = font();
  std::string d = Displayed();
  Color textColor = ResolveColor(CurrentTextColor()).value_or(Color(0, 0, 0));
  if (d.empty() && !focused()) {
    // A prompt id, looked up through GlobalManager, takes precedence over the literal prompt text.
    std::string prompt = promptId_.empty() ? prompt_ : GlobalManager::Instance().GetText(promptId_);
    canvas.DrawText(r, textAlign_, prompt, f, ResolveColor(promptColor_).value_or(Color(160, 160, 160)));
  } else {
    canvas.DrawText(r, textAlign_, d, f, textColor);
  }
  if (focused() && !readOnly_) {
    TextEngine& engine = TextEngine::Get();
    int textW = static_cast<int>(engine.Advance(f, d));
    int startX = r.left();
    // For centred text with r.left() 10, width 100 and textW 40, the text starts at 10 + 30 = 40.
    if (textAlign_ & kAlignHCenter) startX = r.left() + (r.width() - textW) / 2;
    else if (textAlign_ & kAlignRight) startX = r.right() + 1 - textW;
    int x = startX + static_cast<int>(engine.Advance(f, d.substr(0, DisplayedCaret())));
    int h = engine.LineHeight(f);
    // The caret is a vertical line one line-height tall, centred in the text rectangle.
    int y = r.top() + (r.height() - h) / 2;
    canvas.DrawLine(Point(x, y), Point(x, y + h - 1), textColor);
  }
}

}  // namespace vlm::kit
