/*
 * Lays out a box's owned children as a row, a column or a float, where each child is placed on its
 * own over the same inner area. SetPos positions the box and ArrangeChildren divides the padded
 * inner rect: rows and columns measure non-stretch children, get main-axis spans from
 * layout::LayoutLine, then size each child across at the span it received. ChildrenExtent and
 * EstimateContent compute the size the box asks for using the same margins and childMargin_.
 * Removed children go to the window's DeferDelete, and every structural or attribute change calls
 * NeedLayout.
 */
#include "kit/box.h"

#include <algorithm>

#include "kit/box_items.h"
#include "kit/global_manager.h"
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
    // The float direction falls to the default and reports "Box".
    default: return "Box";
  }
}

// Recognised layout attributes request a new layout and return true; "mouse" also goes to Control
// and returns its result without a relayout, and unknown names go to Control alone.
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
  // Ownership passes down recursively, each child getting this box as its parent.
  for (auto& c : children_) c->SetOwner(window, this);
}

// Only direct children are searched; -1 means not a direct child.
int Box::GetItemIndex(const Control* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return static_cast<int>(i);
  return -1;
}

bool Box::Add(std::unique_ptr<Control> child) { return AddAt(std::move(child), children_.size()); }

bool Box::AddAt(std::unique_ptr<Control> child, size_t index) {
  if (!child) return false;
  child->SetOwner(window_, this);
  // Out-of-range indexes append: AddAt(c, 99) on three children inserts at 3.
  index = std::min(index, children_.size());
  children_.insert(children_.begin() + static_cast<long>(index), std::move(child));
  NeedLayout();
  return true;
}

bool Box::Remove(Control* child) {
  int i = GetItemIndex(child);
  if (i < 0) return false;
  // The child leaves the list before deletion and goes to the window's deferred delete; without a
  // window it is destroyed when doomed leaves scope.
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
  // The index counts positions after removal: [A, B, C] with A moved to 2 becomes [B, C] then [B,
  // C, A].
  if (from < 0 || index >= children_.size()) return false;
  auto moving = std::move(children_[static_cast<size_t>(from)]);
  children_.erase(children_.begin() + from);
  children_.insert(children_.begin() + static_cast<long>(index), std::move(moving));
  NeedLayout();
  return true;
}

// Depth-first, checking each child's name before its descendants; hidden children match too, and
// the first match wins.
Control* Box::FindSubControl(const std::string& name) const {
  for (const auto& c : children_) {
    if (c->name() == name) return c.get();
    if (Box* b = c->AsBox())
      if (Control* found = b->FindSubControl(name)) return found;
  }
  return nullptr;
}

void Box::SetPos(const Rect& rect) {
  Control::SetPos(rect);
  ArrangeChildren(rect.marginsRemoved(padding_));
}

layout::Align AlignOf(HAlign a) {
  return a == HAlign::kCenter ? layout::Align::kCenter
         : a == HAlign::kRight ? layout::Align::kEnd
                               : layout::Align::kStart;
}
layout::Align AlignOf(VAlign a) {
  return a == VAlign::kCenter ? layout::Align::kCenter
         : a == VAlign::kBottom ? layout::Align::kEnd
                                : layout::Align::kStart;
}

// Picks one axis of the child's limits and margins; callers pass 0 as measured for stretch
// children.
layout::Item ItemOf(const Control* c, bool horizontalAxis, int measured) {
  const Insets& m = c->margin();
  layout::Item item;
  item.min = horizontalAxis ? c->minSize().width() : c->minSize().height();
  item.max = horizontalAxis ? c->maxSize().width() : c->maxSize().height();
  item.stretch = (horizontalAxis ? c->widthSpec() : c->heightSpec()).kind == SizeSpec::kStretch;
  item.preferred = measured;
  item.marginBefore = horizontalAxis ? m.left() : m.top();
  item.marginAfter = horizontalAxis ? m.right() : m.bottom();
  return item;
}

