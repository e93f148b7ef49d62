#include "kit/rich_edit.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "kit/global_manager.h"

namespace vlm::kit {

bool RichEdit::SetAttribute(const std::string& name, const std::string& value) {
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
  caret_ = QString::fromStdString(text_).size();
}

QString RichEdit::Displayed() const {
  QString t = QString::fromStdString(text_);
  return password_ ? QString(t.size(), QChar(0x2022)) : t;
}

void RichEdit::TextChangedByUser() {
  NeedLayout();
  FireEvent(EventType::kTextChange);
}

void RichEdit::InsertText(const QString& input) {
  if (readOnly_) return;
  QString t = QString::fromStdString(text_);
  QString add;
  for (QChar c : input) {
    if (c == '\n' || c == '\r') continue;
    if (numberOnly_ && !c.isDigit()) continue;
    add += c;
  }
  if (limit_ >= 0 && t.size() + add.size() > limit_) add.truncate(std::max<qsizetype>(0, limit_ - t.size()));
  if (add.isEmpty()) return;
  caret_ = std::clamp(caret_, 0, static_cast<int>(t.size()));
  t.insert(caret_, add);
  caret_ += add.size();
  text_ = t.toStdString();
  textId_.clear();
  TextChangedByUser();
}

bool RichEdit::OnKeyDown(QKeyEvent* event) {
  QString t = QString::fromStdString(text_);
  caret_ = std::clamp(caret_, 0, static_cast<int>(t.size()));
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (wantReturn_) {
        FireEvent(EventType::kReturn);
        return true;
      }
      return false;
    case Qt::Key_Left: if (caret_ > 0) --caret_; Invalidate(); return true;
    case Qt::Key_Right: if (caret_ < t.size()) ++caret_; Invalidate(); return true;
    case Qt::Key_Home: caret_ = 0; Invalidate(); return true;
    case Qt::Key_End: caret_ = t.size(); Invalidate(); return true;
    case Qt::Key_Backspace:
      if (readOnly_ || caret_ == 0) return true;
      t.remove(--caret_, 1);
      text_ = t.toStdString();
      TextChangedByUser();
      return true;
    case Qt::Key_Delete:
      if (readOnly_ || caret_ >= t.size()) return true;
      t.remove(caret_, 1);
      text_ = t.toStdString();
      TextChangedByUser();
      return true;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
      return false;
    default:
      break;
  }
  if (event->matches(QKeySequence::SelectAll)) return true;
  QString typed = event->text();
  if (!typed.isEmpty() && typed[0].isPrint()) {
    InsertText(typed);
    return true;
  }
  return false;
}

void RichEdit::OnButtonDown(const QPoint& pt) {
  Label::OnButtonDown(pt);
  // Put the caret at the nearest character boundary.
  QFontMetrics fm(font());
  QString d = Displayed();
  int x = pt.x() - (rect_.left() + textPadding_.left());
  int best = 0;
  for (int i = 0; i <= d.size(); ++i) {
    if (fm.horizontalAdvance(d.left(i)) <= x) best = i;
  }
  caret_ = best;
}

void RichEdit::OnSetFocus() { Label::OnSetFocus(); }
void RichEdit::OnKillFocus() { Label::OnKillFocus(); }

void RichEdit::PaintText(QPainter& painter) {
  QRect r = rect_.marginsRemoved(textPadding_);
  if (r.width() <= 0 || r.height() <= 0) return;
  painter.save();
  painter.setClipRect(rect_, Qt::IntersectClip);
  painter.setFont(font());
  painter.setRenderHint(QPainter::TextAntialiasing, GlobalManager::Instance().textAntiAlias());
  QString d = Displayed();
  if (d.isEmpty() && !focused()) {
    std::string prompt = promptId_.empty() ? prompt_ : GlobalManager::Instance().GetText(promptId_);
    painter.setPen(ResolveColor(promptColor_).value_or(QColor(160, 160, 160)));
    painter.drawText(r, textAlign_, QString::fromStdString(prompt));
  } else {
    painter.setPen(ResolveColor(CurrentTextColor()).value_or(QColor(0, 0, 0)));
    painter.drawText(r, textAlign_, d);
  }
  if (focused() && !readOnly_) {
    QFontMetrics fm(painter.font());
    int textW = fm.horizontalAdvance(d);
    int startX = r.left();
    if (textAlign_ & Qt::AlignHCenter) startX = r.left() + (r.width() - textW) / 2;
    else if (textAlign_ & Qt::AlignRight) startX = r.right() + 1 - textW;
    int x = startX + fm.horizontalAdvance(d.left(std::clamp(caret_, 0, static_cast<int>(d.size()))));
    int h = fm.height();
    int y = r.top() + (r.height() - h) / 2;
    painter.setPen(ResolveColor(CurrentTextColor()).value_or(QColor(0, 0, 0)));
    painter.drawLine(x, y, x, y + h - 1);
  }
  painter.restore();
}

}  // namespace vlm::kit
