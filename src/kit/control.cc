/*
 * Implements the behaviour every control shares: reading layout attributes, estimating its size,
 * painting, and turning mouse and focus notifications into events. Attributes from style classes
 * and from the element both pass through SetAttribute, which stores them and asks the owning
 * window to lay out again. Painting runs in a fixed order (background colour, background image,
 * state image, text, border) under the control's opacity. Images are looked up relative to the
 * control's layout folder, optionally in a per-language variant. An event goes first to the
 * control's own handlers in the order they were attached, then to the window, unless a handler
 * returns false.
 */
#include "kit/control.h"
#include "kit/tab_box.h"

#include <algorithm>

#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/window.h"

namespace vlm::kit {

// A lower-case name for each event type; "?" only for a value outside the enumeration.
const char* EventTypeName(EventType type) {
  switch (type) {
    case EventType::kAll: return "all";
    case EventType::kClick: return "click";
    case EventType::kSelect: return "select";
    case EventType::kUnselect: return "unselect";
    case EventType::kMouseEnter: return "mouseenter";
    case EventType::kMouseLeave: return "mouseleave";
    case EventType::kButtonDown: return "buttondown";
    case EventType::kButtonUp: return "buttonup";
    case EventType::kReturn: return "return";
    case EventType::kSetFocus: return "setfocus";
    case EventType::kKillFocus: return "killfocus";
    case EventType::kScrollChange: return "scrollchange";
    case EventType::kTextChange: return "textchange";
    case EventType::kValueChange: return "valuechange";
  }
  return "?";
}

Control::Control() = default;

Control::~Control() {
  // The window is told to forget this control, so it holds no pointer to a destroyed control.
  if (window_) window_->ForgetControl(this);
}

void Control::SetOwner(Window* window, Box* parent) {
  // Moving to another window makes the old window forget this control first; staying in the same
  // window only updates the pointers.
  if (window_ && window_ != window) window_->ForgetControl(this);
  window_ = window;
  parent_ = parent;
}

// An unrecognised name returns false and asks for no layout, so the caller can tell that the
// attribute was not taken. "class" applies the class's attributes at this point, so attributes
// that come later override them.
bool Control::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "class") ApplyClass(value);
  else if (name == "name") name_ = value;
  else if (name == "width") width_ = SizeSpec::Parse(value);
  else if (name == "height") height_ = SizeSpec::Parse(value);
  else if (name == "minwidth") minSize_.setWidth(ParseInt(value));
  else if (name == "minheight") minSize_.setHeight(ParseInt(value));
  else if (name == "maxwidth") maxSize_.setWidth(ParseInt(value, 1 << 20));
  else if (name == "maxheight") maxSize_.setHeight(ParseInt(value, 1 << 20));
  else if (name == "margin") margin_ = ParseMargins(value);
  else if (name == "halign") halign_ = value == "center" ? HAlign::kCenter : value == "right" ? HAlign::kRight : HAlign::kLeft;
  else if (name == "valign") valign_ = value == "center" ? VAlign::kCenter : value == "bottom" ? VAlign::kBottom : VAlign::kTop;
  else if (name == "visible") SetVisible(ParseBool(value));
  else if (name == "enabled") SetEnabled(ParseBool(value));
  else if (name == "mouse") mouseEnabled_ = ParseBool(value);
  else if (name == "bkcolor") bkColor_ = value;
  else if (name == "normalcolor") stateColors_[0] = value;
  else if (name == "hotcolor") stateColors_[1] = value;
  else if (name == "pushedcolor") stateColors_[2] = value;
  else if (name == "disabledcolor") stateColors_[3] = value;
  else if (name == "bkimage") SetBkImage(value);
  else if (name == "bkimageadaptlanguage") bkImageAdaptLanguage_ = ParseBool(value);
  else if (name == "normalimage") SetStateImage(ControlState::kNormal, value);
  else if (name == "hotimage") SetStateImage(ControlState::kHot, value);
  else if (name == "pushedimage") SetStateImage(ControlState::kPushed, value);
  else if (name == "disabledimage") SetStateImage(ControlState::kDisabled, value);
  else if (name == "focusedimage") SetFocusedImage(value);
  else if (name == "bordercolor") borderColor_ = value;
  else if (name == "bordersize") borderSize_ = ParseInt(value);
  else if (name == "borderround") borderRound_ = ParseInt(value);
  else if (name == "rtlmirror") rtlMirror_ = ParseBool(value);
  else if (name == "alpha") alpha_ = std::clamp(ParseInt(value, 255), 0, 255);
  else if (name == "tooltiptext" || name == "tooltip") SetTooltip(value);
  else if (name == "tooltiptextid") tooltipId_ = value;
  else if (name == "cursortype") handCursor_ = value == "hand";
  else if (name == "userdata" || name == "dataid") userData_ = value;
  else if (name == "channel") {
    // The value is a space-separated list of platform tags. With "win mac" and a platform tag of
    // "mac", channelVisible_ becomes true; with "win" alone it becomes false.
    channel_ = value;
    auto tags = SplitWords(value, " ");
    const std::string& mine = GlobalManager::Instance().platformTag();
    channelVisible_ = std::find(tags.begin(), tags.end(), mine) != tags.end();
  } else {
    // Unknown attributes return here, before NeedLayout.
    return false;
  }
  // Every recognised attribute, visual ones included, asks for a relayout; this does nothing while
  // the control has no window.
  NeedLayout();
  return true;
}

