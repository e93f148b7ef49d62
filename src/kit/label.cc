#include "kit/label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "kit/global_manager.h"

namespace vlm::kit {
namespace {

int ParseAlign(const std::string& value, int current) {
  int h = current & Qt::AlignHorizontal_Mask;
  int v = current & Qt::AlignVertical_Mask;
  for (const auto& w : SplitWords(value, " ,|")) {
    if (w == "left") h = Qt::AlignLeft;
    else if (w == "center" || w == "hcenter") h = Qt::AlignHCenter;
    else if (w == "right") h = Qt::AlignRight;
    else if (w == "top") v = Qt::AlignTop;
    else if (w == "vcenter") v = Qt::AlignVCenter;
    else if (w == "bottom") v = Qt::AlignBottom;
  }
  return h | v;
}

// The direction of the text's first strong letter; `fallback` for a text without one.
Qt::LayoutDirection ParagraphDirection(const QString& text, Qt::LayoutDirection fallback) {
  for (QChar c : text) {
    switch (c.direction()) {
      case QChar::DirL: return Qt::LeftToRight;
      case QChar::DirR:
      case QChar::DirAL: return Qt::RightToLeft;
      default: break;
    }
  }
  return fallback;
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
  NeedLayout();
  return true;
}

std::string Label::GetText() const {
  if (!textId_.empty()) return GlobalManager::Instance().GetText(textId_);
  return text_;
}

void Label::SetText(const std::string& text) {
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

QFont Label::font() const { return GlobalManager::Instance().GetFont(fontId_, IsButtonFont()); }

QSize Label::TextExtent(int availableWidth) const {
  QString text = QString::fromStdString(GetText());
  int padW = textPadding_.left() + textPadding_.right();
  int padH = textPadding_.top() + textPadding_.bottom();
  QFontMetrics fm(font());
  if (text.isEmpty()) return QSize(padW, fm.height() + padH);
  if (singleLine_) {
    // A literal line break still starts a new line in a single-line label.
    int w = 0, lines = 0;
    for (const QString& line : text.split('\n')) {
      w = std::max(w, static_cast<int>(std::ceil(fm.horizontalAdvance(line))));
      ++lines;
    }
    return QSize(w + padW, fm.height() * lines + padH);
  }
  int width = availableWidth >= 0 ? std::max(1, availableWidth - padW) : 1 << 20;
  QRect r = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
  return QSize(r.width() + padW, r.height() + padH);
}

QSize Label::EstimateContent(QSize available) {
  int availW = width_.kind == SizeSpec::kAuto ? -1 : available.width();
  QSize text = TextExtent(availW);
  return text.expandedTo(Control::EstimateContent(available));
}

std::string Label::CurrentTextColor() const {
  int s = static_cast<int>(state());
  if (!textColors_[s].empty()) return textColors_[s];
  if (s == static_cast<int>(ControlState::kPushed) && !textColors_[1].empty()) return textColors_[1];
  return textColors_[0];
}

QMargins Label::PlacedTextPadding() const {
  if (!GlobalManager::Instance().rightToLeft()) return textPadding_;
  return QMargins(textPadding_.right(), textPadding_.top(), textPadding_.left(), textPadding_.bottom());
}

bool Label::Elided() const {
  if (!singleLine_ || !ellipsis_) return false;
  std::string text = GetText();
  if (text.empty()) return false;
  QRect r = rect_.marginsRemoved(textPadding_);
  return std::ceil(QFontMetricsF(font()).horizontalAdvance(QString::fromStdString(text))) > r.width();
}

std::string Label::TooltipText() const {
  std::string own = Control::TooltipText();
  if (!own.empty() || !Elided()) return own;
  return GetText();
}

QRect Label::TextRect() const {
  if (GetText().empty()) return {};
  QRect r = rect_.marginsRemoved(PlacedTextPadding());
  int padW = textPadding_.left() + textPadding_.right();
  QSize extent = TextExtent(rect_.width()) - QSize(padW, textPadding_.top() + textPadding_.bottom());
  if (singleLine_ && ellipsis_) extent.setWidth(std::min(extent.width(), r.width()));
  int h = textAlign_ & Qt::AlignHorizontal_Mask;
  // Start and end swap sides when the language reads from right to left.
  if (GlobalManager::Instance().rightToLeft() && h != Qt::AlignHCenter)
    h = h == Qt::AlignRight ? Qt::AlignLeft : Qt::AlignRight;
  int v = textAlign_ & Qt::AlignVertical_Mask;
  int x = h == Qt::AlignRight ? r.right() + 1 - extent.width()
          : h == Qt::AlignHCenter ? r.left() + (r.width() - extent.width()) / 2
                                  : r.left();
  int y = v == Qt::AlignBottom ? r.bottom() + 1 - extent.height()
          : v == Qt::AlignVCenter ? r.top() + (r.height() - extent.height()) / 2
                                  : r.top();
  return QRect(x, y, extent.width(), extent.height());
}

void Label::PaintText(QPainter& painter) {
  std::string text = GetText();
  if (text.empty()) return;
  QRect r = rect_.marginsRemoved(PlacedTextPadding());
  if (r.width() <= 0 || r.height() <= 0) return;
  QColor color = ResolveColor(CurrentTextColor()).value_or(QColor(0, 0, 0));
  painter.save();
  painter.setFont(font());
  painter.setPen(color);
  painter.setRenderHint(QPainter::TextAntialiasing, GlobalManager::Instance().textAntiAlias());
  QString qtext = QString::fromStdString(text);
  const bool rtl = GlobalManager::Instance().rightToLeft();
  // The paragraph's direction: start alignment follows it, and the text engine orders
  // the runs (numbers and Latin words keep their own direction inside).
  painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  int flags = textAlign_;
  if (!singleLine_) {
    flags |= Qt::TextWordWrap;
  } else if (ellipsis_) {
    qtext = QFontMetrics(painter.font()).elidedText(qtext, Qt::ElideRight, r.width());
  }
  // A text that starts left to right (a folder path) is held left to right as a whole
  // inside a right-to-left line, so its leading slash stays in front.
  if (rtl && ParagraphDirection(qtext, Qt::RightToLeft) == Qt::LeftToRight)
    qtext = QChar(0x202a) + qtext + QChar(0x202c);
  painter.drawText(r, flags, qtext);
  painter.restore();
}

}  // namespace vlm::kit
