#include "kit/box.h"

#include <QPainter>

#include <algorithm>

#include "kit/window.h"

namespace vlm::kit {

Box::~Box() {
  // Children go first, while their window pointer is still meaningful.
  children_.clear();
}

std::string Box::GetType() const {
  switch (direction_) {
    case Direction::kHorizontal: return "HBox";
    case Direction::kVertical: return "VBox";
    default: return "Box";
  }
}

bool Box::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "padding") padding_ = ParseMargins(value);
  else if (name == "childmargin") childMargin_ = ParseInt(value);
  else if (name == "mouse") {
    // A box that says so takes hover and clicks itself where no child takes them.
    acceptsMouse_ = ParseBool(value);
    return Control::SetAttribute(name, value);
  } else if (name == "mousechild") mouseChildren_ = ParseBool(value);
  else return Control::SetAttribute(name, value);
  NeedLayout();
  return true;
}

void Box::SetOwner(Window* window, Box* parent) {
  Control::SetOwner(window, parent);
  for (auto& c : children_) c->SetOwner(window, this);
}

int Box::GetItemIndex(const Control* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return static_cast<int>(i);
  return -1;
}

bool Box::Add(std::unique_ptr<Control> child) { return AddAt(std::move(child), children_.size()); }

bool Box::AddAt(std::unique_ptr<Control> child, size_t index) {
  if (!child) return false;
  child->SetOwner(window_, this);
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<long>(index), std::move(child));
  NeedLayout();
  return true;
}

bool Box::Remove(Control* child) {
  int i = GetItemIndex(child);
  if (i < 0) return false;
  std::unique_ptr<Control> doomed = std::move(children_[static_cast<size_t>(i)]);
  children_.erase(children_.begin() + i);
  if (window_) window_->DeferDelete(std::move(doomed));
  NeedLayout();
  return true;
}

void Box::RemoveAll() {
  auto doomed = std::move(children_);
  children_.clear();
  if (window_)
    for (auto& c : doomed) window_->DeferDelete(std::move(c));
  NeedLayout();
}

bool Box::SetItemIndex(Control* child, size_t index) {
  int from = GetItemIndex(child);
  if (from < 0 || index >= children_.size()) return false;
  auto moving = std::move(children_[static_cast<size_t>(from)]);
  children_.erase(children_.begin() + from);
  children_.insert(children_.begin() + static_cast<long>(index), std::move(moving));
  NeedLayout();
  return true;
}

Control* Box::FindSubControl(const std::string& name) const {
  for (const auto& c : children_) {
    if (c->name() == name) return c.get();
    if (Box* b = c->AsBox())
      if (Control* found = b->FindSubControl(name)) return found;
  }
  return nullptr;
}

void Box::SetPos(const QRect& rect) {
  Control::SetPos(rect);
  ArrangeChildren(rect.marginsRemoved(padding_));
}

namespace {

int AlignOffset(HAlign a, int space) { return a == HAlign::kCenter ? space / 2 : a == HAlign::kRight ? space : 0; }
int AlignOffset(VAlign a, int space) { return a == VAlign::kCenter ? space / 2 : a == VAlign::kBottom ? space : 0; }
int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); }

}  // namespace

