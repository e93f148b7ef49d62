#pragma once

#include "kit/control.h"

namespace vlm::kit {

// A control that shows a text: literal, or a language key (`textid`) looked up at paint
// time, so it follows a language switch by itself.
class Label : public Control {
 public:
  std::string GetType() const override { return "Label"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

  std::string GetText() const override;
  void SetText(const std::string& text);
  const std::string& textId() const { return textId_; }
  void SetTextId(const std::string& id);
  const std::string& fontId() const { return fontId_; }
  void SetFontId(const std::string& id) { fontId_ = id; NeedLayout(); }
  void SetTextColor(const std::string& color) { textColors_[0] = color; Invalidate(); }
  void SetStateTextColor(ControlState state, const std::string& color) { textColors_[static_cast<int>(state)] = color; Invalidate(); }
  const std::string& stateTextColor(ControlState state) const { return textColors_[static_cast<int>(state)]; }
  void SwapStateTextColor(ControlState state, Label& other);
  void SetTextPadding(const Insets& p) { textPadding_ = p; NeedLayout(); }
  const Insets& textPadding() const { return textPadding_; }
  bool singleLine() const { return singleLine_; }
  void SetSingleLine(bool on) { singleLine_ = on; NeedLayout(); }
  // Alignment flags (TextFlags) of the text inside the control.
  int textAlign() const { return textAlign_; }
  void SetTextAlign(int flags) { textAlign_ = flags; Invalidate(); }

  Size EstimateContent(Size available) override;
  Font font() const;
  // Where the text's lines land: the extent the text measures, aligned inside the
  // control less its text padding, as painting places it (empty without text).
  Rect TextRect() const;
  // The padding as placed: its left and right change sides in a right-to-left layout.
  Insets PlacedTextPadding() const;
  bool ellipsis() const { return ellipsis_; }
  // A label that shortens its text with an ellipsis shows the whole text as its tooltip
  // (unless it has a tooltip of its own).
  std::string TooltipText() const override;
  // The text does not fit on its one line and is shown shortened.
  bool Elided() const;

 protected:
  void PaintText(Canvas& canvas) override;
  // The size the text needs (padding included) for an available width (-1: unbounded).
  Size TextExtent(int availableWidth) const;
  virtual std::string CurrentTextColor() const;
  virtual bool IsButtonFont() const { return false; }

  std::string text_;
  std::string textId_;
  std::string fontId_;
  std::string textColors_[4];
  Insets textPadding_;
  bool singleLine_ = true;
  bool ellipsis_ = false;
  int textAlign_ = kAlignLeft | kAlignVCenter;
};

}  // namespace vlm::kit
