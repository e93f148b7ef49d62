/*
 * Implements the text side of a Label. Attributes set a literal text or a language key, a font id,
 * four state colours, padding, line mode, ellipsis and alignment, and GetText resolves the key
 * through GlobalManager on every call. TextExtent measures the text for layout, while TextRect and
 * PaintText place it inside the control less its padding. Left and right swap in both of these
 * when the language reads right to left.
 */
#include "kit/label.h"

#include <algorithm>
#include <cmath>

#include "kit/global_manager.h"

namespace vlm::kit {
namespace {

// Splits at every '\n' and keeps empty pieces, so "a\n\nb" gives three lines and "a\n" gives "a"
// and "".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) return lines;
    start = nl + 1;
  }
}

int ParseAlign(const std::string& value, int current) {
  // Each word replaces only the axis it names, so "bottom" keeps the current horizontal flag.
  // Unknown words are ignored.
  int h = current & kAlignHorizontalMask;
  int v = current & kAlignVerticalMask;
  for (const auto& w : SplitWords(value, " ,|")) {
    if (w == "left") h = kAlignLeft;
    else if (w == "center" || w == "hcenter") h = kAlignHCenter;
    else if (w == "right") h = kAlignRight;
    else if (w == "top") v = kAlignTop;
    else if (w == "vcenter") v = kAlignVCenter;
    else if (w == "bottom") v = kAlignBottom;
  }
  return h | v;
}

}  // namespace

bool Label::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "text") text_ = value;
  else if (name == "textid") textId_ = value;
  else if (name == "font") fontId_ = value;
  else if (name == "normaltextcolor" || name == "textcolor") textColors_[0] = value;
  else if (name == "hottextcolor") textColors_[1] = value;
  else if (name == "pushedtextcolor") textColors_[2] = value;
  else if (name == "disabledtextcolor") textColors_[3] = value;
  else if (name == "textpadding") textPadding_ = ParseMargins(value);
  else if (name == "singleline") singleLine_ = ParseBool(value);
  else if (name == "multiline") singleLine_ = !ParseBool(value);
  else if (name == "endellipsis" || name == "ellipsis") ellipsis_ = ParseBool(value);
  else if (name == "align" || name == "textalign") textAlign_ = ParseAlign(value, textAlign_);
  else return Control::SetAttribute(name, value);
  // Every attribute handled here asks for a new layout, colours included. Names that fall through
  // return from Control and never reach this line.
  NeedLayout();
  return true;
}

std::string Label::GetText() const {
  if (!textId_.empty()) return GlobalManager::Instance().GetText(textId_);
  return text_;
}

void Label::SetText(const std::string& text) {
  // Setting the same literal again does nothing only while no key is set. Otherwise the key is
  // dropped so that the literal shows.
  if (text_ == text && textId_.empty()) return;
  text_ = text;
  textId_.clear();
  NeedLayout();
}

void Label::SetTextId(const std::string& id) {
  textId_ = id;
  NeedLayout();
}

void Label::SwapStateTextColor(ControlState state, Label& other) {
  int i = static_cast<int>(state);
  std::swap(textColors_[i], other.textColors_[i]);
  Invalidate();
  other.Invalidate();
}

Font Label::font() const { return GlobalManager::Instance().GetFont(fontId_, IsButtonFont()); }

Size Label::TextExtent(int availableWidth) const {
  std::string text = GetText();
  int padW = textPadding_.left() + textPadding_.right();
  int padH = textPadding_.top() + textPadding_.bottom();
  TextEngine& engine = TextEngine::Get();
  Font f = font();
  int lineHeight = engine.LineHeight(f);
  // Empty text still takes one line height plus padding, so an empty label keeps its height.
  if (text.empty()) return Size(padW, lineHeight + padH);
  if (singleLine_) {
    // A literal line break still starts a new line in a single-line label.
    int w = 0, lines = 0;
    for (const std::string& line : SplitLines(text)) {
      // Advances are fractional and are rounded up to whole pixels, so an advance of 40.2 counts
      // as 41.
      w = std::max(w, static_cast<int>(std::ceil(engine.Advance(f, line))));
      ++lines;
    }
    return Size(w + padW, lineHeight * lines + padH);
  }
  // Without a bound, the text gets a width of 1<<20 pixels to lay out in. A bounded width keeps at
  // least 1 pixel after the padding is taken off.
  int width = availableWidth >= 0 ? std::max(1, availableWidth - padW) : 1 << 20;
  Size s = engine.Bounds(f, width, kTextWordWrap | kAlignLeft | kAlignTop, text);
  return Size(s.width() + padW, s.height() + padH);
}

