/*
 * Implements a scrolling list that lays its shown children out in one line along its scroll axis,
 * shifted by a scroll offset, and draws and drags its own thumb. ArrangeChildren measures every
 * shown child, computes the content extent, clamps offset_ and places the children. ScrollTo,
 * ScrollToByCode and StepAnimation all change offset_ and re-arrange. They share the glide state:
 * animTarget_ is -1 when idle, animStart_ is where a glide began, and reportSteps_ decides whether
 * each step fires kScrollChange or only the arrival does.
 */
#include "kit/list_box.h"

#include "kit/global_manager.h"
#include "kit/native_window.h"

#include <algorithm>
#include <memory>

#include "kit/box_items.h"
#include "kit/window.h"
#include "kit/xml_node.h"

namespace vlm::kit {

std::string ListBox::GetType() const { return horizontalScroll() ? "HListBox" : "VListBox"; }

bool ListBox::SetAttribute(const std::string& name, const std::string& value) {
  // Both names switch the single bar. The axis comes from horizontalScroll(), not from the
  // attribute name.
  if (name == "vscrollbar" || name == "hscrollbar") showScrollBar_ = ParseBool(value);
  else if (name == "scrollbarwidth") scrollBarWidth_ = ParseInt(value, 14);
  else if (name == "thumbcolor") thumbColor_ = value;
  else if (name == "thumbhotcolor") thumbHotColor_ = value;
  else if (name == "scrolltrackcolor") trackColor_ = value;
  else if (name == "thumbnormalimage") thumbImage_ = ImageDesc::Parse(value);
  else if (name == "thumbhotimage") thumbHotImage_ = ImageDesc::Parse(value);
  else if (name == "vscrollbarstyle" || name == "hscrollbarstyle") ApplyAttributes(ParseAttributeList(value));
  else return Box::SetAttribute(name, value);
  NeedLayout();
  return true;
}

int ListBox::scrollRange() const {
  int view = horizontalScroll() ? viewRect_.width() : viewRect_.height();
  // Content 500 high in a 200 view gives a range of 300. Content shorter than the view gives 0,
  // which means no scrolling.
  return std::max(0, contentExtent_ - view);
}

void ListBox::ScrollTo(int offset, bool animate) {
  // The target is clamped first, so any out-of-range request lands at 0 or at the end of the
  // range.
  offset = std::clamp(offset, 0, scrollRange());
  // A quiet glide cut short still owes its one report.
  bool unreported = animTarget_ >= 0 && !reportSteps_ && offset_ != animStart_;
  // With no window, or when no glide is wanted, the list jumps at once. This cancels any glide and
  // turns step reports back on, and it still fires when a quiet glide had moved the list without
  // reporting.
  if (!animate || !window_) {
    animTarget_ = -1;
    reportSteps_ = true;
    if (offset == offset_ && !unreported) return;
    offset_ = offset;
    ArrangeChildren(rect_.marginsRemoved(padding_));
    Invalidate();
    FireEvent(EventType::kScrollChange, offset_);
    return;
  }
  // A running glide keeps its start and only gets a new target. A new glide records animStart_ and
  // takes its first step here, and StepAnimation posts every later step.
  bool running = animTarget_ >= 0;
  if (!running) animStart_ = offset_;
  // A scroll from this path reports every step, even when it takes over a quiet glide.
  reportSteps_ = true;
  animTarget_ = offset;
  if (!running) StepAnimation();
}

void ListBox::ScrollToByCode(int offset, bool animate) {
  offset = std::clamp(offset, 0, scrollRange());
  // The jump goes through ScrollTo, which always reports a change.
  if (!animate || !window_) {
    ScrollTo(offset, false);
    return;
  }
  bool running = animTarget_ >= 0;
  if (!running) animStart_ = offset_;
  // A person's scroll already gliding keeps reporting its steps.
  if (!running) reportSteps_ = false;
  animTarget_ = offset;
  if (!running) StepAnimation();
}

int ListBox::ItemTopOffset(size_t index) const {
  // Returns -1 for an index past the end or a hidden child, and EnsureVisible stops on that value.
  if (index >= children_.size() || !IsChildShown(index)) return -1;
  const Control* c = children_[index].get();
  // The item's outer margin edge measured from the view's start, plus offset_: the offset that
  // would bring that edge to the view's start.
  int at = horizontalScroll() ? c->rect().left() - c->margin().left() - viewRect_.left()
                              : c->rect().top() - c->margin().top() - viewRect_.top();
  return at + offset_;
}

void ListBox::EnsureVisible(size_t index, bool animate) {
  // Layout runs first so that the child rectangles and viewRect_ are current.
  if (window_) window_->EnsureLayout();
  int top = ItemTopOffset(index);
  if (top < 0) return;
  const Control* c = children_[index].get();
  const Insets& m = c->margin();
  int extent = horizontalScroll() ? c->rect().width() + m.left() + m.right() : c->rect().height() + m.top() + m.bottom();
  int view = horizontalScroll() ? viewRect_.width() : viewRect_.height();
  // Measured against where a running glide will end, so repeated calls during a glide extend it
  // instead of restarting from the current position.
  int target = animTarget_ >= 0 ? animTarget_ : offset_;
  // With a view of 200, target 100 and an item at 350 that is 30 long, 380 > 300, so the target
  // becomes 180 and the item ends flush with the bottom. An item already fully inside returns
  // without scrolling.
  if (top < target) target = top;
  else if (top + extent > target + view) target = top + extent - view;
  else return;
  ScrollToByCode(target, animate);
}

void ListBox::StepAnimation() {
  if (animTarget_ < 0) return;
  int distance = animTarget_ - offset_;
  if (distance == 0) {
    animTarget_ = -1;
    reportSteps_ = true;
    return;
  }
  // Each frame covers a third of the remaining distance and at least one pixel: going from 0 to 90
  // passes 30, 50, 63, 72 and so on, ending in one-pixel moves.
  int step = distance / 3;
  if (step == 0) step = distance > 0 ? 1 : -1;
  offset_ += step;
  ArrangeChildren(rect_.marginsRemoved(padding_));
  Invalidate();
  bool arrived = offset_ == animTarget_;
  // A quiet glide fires once, on arrival, and only when the offset ended somewhere other than
  // where the glide started.
  if (reportSteps_ || (arrived && offset_ != animStart_)) FireEvent(EventType::kScrollChange, offset_);
  if (arrived) {
    animTarget_ = -1;
    reportSteps_ = true;
    return;
  }
  // The list may be removed between frames; the weak token notices.
  std::weak_ptr<bool> alive = weakToken();
  // The next step is posted to the UI thread. If the list is gone by then, the token no longer
  // locks and the task does nothing.
  backend::PostUiTask([this, alive]() {
    if (alive.lock()) StepAnimation();
  }, 16);
}

bool ListBox::OnWheel(int delta) {
  if (scrollRange() <= 0) return false;
  // A delta of 120 moves the offset back by 40 and -240 moves it forward by 80, with ScrollTo
  // clamping the result. With no range the method returns false and leaves the event unhandled.
  ScrollTo(offset_ - delta * 40 / 120);
  return true;
}

bool ListBox::SelectItem(int index, bool quiet) {
  if (index < 0 || index >= static_cast<int>(count())) return false;
  // Only ListContainerElement children can be selected. For any other child the method returns
  // false.
  auto* element = dynamic_cast<ListContainerElement*>(GetItemAt(static_cast<size_t>(index)));
  if (!element) return false;
  // The old item is deselected with the caller's quiet flag. The new one is always selected
  // quietly, and the list fires a single kSelect with the index instead.
  if (selected_ != index && selected_ >= 0 && selected_ < static_cast<int>(count())) {
    if (auto* old = dynamic_cast<ListContainerElement*>(GetItemAt(static_cast<size_t>(selected_))))
      old->Selected(false, quiet);
  }
  selected_ = index;
  element->Selected(true, true);
  Invalidate();
  if (!quiet) FireEvent(EventType::kSelect, index);
  return true;
}

void ListBox::SetPos(const Rect& rect) {
  rect_ = rect;
  // Re-arranges with the current offset, which ArrangeChildren clamps to the new range.
  ArrangeChildren(rect.marginsRemoved(padding_));
}

void ListBox::ArrangeChildren(const Rect& inner) {
  viewRect_ = inner;
  const bool horizontal = horizontalScroll();
  std::vector<Control*> shown;
  std::vector<layout::Item> line, across;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (!IsChildShown(i)) continue;
    Control* c = children_[i].get();
    const Insets& m = c->margin();
    // Each child is measured against the whole inner rectangle less its own margin.
    Size s = c->EstimateSize(
        Size(inner.width() - m.left() - m.right(), inner.height() - m.top() - m.bottom()));
    shown.push_back(c);
    line.push_back(ItemOf(c, horizontal, horizontal ? s.width() : s.height()));
    // A scrolled line has no room to share: every child keeps its measured length.
    line.back().stretch = false;
    across.push_back(ItemOf(c, !horizontal, horizontal ? s.height() : s.width()));
  }
  // First the extent, so the offset can be clamped before anything is placed.
  contentExtent_ = layout::LineExtent(line, childMargin_);
  // This clamp handles shrinking content: a list scrolled to 300 whose range drops to 100 comes
  // back to 100.
  offset_ = std::clamp(offset_, 0, scrollRange());