void Control::ApplyClass(const std::string& classNames) {
  // Class names are separated by spaces and applied left to right, so a later class overrides an
  // earlier one; unknown class names are skipped.
  for (const auto& cls : SplitWords(classNames, " ")) {
    if (auto* attrs = GlobalManager::Instance().style().Class(cls)) ApplyAttributes(*attrs);
  }
}

void Control::ApplyAttributes(const std::vector<std::pair<std::string, std::string>>& attributes) {
  for (const auto& [k, v] : attributes) SetAttribute(k, v);
}

void Control::SetPos(const Rect& rect) { rect_ = rect; }

Size Control::EstimateSize(Size available) {
  // A fixed axis is used as it is, and only the other axes are measured: with width fixed at 100,
  // height auto and 300x200 available, content is estimated within 100x200 and only its height is
  // kept.
  int w = width_.kind == SizeSpec::kFixed ? width_.value : -1;
  int h = height_.kind == SizeSpec::kFixed ? height_.value : -1;
  if (w < 0 || h < 0) {
    Size content = EstimateContent(Size(w >= 0 ? w : available.width(), h >= 0 ? h : available.height()));
    if (w < 0) w = content.width();
    if (h < 0) h = content.height();
  }
  // Min wins when max is below it: min 50 with max 20 gives 50.
  w = std::clamp(w, minSize_.width(), std::max(minSize_.width(), maxSize_.width()));
  h = std::clamp(h, minSize_.height(), std::max(minSize_.height(), maxSize_.height()));
  return Size(w, h);
}

Size Control::EstimateContent(Size available) {
  // The base content size is the larger of the background image and the normal state image on each
  // axis.
  Size s = ImageExtent(bkImage_, bkImageAdaptLanguage_);
  return s.expandedTo(ImageExtent(stateImages_[0]));
}

void Control::NeedLayout() {
  if (window_) window_->Relayout();
}

void Control::Invalidate() {
  if (window_) window_->InvalidateRect(rect_);
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // Hiding lets the window react (ControlHidden) before the relayout; showing only relayouts.
  if (!visible && window_) window_->ControlHidden(this);
  NeedLayout();
}

bool Control::IsVisibleInTree() const {
  // Walks up through the parents: the control is off screen when any ancestor is hidden, or when
  // any ancestor is a TabBox page other than the current one.
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->visible()) return false;
    // A page of a tab box that is not the selected one is not on screen either.
    if (auto* tabs = dynamic_cast<const TabBox*>(c->parent_); tabs && tabs->currentPage() != c) return false;
  }
  return true;
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A disabled control drops its hot and pushed flags, so it does not come back looking pressed
  // when it is enabled again.
  if (!enabled) { hot_ = false; pushed_ = false; }
  Invalidate();
}

bool Control::IsEnabledInTree() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->enabled_) return false;
  return true;
}

ControlState Control::state() const {
  // Disabled wins over pushed, and pushed over hot; the disabled check covers every ancestor.
  if (!IsEnabledInTree()) return ControlState::kDisabled;
  if (pushed_) return ControlState::kPushed;
  if (hot_) return ControlState::kHot;
  return ControlState::kNormal;
}

bool Control::focused() const { return window_ && window_->focusedControl() == this; }

void Control::SetBkImage(const std::string& value) {
  bkImage_ = ImageDesc::Parse(value);
  Invalidate();
}