Size Label::EstimateContent(Size available) {
  // An auto-width label measures its text without a bound, so its width follows the text. A label
  // of any other width kind wraps to the width it is offered.
  int availW = width_.kind == SizeSpec::kAuto ? -1 : available.width();
  Size text = TextExtent(availW);
  // expandedTo keeps the larger value in each dimension, so Control's own estimate can make the
  // label bigger than its text.
  return text.expandedTo(Control::EstimateContent(available));
}

std::string Label::CurrentTextColor() const {
  // The state value indexes textColors_ directly: 0 normal, 1 hot, 2 pushed, 3 disabled, as
  // SetAttribute fills them. A pushed label without its own colour borrows the hot one, and any
  // other empty slot falls back to the normal colour.
  int s = static_cast<int>(state());
  if (!textColors_[s].empty()) return textColors_[s];
  if (s == static_cast<int>(ControlState::kPushed) && !textColors_[1].empty()) return textColors_[1];
  return textColors_[0];
}

Insets Label::PlacedTextPadding() const {
  if (!GlobalManager::Instance().rightToLeft()) return textPadding_;
  // Swaps left and right and keeps top and bottom, so padding 10,0,2,0 becomes 2,0,10,0.
  return Insets(textPadding_.right(), textPadding_.top(), textPadding_.left(), textPadding_.bottom());
}

bool Label::Elided() const {
  if (!singleLine_ || !ellipsis_) return false;
  std::string text = GetText();
  if (text.empty()) return false;
  // The unswapped padding is fine here, because only the width is compared and left plus right is
  // the same either way.
  Rect r = rect_.marginsRemoved(textPadding_);
  return std::ceil(TextEngine::Get().Advance(font(), text)) > r.width();
}

std::string Label::TooltipText() const {
  std::string own = Control::TooltipText();
  // A tooltip of the control's own always wins. Only a shortened text offers its full text
  // instead.
  if (!own.empty() || !Elided()) return own;
  return GetText();
}

Rect Label::TextRect() const {
  if (GetText().empty()) return {};
  Rect r = rect_.marginsRemoved(PlacedTextPadding());
  int padW = textPadding_.left() + textPadding_.right();
  // TextExtent includes the padding, so it is subtracted again. Measuring at rect_.width() wraps
  // the text as painting will.
  Size extent = TextExtent(rect_.width());
  extent = Size(extent.width() - padW, extent.height() - textPadding_.top() - textPadding_.bottom());
  // An eliding label never reports a text wider than its room, which matches the shortened text
  // that gets painted.
  if (singleLine_ && ellipsis_) extent.setWidth(std::min(extent.width(), r.width()));
  int h = textAlign_ & kAlignHorizontalMask;
  // Start and end swap sides when the language reads from right to left.
  if (GlobalManager::Instance().rightToLeft() && h != kAlignHCenter)
    h = h == kAlignRight ? kAlignLeft : kAlignRight;
  int v = textAlign_ & kAlignVerticalMask;
  // With r starting at 10 and 100 wide and a text extent of 40, right alignment gives x = 70,
  // centre gives 40 and left gives 10.
  int x = h == kAlignRight ? r.right() + 1 - extent.width()
          : h == kAlignHCenter ? r.left() + (r.width() - extent.width()) / 2
                               : r.left();
  int y = v == kAlignBottom ? r.bottom() + 1 - extent.height()
          : v == kAlignVCenter ? r.top() + (r.height() - extent.height()) / 2
                               : r.top();
  return Rect(x, y, extent.width(), extent.height());
}

void Label::PaintText(Canvas& canvas) {
  std::string text = GetText();
  if (text.empty()) return;
  Rect r = rect_.marginsRemoved(PlacedTextPadding());
  if (r.width() <= 0 || r.height() <= 0) return;
  // A colour that is empty or does not resolve is drawn as black.
  Color color = ResolveColor(CurrentTextColor()).value_or(Color(0, 0, 0));
  Font f = font();
  int flags = textAlign_;
  if (!singleLine_) {
    flags |= kTextWordWrap;
  } else if (ellipsis_) {
    // Only single-line text is shortened. Multi-line text wraps instead.
    text = TextEngine::Get().ElideRight(f, text, r.width());
  }
  // The paragraph reads right to left: start alignment follows it, and the text engine
  // orders the runs (numbers and Latin words keep their own direction inside).
  if (GlobalManager::Instance().rightToLeft()) flags |= kTextRightToLeft;
  canvas.DrawText(r, flags, text, f, color);
}

}  // namespace vlm::kit