  // Children start offset_ before the view's start, so scrolled-out items get positions outside
  // viewRect_.
  const int start = (horizontal ? inner.left() : inner.top()) - offset_;
  const std::vector<layout::Span> mains = layout::LayoutLine(line, start, 0, childMargin_);
  for (size_t i = 0; i < shown.size(); ++i) {
    Control* c = shown[i];
    if (horizontal) {
      layout::Span y =
          layout::PlaceAcross(across[i], inner.top(), inner.height(), AlignOf(c->valign()));
      PlaceChild(c, Rect(mains[i].pos, y.pos, mains[i].size, y.size));
    } else {
      layout::Span x =
          layout::PlaceAcross(across[i], inner.left(), inner.width(), AlignOf(c->halign()));
      PlaceChild(c, Rect(x.pos, mains[i].pos, x.size, mains[i].size));
    }
  }
}

Size ListBox::EstimateContent(Size available) { return Box::EstimateContent(available); }

Rect ListBox::ThumbRect() const {
  if (!showScrollBar_ || scrollRange() <= 0) return {};
  const bool horizontal = horizontalScroll();
  int view = horizontal ? viewRect_.width() : viewRect_.height();
  // The thumb length follows the view-to-content ratio, at least 20 and at most the view. A view
  // of 200 over content of 1000 gives 40, and over content of 10000 it gives 4, which is raised to
  // 20.
  int len = std::max(20, view * view / std::max(1, contentExtent_));
  len = std::min(len, view);
  // With a view of 200, a thumb of 40, offset 400 and range 800, the thumb sits 80 pixels down the
  // track.
  int at = scrollRange() ? (view - len) * offset_ / scrollRange() : 0;
  if (horizontal)
    return Rect(viewRect_.left() + at, viewRect_.bottom() + 1 - scrollBarWidth_, len, scrollBarWidth_);
  // The bar sits at the end of the reading direction, as the desktop puts it.
  if (GlobalManager::Instance().rightToLeft()) return Rect(viewRect_.left(), viewRect_.top() + at, scrollBarWidth_, len);
  return Rect(viewRect_.right() + 1 - scrollBarWidth_, viewRect_.top() + at, scrollBarWidth_, len);
}

