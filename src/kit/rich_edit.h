#pragma once

#include "kit/label.h"

namespace vlm::kit {

// A single-line text field drawn by the kit. `number` admits digits only, `wantreturnmsg`
// turns Enter into a kReturn event; focus changes fire kSetFocus and kKillFocus.
class RichEdit : public Label {
 public:
  RichEdit() { textAlign_ = kAlignLeft | kAlignVCenter; }
  std::string GetType() const override { return "RichEdit"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  bool AcceptsMouse() const override { return true; }
  bool WantsFocus() const override { return !readOnly_; }

  // Sets the text without firing kTextChange (as code does, not the user).
  void SetText(const std::string& text);
  bool numberOnly() const { return numberOnly_; }
  bool wantReturn() const { return wantReturn_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  void SetLimitText(int n) { limit_ = n; }
  // Types `text` as if the user had (filtered by `number` and the limit).
  void InsertText(const std::string& text);

  bool OnKeyDown(const KeyEvent& event) override;
  void OnButtonDown(const Point& pt) override;
  void OnSetFocus() override;
  void OnKillFocus() override;

 protected:
  void PaintText(Canvas& canvas) override;
  // What is shown: the text, or one bullet per character of a password.
  std::string Displayed() const;
  // The caret as a byte offset into Displayed().
  size_t DisplayedCaret() const;
  void TextChangedByUser();

  bool numberOnly_ = false;
  bool wantReturn_ = false;
  bool readOnly_ = false;
  bool password_ = false;
  int limit_ = -1;
  size_t caret_ = 0;  // a byte offset of the text, on a character boundary
  std::string prompt_;
  std::string promptId_;
  std::string promptColor_ = "#ffa0a0a0";
};

}  // namespace vlm::kit