void Control::SetStateImage(ControlState state, const std::string& value) {
  stateImages_[static_cast<int>(state)] = ImageDesc::Parse(value);
  Invalidate();
}

void Control::SwapStateImage(ControlState state, Control& other) {
  // Exchanges one state's image description with another control's, then repaints both.
  int i = static_cast<int>(state);
  std::swap(stateImages_[i], other.stateImages_[i]);
  // Image names are relative to each control's layout folder; both come from one
  // layout whenever looks are exchanged, so the descriptions stay valid.
  Invalidate();
  other.Invalidate();
}

std::string Control::TooltipText() const {
  // A text id, when one is set, is looked up through the global manager and takes precedence over
  // the literal tooltip.
  if (!tooltipId_.empty()) return GlobalManager::Instance().GetText(tooltipId_);
  return tooltip_;
}

std::string Control::ImagePackagePath(const std::string& file, bool adapt) const {
  auto& gm = GlobalManager::Instance();
  // With `adapt`, the language is inserted before the extension of the themed path: a path ending
  // in btn.png becomes btn_ar.png for language "ar", and that variant is used only if the file
  // exists. A dot that appears only in a folder name, or no dot at all, gives no variant.
  std::string path = gm.ThemePath(resourceDir_ + file);
  if (adapt) {
    std::string lang = gm.EffectiveImageLanguage();
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (!lang.empty() && dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      std::string variant = path.substr(0, dot) + "_" + lang + path.substr(dot);
      if (gm.FileExists(variant)) return variant;
    }
  }
  return path;
}

const Image* Control::LoadImage(const ImageDesc& desc, bool adapt) const {
  if (desc.empty()) return nullptr;
  return GlobalManager::Instance().GetImage(ImagePackagePath(desc.file, adapt));
}

Size Control::ImageExtent(const ImageDesc& desc, bool adapt) const {
  if (desc.empty()) return Size(0, 0);
  // With a destination rectangle, the size reaches from the control's origin to that rectangle's
  // far edges, so its offset inside the control counts as well.
  if (desc.dest) return Size(desc.dest->right() + 1, desc.dest->bottom() + 1);
  const Image* image = LoadImage(desc, adapt);
  if (!image) return Size(0, 0);
  // Otherwise the size is the source rectangle's size, or the whole image when there is no source
  // rectangle; an image that fails to load counts as empty.
  return desc.source ? desc.source->size() : image->size();
}

std::optional<Color> Control::ResolveColor(const std::string& nameOrValue) const {
  if (nameOrValue.empty()) return std::nullopt;
  return GlobalManager::Instance().style().Color(nameOrValue);
}

bool Control::DrawImageDesc(Canvas& canvas, const ImageDesc& desc, const Rect& bounds, bool adapt) {
  const Image* image = LoadImage(desc, adapt);
  if (!image) return false;
  if (!GlobalManager::Instance().rightToLeft()) {
    DrawImage(canvas, *image, desc, bounds);
    return true;
  }
  // Right to left: a placed picture (a radio mark at the start of its text) moves to the
  // other end; a picture that points somewhere turns round when the layout says so.
  ImageDesc mirrored = desc;
  if (desc.dest) {
    const Rect& d = *desc.dest;
    // The destination keeps its size and top and is reflected across the width of the bounds: with
    // bounds 200 wide and a destination at left 4 with width 16, the new left is 200 - 4 - 16 =
    // 180.
    mirrored.dest = Rect(bounds.width() - d.left() - d.width(), d.top(), d.width(), d.height());
  }
  // rtlMirror_ also flips the pixels; without it only the position moves.
  if (rtlMirror_) {
    DrawImage(canvas, image->Mirrored(), mirrored, bounds);
  } else {
    DrawImage(canvas, *image, mirrored, bounds);
  }
  return true;
}

void Control::Paint(Canvas& canvas) {
  if (rect_.isEmpty()) return;
  double old = canvas.opacity();
  // The control's alpha multiplies the opacity already in effect: alpha 128 under opacity 0.5
  // gives about 0.25. The old opacity is restored after the border is painted.
  if (alpha_ < 255) canvas.SetOpacity(old * alpha_ / 255.0);
  PaintBkColor(canvas);
  PaintBkImage(canvas);
  PaintStatusImage(canvas);
  PaintText(canvas);
  PaintBorder(canvas);
  canvas.SetOpacity(old);
}