void Box::ArrangeChildren(const Rect& inner) {
  std::vector<Control*> shown;
  // Hidden children get no SetPos and keep their previous rect.
  for (size_t i = 0; i < children_.size(); ++i)
    if (IsChildShown(i)) shown.push_back(children_[i].get());

  // Each float child is measured against the inner area minus its margins and aligned on both axes
  // separately, so float children can overlap.
  if (direction_ == Direction::kFloat) {
    for (Control* c : shown) {
      const Insets& m = c->margin();
      Size est = c->EstimateSize(
          Size(inner.width() - m.left() - m.right(), inner.height() - m.top() - m.bottom()));
      layout::Span x = layout::PlaceAcross(ItemOf(c, true, est.width()), inner.left(),
                                           inner.width(), AlignOf(c->halign()));
      layout::Span y = layout::PlaceAcross(ItemOf(c, false, est.height()), inner.top(),
                                           inner.height(), AlignOf(c->valign()));
      PlaceChild(c, Rect(x.pos, y.pos, x.size, y.size));
    }
    return;
  }

  const bool horizontal = direction_ == Direction::kHorizontal;
  const int innerMain = horizontal ? inner.width() : inner.height();
  const int innerCross = horizontal ? inner.height() : inner.width();
  std::vector<layout::Item> line;
  for (Control* c : shown) {
    int measured = 0;
    const bool stretch = (horizontal ? c->widthSpec() : c->heightSpec()).kind == SizeSpec::kStretch;
    // Stretch children are not measured; LayoutLine gets 0 as their preferred size.
    if (!stretch) {
      const Insets& m = c->margin();
      int crossAvail = innerCross - (horizontal ? m.top() + m.bottom() : m.left() + m.right());
      Size est = c->EstimateSize(horizontal ? Size(innerMain, crossAvail)
                                             : Size(crossAvail, innerMain));
      measured = horizontal ? est.width() : est.height();
    }
    line.push_back(ItemOf(c, horizontal, measured));
  }
  const std::vector<layout::Span> mains =
      layout::LayoutLine(line, horizontal ? inner.left() : inner.top(), innerMain, childMargin_);

  for (size_t i = 0; i < shown.size(); ++i) {
    Control* c = shown[i];
    const layout::Span main = mains[i];
    layout::Item across = ItemOf(c, !horizontal, 0);
    // The cross size is measured at the main size actually given, so wrapping text gets the height
    // for its real width.
    if (!across.stretch) {
      int crossAvail = innerCross - across.marginBefore - across.marginAfter;
      Size est = c->EstimateSize(horizontal ? Size(main.size, crossAvail)
                                             : Size(crossAvail, main.size));
      across.preferred = horizontal ? est.height() : est.width();
    }
    if (horizontal) {
      layout::Span y = layout::PlaceAcross(across, inner.top(), innerCross, AlignOf(c->valign()));
      PlaceChild(c, Rect(main.pos, y.pos, main.size, y.size));
    } else {
      layout::Span x = layout::PlaceAcross(across, inner.left(), innerCross, AlignOf(c->halign()));
      PlaceChild(c, Rect(x.pos, main.pos, x.size, main.size));
    }
  }
}

void Box::PlaceChild(Control* child, const Rect& rect) {
  if (!GlobalManager::Instance().rightToLeft()) {
    child->SetPos(rect);
    return;
  }
  // Mirrored about this box's own middle, so padding and margins change sides too.
  int left = rect_.left() + rect_.right() - rect.right();
  child->SetPos(Rect(left, rect.top(), rect.width(), rect.height()));
}