void ListBox::Paint(Canvas& canvas) {
  if (!visible()) return;
  Box::Paint(canvas);
  Rect thumb = ThumbRect();
  if (thumb.isEmpty()) return;
  // The track is drawn only when its colour resolves. It runs the full length of the view at the
  // thumb's width.
  if (auto track = ResolveColor(trackColor_)) {
    Rect t = horizontalScroll() ? Rect(viewRect_.left(), thumb.top(), viewRect_.width(), thumb.height())
                                 : Rect(thumb.left(), viewRect_.top(), thumb.width(), viewRect_.height());
    canvas.FillRect(t, *track);
  }
  const ImageDesc& image = thumbHot_ && !thumbHotImage_.empty() ? thumbHotImage_ : thumbImage_;
  // Falls back to a coloured fill when no image is set or when DrawImageDesc reports that it drew
  // nothing.
  if (image.empty() || !DrawImageDesc(canvas, image, thumb)) {
    auto color = ResolveColor(thumbHot_ ? thumbHotColor_ : thumbColor_);
    if (color) {
      // The rectangle is inset 3 across the bar and 2 along it, and a radius of half the shorter
      // side gives a pill shape.
      RectF r = RectF(thumb).adjusted(3, 2, -3, -2);
      if (horizontalScroll()) r = RectF(thumb).adjusted(2, 3, -2, -3);
      double radius = std::min(r.w, r.h) / 2;
      canvas.FillRoundedRect(r, radius, *color);
    }
  }
}