void Control::PaintBkColor(Canvas& canvas) {
  // Colour precedence: the current state's colour first. Then, for a state other than normal, the
  // normal colour, but only when no bkcolor is set. Then bkcolor. For example, hot with only
  // normalcolor and no bkcolor paints normalcolor; with bkcolor set, it paints bkcolor.
  std::string name = bkColor_;
  int s = static_cast<int>(state());
  if (!stateColors_[s].empty()) name = stateColors_[s];
  else if (s != 0 && !stateColors_[0].empty() && name.empty()) name = stateColors_[0];
  auto color = ResolveColor(name);
  // No colour set, or a name the style cannot resolve, paints no background.
  if (!color) return;
  if (borderRound_ > 0) canvas.FillRoundedRect(RectF(rect_), borderRound_, *color);
  else canvas.FillRect(rect_, *color);
}

void Control::PaintBkImage(Canvas& canvas) { DrawImageDesc(canvas, bkImage_, rect_, bkImageAdaptLanguage_); }

void Control::PaintStatusImage(Canvas& canvas) {
  ControlState s = state();
  const ImageDesc* desc = &stateImages_[static_cast<int>(s)];
  // Hot without its own image keeps the normal look; pushed falls back to hot.
  if (desc->empty() && s == ControlState::kPushed) desc = &stateImages_[1];
  if (desc->empty()) desc = &stateImages_[0];
  DrawImageDesc(canvas, *desc, rect_);
  // The focused image is drawn on top of the state image, and only while the control is enabled
  // and has the focus.
  if (s != ControlState::kDisabled && !focusedImage_.empty() && focused()) DrawImageDesc(canvas, focusedImage_, rect_);
}

void Control::PaintBorder(Canvas& canvas) {
  if (borderSize_ <= 0) return;
  auto color = ResolveColor(borderColor_);
  if (!color) return;
  // The rectangle is inset by half the border width, so the pen centred on the outline stays
  // inside rect_: a border size of 2 insets by 1 on every side.
  RectF r = RectF(rect_).adjusted(borderSize_ / 2.0, borderSize_ / 2.0, -borderSize_ / 2.0, -borderSize_ / 2.0);
  canvas.StrokeRoundedRect(r, borderRound_ > 0 ? borderRound_ : 0, borderSize_, *color);
}

Control* Control::FindControlAt(const Point& pt) {
  // The base control hit-tests only itself: it returns nullptr when hidden or when the point lies
  // outside its rectangle.
  if (!visible() || !rect_.contains(pt)) return nullptr;
  return this;
}

void Control::OnMouseEnter() {
  hot_ = true;
  Invalidate();
  FireEvent(EventType::kMouseEnter);
}

void Control::OnMouseLeave() {
  hot_ = false;
  Invalidate();
  FireEvent(EventType::kMouseLeave);
}

void Control::OnButtonDown(const Point& pt) {
  pushed_ = true;
  Invalidate();
  FireEvent(EventType::kButtonDown, pt.x(), pt.y());
}

void Control::OnButtonUp(const Point& pt, bool inside) {
  pushed_ = false;
  Invalidate();
  FireEvent(EventType::kButtonUp, pt.x(), pt.y());
  // The click comes after the button-up event, and only when the release is inside the control and
  // the control is enabled in the whole tree.
  if (inside && IsEnabledInTree()) OnClick();
}

void Control::OnClick() { FireEvent(EventType::kClick); }

void Control::OnSetFocus() {
  Invalidate();
  FireEvent(EventType::kSetFocus);
}

void Control::OnKillFocus() {
  Invalidate();
  FireEvent(EventType::kKillFocus);
}

// A type can have several handlers; they are kept in the order they were attached.
void Control::AttachEvent(EventType type, EventHandler handler) { handlers_[type].push_back(std::move(handler)); }

void Control::FireEvent(EventType type, int64_t wparam, int64_t lparam) {
  EventArgs args;
  args.type = type;
  args.sender = this;
  args.wparam = wparam;
  args.lparam = lparam;
  // Handlers may close the window; it is deleted later, so `this` stays valid here.
  auto it = handlers_.find(type);
  if (it != handlers_.end()) {
    // The handlers are copied first, so a handler that attaches another one does not disturb the
    // loop.
    auto copy = it->second;
    for (auto& h : copy)
      if (!h(args)) return;
  }
  // Events that no handler stopped also reach the owning window, if there is one.
  if (window_) window_->DispatchWindowEvent(args);
}

}  // namespace vlm::kit