void Box::ArrangeChildren(const QRect& inner) {
  const int n = static_cast<int>(children_.size());
  if (direction_ == Direction::kFloat) {
    for (int i = 0; i < n; ++i) {
      if (!IsChildShown(static_cast<size_t>(i))) continue;
      Control* c = children_[static_cast<size_t>(i)].get();
      const QMargins& m = c->margin();
      QSize avail(inner.width() - m.left() - m.right(), inner.height() - m.top() - m.bottom());
      QSize est = c->EstimateSize(avail);
      int w = c->widthSpec().kind == SizeSpec::kStretch ? Clamp(avail.width(), c->minSize().width(), c->maxSize().width()) : est.width();
      int h = c->heightSpec().kind == SizeSpec::kStretch ? Clamp(avail.height(), c->minSize().height(), c->maxSize().height()) : est.height();
      int x = inner.left() + m.left() + AlignOffset(c->halign(), avail.width() - w);
      int y = inner.top() + m.top() + AlignOffset(c->valign(), avail.height() - h);
      c->SetPos(QRect(x, y, std::max(0, w), std::max(0, h)));
    }
    return;
  }

  const bool horizontal = direction_ == Direction::kHorizontal;
  auto mainOf = [&](const QSize& s) { return horizontal ? s.width() : s.height(); };
  auto crossOf = [&](const QSize& s) { return horizontal ? s.height() : s.width(); };
  auto mainSpec = [&](Control* c) { return horizontal ? c->widthSpec() : c->heightSpec(); };
  auto crossSpec = [&](Control* c) { return horizontal ? c->heightSpec() : c->widthSpec(); };
  auto mainMargins = [&](Control* c) {
    return horizontal ? c->margin().left() + c->margin().right() : c->margin().top() + c->margin().bottom();
  };
  auto crossMargins = [&](Control* c) {
    return horizontal ? c->margin().top() + c->margin().bottom() : c->margin().left() + c->margin().right();
  };
  const int innerMain = mainOf(inner.size());
  const int innerCross = crossOf(inner.size());

  // Pass 1: what the fixed and auto children take.
  std::vector<int> mains(static_cast<size_t>(n), 0);
  int used = 0, shown = 0, stretchCount = 0;
  for (int i = 0; i < n; ++i) {
    if (!IsChildShown(static_cast<size_t>(i))) continue;
    Control* c = children_[static_cast<size_t>(i)].get();
    ++shown;
    used += mainMargins(c);
    if (mainSpec(c).kind == SizeSpec::kStretch) {
      ++stretchCount;
      continue;
    }
    int crossAvail = innerCross - crossMargins(c);
    QSize avail = horizontal ? QSize(innerMain, crossAvail) : QSize(crossAvail, innerMain);
    mains[static_cast<size_t>(i)] = mainOf(c->EstimateSize(avail));
    used += mains[static_cast<size_t>(i)];
  }
  if (shown > 1) used += childMargin_ * (shown - 1);

  // Pass 2: the stretch children share what is left; the last one takes the rounding.
  int left = std::max(0, innerMain - used);
  int share = stretchCount ? left / stretchCount : 0;
  int stretchSeen = 0;
  int pos = horizontal ? inner.left() : inner.top();
  for (int i = 0; i < n; ++i) {
    if (!IsChildShown(static_cast<size_t>(i))) continue;
    Control* c = children_[static_cast<size_t>(i)].get();
    const QMargins& m = c->margin();
    int main = mains[static_cast<size_t>(i)];
    if (mainSpec(c).kind == SizeSpec::kStretch) {
      ++stretchSeen;
      main = stretchSeen == stretchCount ? left - share * (stretchCount - 1) : share;
      main = Clamp(main, mainOf(c->minSize()), mainOf(c->maxSize()));
    }
    int crossAvail = innerCross - crossMargins(c);
    int cross;
    if (crossSpec(c).kind == SizeSpec::kStretch) {
      cross = Clamp(crossAvail, crossOf(c->minSize()), crossOf(c->maxSize()));
    } else {
      QSize avail = horizontal ? QSize(main, crossAvail) : QSize(crossAvail, main);
      cross = crossOf(c->EstimateSize(avail));
    }
    QRect r;
    if (horizontal) {
      pos += m.left();
      int y = inner.top() + m.top() + AlignOffset(c->valign(), crossAvail - cross);
      r = QRect(pos, y, std::max(0, main), std::max(0, cross));
      pos += main + m.right() + childMargin_;
    } else {
      pos += m.top();
      int x = inner.left() + m.left() + AlignOffset(c->halign(), crossAvail - cross);
      r = QRect(x, pos, std::max(0, cross), std::max(0, main));
      pos += main + m.bottom() + childMargin_;
    }
    c->SetPos(r);
  }
}

QSize Box::ChildrenExtent(QSize innerAvailable) {
  int mainTotal = 0, crossMax = 0, shown = 0;
  const bool horizontal = direction_ == Direction::kHorizontal;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (!IsChildShown(i)) continue;
    Control* c = children_[i].get();
    const QMargins& m = c->margin();
    QSize avail(innerAvailable.width() - m.left() - m.right(), innerAvailable.height() - m.top() - m.bottom());
    QSize s = c->EstimateSize(avail);
    int w = s.width() + m.left() + m.right();
    int h = s.height() + m.top() + m.bottom();
    ++shown;
    if (direction_ == Direction::kFloat) {
      mainTotal = std::max(mainTotal, w);
      crossMax = std::max(crossMax, h);
    } else if (horizontal) {
      mainTotal += w;
      crossMax = std::max(crossMax, h);
    } else {
      mainTotal += h;
      crossMax = std::max(crossMax, w);
    }
  }
  if (direction_ == Direction::kFloat) return QSize(mainTotal, crossMax);
  if (shown > 1) mainTotal += childMargin_ * (shown - 1);
  return horizontal ? QSize(mainTotal, crossMax) : QSize(crossMax, mainTotal);
}

QSize Box::EstimateContent(QSize available) {
  QSize inner(available.width() - padding_.left() - padding_.right(),
              available.height() - padding_.top() - padding_.bottom());
  QSize s = ChildrenExtent(inner);
  s = QSize(s.width() + padding_.left() + padding_.right(), s.height() + padding_.top() + padding_.bottom());
  return s.expandedTo(Control::EstimateContent(available));
}

void Box::Paint(QPainter& painter) {
  if (!visible()) return;
  Control::Paint(painter);
  painter.save();
  painter.setClipRect(ChildClip(), Qt::IntersectClip);
  for (size_t i = 0; i < children_.size(); ++i) {
    if (!IsChildShown(i)) continue;
    Control* c = children_[i].get();
    if (c->rect().intersects(ChildClip())) c->Paint(painter);
  }
  painter.restore();
}

Control* Box::FindControlAt(const QPoint& pt) {
  if (!visible() || !rect_.contains(pt)) return nullptr;
  if (mouseChildren_ && ChildClip().contains(pt)) {
    // Topmost first: later children paint over earlier ones.
    for (size_t i = children_.size(); i-- > 0;) {
      if (!IsChildShown(i)) continue;
      if (Control* hit = children_[i]->FindControlAt(pt)) {
        if (hit->AcceptsMouse() && hit->mouseEnabled()) return hit;
      }
    }
  }
  return this;
}

void Box::OnLanguageChanged() {
  for (auto& c : children_) c->OnLanguageChanged();
}

}  // namespace vlm::kit