Control* ListBox::FindControlAt(const Point& pt) {
  if (!visible() || !rect_.contains(pt)) return nullptr;
  // A hit on the thumb goes to the list itself, so a drag starts here rather than in the child
  // underneath.
  if (ThumbRect().contains(pt)) return this;
  return Box::FindControlAt(pt);
}

void ListBox::OnButtonDown(const Point& pt) {
  Box::OnButtonDown(pt);
  // A press on the thumb records the pointer coordinate and the offset as the drag's origin.
  if (ThumbRect().contains(pt)) {
    dragStart_ = horizontalScroll() ? pt.x() : pt.y();
    dragOffset_ = offset_;
  }
}

void ListBox::OnMouseMove(const Point& pt) {
  bool hot = ThumbRect().contains(pt);
  if (hot != thumbHot_) {
    thumbHot_ = hot;
    Invalidate();
  }
  // dragStart_ is -1 when no drag is in progress.
  if (dragStart_ < 0) return;
  const bool horizontal = horizontalScroll();
  int view = horizontal ? viewRect_.width() : viewRect_.height();
  int len = ThumbRect().isEmpty() ? view : (horizontal ? ThumbRect().width() : ThumbRect().height());
  int travel = std::max(1, view - len);
  int moved = (horizontal ? pt.x() : pt.y()) - dragStart_;
  // Pointer travel is scaled to the scroll range: a track travel of 160 over a range of 800 moves
  // the list 5 pixels per pixel dragged.
  ScrollTo(dragOffset_ + moved * scrollRange() / travel);
}

void ListBox::OnButtonUp(const Point& pt, bool inside) {
  // Ends any drag, wherever the button was released.
  dragStart_ = -1;
  pushed_ = false;
  Invalidate();
}

bool ListContainerElement::SetAttribute(const std::string& name, const std::string& value) {
  // Selecting through the attribute is always quiet.
  if (name == "selected") { Selected(ParseBool(value), true); return true; }
  if (name == "selectedcolor" || name == "selectedbkcolor") { selectedColor_ = value; return true; }
  return Box::SetAttribute(name, value);
}

ListBox* ListContainerElement::ownerList() const { return dynamic_cast<ListBox*>(parent_); }

void ListContainerElement::Selected(bool selected, bool quiet) {
  // Setting the same state again fires no event.
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
  if (!quiet) FireEvent(selected ? EventType::kSelect : EventType::kUnselect);
}

void ListContainerElement::OnClick() {
  // Inside a list, a click goes through SelectItem, which deselects the previous item and fires
  // the list's kSelect. Outside a list, the element selects itself and fires its own event.
  if (ListBox* list = ownerList()) list->SelectItem(list->GetItemIndex(this));
  else Selected(true);
  Box::OnClick();
}

void ListContainerElement::PaintBkColor(Canvas& canvas) {
  // The selected colour is used only when it resolves. Otherwise the normal background is painted.
  if (selected_ && !selectedColor_.empty()) {
    if (auto c = ResolveColor(selectedColor_)) {
      canvas.FillRect(rect_, *c);
      return;
    }
  }
  Box::PaintBkColor(canvas);
}

}  // namespace vlm::kit