Size Box::ChildrenExtent(Size innerAvailable) {
  int mainTotal = 0, crossMax = 0, shown = 0;
  const bool horizontal = direction_ == Direction::kHorizontal;
  // A row's height depends on the widths its children will get: a text that wraps is
  // as tall as its share of the row makes it, not as tall as it would be alone.
  std::vector<int> shares;
  // Shares are computed only for rows with a positive available width; columns and floats skip
  // this.
  if (horizontal && innerAvailable.width() > 0) {
    std::vector<layout::Item> line;
    for (size_t i = 0; i < children_.size(); ++i) {
      if (!IsChildShown(i)) continue;
      Control* c = children_[i].get();
      int measured = 0;
      if (c->widthSpec().kind != SizeSpec::kStretch) {
        const Insets& m = c->margin();
        measured = c->EstimateSize(Size(innerAvailable.width() - m.left() - m.right(),
                                         innerAvailable.height() - m.top() - m.bottom())).width();
      }
      line.push_back(ItemOf(c, true, measured));
    }
    for (const layout::Span& span : layout::LayoutLine(line, 0, innerAvailable.width(), childMargin_))
      shares.push_back(span.size);
  }
  size_t nth = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (!IsChildShown(i)) continue;
    Control* c = children_[i].get();
    const Insets& m = c->margin();
    Size avail(innerAvailable.width() - m.left() - m.right(), innerAvailable.height() - m.top() - m.bottom());
    Size s = c->EstimateSize(avail);
    // nth advances only for shown children, the same ones that filled the shares.
    if (nth < shares.size()) {
      // The height at the width the row gives; the width stays what the child asks for.
      int share = shares[nth++];
      // Only a narrower share re-measures: with 300 available and a share of 120, the height comes
      // from an estimate at width 120.
      if (share > 0 && share < avail.width()) s.setHeight(c->EstimateSize(Size(share, avail.height())).height());
    }
    int w = s.width() + m.left() + m.right();
    int h = s.height() + m.top() + m.bottom();
    ++shown;
    // Float children overlap, so both axes take the largest child.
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
  if (direction_ == Direction::kFloat) return Size(mainTotal, crossMax);
  // Gaps sit only between shown children: three children with childMargin_ 5 add 10.
  if (shown > 1) mainTotal += childMargin_ * (shown - 1);
  return horizontal ? Size(mainTotal, crossMax) : Size(crossMax, mainTotal);
}

Size Box::EstimateContent(Size available) {
  Size inner(available.width() - padding_.left() - padding_.right(),
              available.height() - padding_.top() - padding_.bottom());
  Size s = ChildrenExtent(inner);
  s = Size(s.width() + padding_.left() + padding_.right(), s.height() + padding_.top() + padding_.bottom());
  // The box never asks for less than the base Control estimate.
  return s.expandedTo(Control::EstimateContent(available));
}

void Box::Paint(Canvas& canvas) {
  if (!visible()) return;
  Control::Paint(canvas);
  CanvasSaver saver(canvas);
  // Children paint clipped to ChildClip, and those wholly outside it are skipped.
  canvas.ClipRect(ChildClip());
  for (size_t i = 0; i < children_.size(); ++i) {
    if (!IsChildShown(i)) continue;
    Control* c = children_[i].get();
    if (c->rect().intersects(ChildClip())) c->Paint(canvas);
  }
}

// Returns the box itself when no child qualifies, whether or not the box accepts the mouse.
Control* Box::FindControlAt(const Point& pt) {
  if (!visible() || !rect_.contains(pt)) return nullptr;
  if (mouseChildren_ && ChildClip().contains(pt)) {
    // Topmost first: later children paint over earlier ones.
    for (size_t i = children_.size(); i-- > 0;) {
      if (!IsChildShown(i)) continue;
      if (Control* hit = children_[i]->FindControlAt(pt)) {
        // A child hit that does not accept the mouse is passed over, so children underneath are
        // tried next.
        if (hit->AcceptsMouse() && hit->mouseEnabled()) return hit;
      }
    }
  }
  return this;
}

void Box::OnLanguageChanged() {
  // Every child is told, hidden ones included.
  for (auto& c : children_) c->OnLanguageChanged();
}

}  // namespace vlm::kit
