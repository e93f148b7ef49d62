#pragma once

#include "kit/label.h"

namespace vlm::kit {

// A single-line text field drawn by the kit. `number` admits digits only, `wantreturnmsg`
// turns Enter into a kReturn event; focus changes fire kSetFocus and kKillFocus.
class RichEdit : public Label {
 public:
  RichEdit() { textAlign_ = Qt::AlignLeft | Qt::AlignVCenter; }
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
  void InsertText(const QString& text);

  bool OnKeyDown(QKeyEvent* event) override;
  void OnButtonDown(const QPoint& pt) override;
  void OnSetFocus() override;
  void OnKillFocus() override;

 protected:
  void PaintText(QPainter& painter) override;
  QString Displayed() const;
  void TextChangedByUser();

  bool numberOnly_ = false;
  bool wantReturn_ = false;
  bool readOnly_ = false;
  bool password_ = false;
  int limit_ = -1;
  int caret_ = 0;  // in UTF-16 units of the text
  std::string prompt_;
  std::string promptId_;
  std::string promptColor_ = "#ffa0a0a0";
};

}  // namespace vlm::kit
