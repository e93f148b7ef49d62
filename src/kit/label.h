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
