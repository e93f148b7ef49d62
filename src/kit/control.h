#pragma once

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/attribute_values.h"
#include "kit/canvas.h"
#include "kit/color.h"
#include "kit/geometry.h"
#include "kit/image.h"
#include "kit/key_event.h"
#include "kit/events.h"
#include "kit/image_desc.h"

namespace vlm::kit {

class Box;
class Window;

enum class ControlState { kNormal, kHot, kPushed, kDisabled };

// The base of every control: a rectangle inside its parent, laid out by the parent
// from its size specs and margins, painted through the canvas, and addressed by name.
class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The kind as layouts spell it ("Button", "VBox").
  virtual std::string GetType() const { return "Control"; }
  virtual Box* AsBox() { return nullptr; }

  // ---- Identity and tree ------------------------------------------------------------
  const std::string& name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  Box* parent() const { return parent_; }
  Window* window() const { return window_; }
  virtual void SetOwner(Window* window, Box* parent);
  // Folder of the layout this control came from, relative to the theme; image file
  // names are resolved against it.
  const std::string& resourceDir() const { return resourceDir_; }
  void SetResourceDir(const std::string& dir) { resourceDir_ = dir; }

  // ---- Attributes ---------------------------------------------------------------------
  // Unknown attributes are ignored. Returns whether the name was understood.
  virtual bool SetAttribute(const std::string& name, const std::string& value);
  // Applies the attribute sets of the named global classes (space-separated).
  void ApplyClass(const std::string& classNames);
  void ApplyAttributes(const std::vector<std::pair<std::string, std::string>>& attributes);

  // ---- Layout --------------------------------------------------------------------------
  const SizeSpec& widthSpec() const { return width_; }
  const SizeSpec& heightSpec() const { return height_; }
  void SetFixedWidth(int w) { width_ = SizeSpec::Fixed(w); NeedLayout(); }
  void SetFixedHeight(int h) { height_ = SizeSpec::Fixed(h); NeedLayout(); }
  void SetWidthSpec(SizeSpec s) { width_ = s; NeedLayout(); }
  void SetHeightSpec(SizeSpec s) { height_ = s; NeedLayout(); }
  const Insets& margin() const { return margin_; }
  void SetMargin(const Insets& m) { margin_ = m; NeedLayout(); }
  HAlign halign() const { return halign_; }
  VAlign valign() const { return valign_; }
  void SetHAlign(HAlign a) { halign_ = a; NeedLayout(); }
  void SetVAlign(VAlign a) { valign_ = a; NeedLayout(); }
  Size minSize() const { return minSize_; }
  Size maxSize() const { return maxSize_; }

  // The rectangle in window coordinates, as the parent placed it.
  const Rect& rect() const { return rect_; }
  virtual void SetPos(const Rect& rect);
  // The size this control wants when `available` is what the parent can give (inside
  // the margins). Fixed dimensions give their value; auto and stretch give the content's
  // size (parents hand stretch dimensions the space left over themselves).
  Size EstimateSize(Size available);
  // The content's own size: images, text, children. `available` is the space for it.
  virtual Size EstimateContent(Size available);
  // Asks the window to lay everything out again before the next paint.
  void NeedLayout();
  void Invalidate();

  // ---- State -----------------------------------------------------------------------------
  bool visible() const { return visible_ && channelVisible_; }
  virtual void SetVisible(bool visible);
  bool IsVisibleInTree() const;
  bool enabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsEnabledInTree() const;
  bool mouseEnabled() const { return mouseEnabled_; }
  void SetMouseEnabled(bool on) { mouseEnabled_ = on; }
  ControlState state() const;
  bool hot() const { return hot_; }
  bool pushed() const { return pushed_; }
  // Drops a hover look left over from before the window was hidden.
  void ResetHot() { hot_ = false; pushed_ = false; Invalidate(); }
  virtual bool IsSelected() const { return false; }
  virtual std::string GetText() const { return {}; }
  // A button pressed by the mouse changes looks; plain controls take no mouse input.
  virtual bool AcceptsMouse() const { return false; }
  virtual bool WantsFocus() const { return false; }
  bool focused() const;

  // ---- Looks ------------------------------------------------------------------------------
  void SetBkColor(const std::string& color) { bkColor_ = color; Invalidate(); }
  const std::string& bkColor() const { return bkColor_; }
  void SetBkImage(const std::string& value);
  const ImageDesc& bkImage() const { return bkImage_; }
  void SetStateImage(ControlState state, const std::string& value);
  const ImageDesc& stateImage(ControlState state) const { return stateImages_[static_cast<int>(state)]; }
  void SwapStateImage(ControlState state, Control& other);
  // Drawn over the state image while the control has the keyboard focus.
  void SetFocusedImage(const std::string& value) { focusedImage_ = ImageDesc::Parse(value); Invalidate(); }
  const ImageDesc& focusedImage() const { return focusedImage_; }
  void SetStateColor(ControlState state, const std::string& color) { stateColors_[static_cast<int>(state)] = color; Invalidate(); }
  const std::string& tooltip() const { return tooltip_; }
  void SetTooltip(const std::string& text) { tooltip_ = text; tooltipId_.clear(); }
  void SetTooltipId(const std::string& id) { tooltipId_ = id; }
  virtual std::string TooltipText() const;
  bool handCursor() const { return handCursor_; }
  const std::string& userData() const { return userData_; }
  void SetUserData(const std::string& data) { userData_ = data; }
  const std::string& channel() const { return channel_; }

  // Resolves an image file name of this control to a package path, honouring the
  // language adaptation when `adapt` is set.
  std::string ImagePackagePath(const std::string& file, bool adapt) const;
  // The decoded image of a description; nullptr when missing.
  const Image* LoadImage(const ImageDesc& desc, bool adapt = false) const;
  // The size an image description occupies: its dest's far corner, else the image's.
  Size ImageExtent(const ImageDesc& desc, bool adapt = false) const;

  // ---- Painting ---------------------------------------------------------------------------
  virtual void Paint(Canvas& canvas);

  // ---- Hit testing and input (called by the window) ----------------------------------------
  // The deepest visible control at `pt` that takes the mouse (or this one).
  virtual Control* FindControlAt(const Point& pt);
  virtual void OnMouseEnter();
  virtual void OnMouseLeave();
  virtual void OnButtonDown(const Point& pt);
  virtual void OnButtonUp(const Point& pt, bool inside);
  virtual void OnMouseMove(const Point& pt) {}
  virtual void OnClick();
  virtual bool OnKeyDown(const KeyEvent& event) { return false; }
  virtual bool OnWheel(int delta) { return false; }
  virtual void OnSetFocus();
  virtual void OnKillFocus();
  // The language or the fonts changed.
  virtual void OnLanguageChanged() {}

  // Expires when the control is destroyed; for timers and posted work that outlive it.
  std::weak_ptr<bool> weakToken() const { return token_; }

  // ---- Events ----------------------------------------------------------------------------------
  void AttachEvent(EventType type, EventHandler handler);
  void AttachClick(EventHandler handler) { AttachEvent(EventType::kClick, std::move(handler)); }
  void AttachSelect(EventHandler handler) { AttachEvent(EventType::kSelect, std::move(handler)); }
  void DetachEvents(EventType type) { handlers_.erase(type); }
  // Runs this control's handlers, then the window-wide ones.
  void FireEvent(EventType type, int64_t wparam = 0, int64_t lparam = 0);

 protected:
  virtual void PaintBkColor(Canvas& canvas);
  virtual void PaintBkImage(Canvas& canvas);
  virtual void PaintStatusImage(Canvas& canvas);
  virtual void PaintText(Canvas& canvas) {}
  virtual void PaintBorder(Canvas& canvas);
  // Draws an image description into `bounds`; false when there is no such image.
  bool DrawImageDesc(Canvas& canvas, const ImageDesc& desc, const Rect& bounds, bool adapt = false);
  std::optional<Color> ResolveColor(const std::string& nameOrValue) const;

  std::string name_;
  Box* parent_ = nullptr;
  Window* window_ = nullptr;
  std::string resourceDir_;

  SizeSpec width_ = SizeSpec::Stretch();
  SizeSpec height_ = SizeSpec::Stretch();
  Insets margin_;
  HAlign halign_ = HAlign::kLeft;
  VAlign valign_ = VAlign::kTop;
  Size minSize_{0, 0};
  Size maxSize_{1 << 20, 1 << 20};
  Rect rect_;

  bool visible_ = true;
  bool channelVisible_ = true;
  bool enabled_ = true;
  bool mouseEnabled_ = true;
  bool hot_ = false;
  bool pushed_ = false;

  std::string bkColor_;
  std::string stateColors_[4];
  ImageDesc bkImage_;
  bool bkImageAdaptLanguage_ = false;
  ImageDesc stateImages_[4];
  ImageDesc focusedImage_;
  std::string borderColor_;
  int borderSize_ = 0;
  int borderRound_ = 0;
  int alpha_ = 255;
  bool rtlMirror_ = false;
  std::string tooltip_;
  std::string tooltipId_;
  bool handCursor_ = false;
  std::string userData_;
  std::string channel_;

 private:
  std::map<EventType, std::vector<EventHandler>> handlers_;
  std::shared_ptr<bool> token_ = std::make_shared<bool>(true);
};

}  // namespace vlm::kit
