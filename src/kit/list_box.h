#pragma once

#include "kit/box.h"

namespace vlm::kit {

class ListContainerElement;

// A scrolling box: its children are laid out at their own sizes along the scroll
// direction and moved by the scroll offset. VListBox scrolls vertically, HListBox
// horizontally. Items that are ListContainerElements can be selected.
class ListBox : public Box {
 public:
  explicit ListBox(Direction direction = Direction::kVertical) : Box(direction) {}
  std::string GetType() const override;
  bool SetAttribute(const std::string& name, const std::string& value) override;

  // ---- Scrolling -----------------------------------------------------------------------
  int scrollOffset() const { return offset_; }
  int scrollRange() const;  // greatest offset
  // Jumps (or, with `animate`, glides over a few frames) to `offset`; fires
  // kScrollChange with the new offset whenever it moves.
  void ScrollTo(int offset, bool animate = false);
  // A scroll the program starts: like ScrollTo, but kScrollChange fires once, when the
  // list has arrived, so that what follows the offset changes once, not every frame.
  void ScrollToByCode(int offset, bool animate = false);
  // Where item `index` starts along the scroll direction, from the top of the content
  // (offset 0), margins and child margins included; -1 for a hidden or missing item.
  int ItemTopOffset(size_t index) const;
  // Scrolls by code as little as needed for item `index` to be wholly in view.
  void EnsureVisible(size_t index, bool animate = false);
  void SetScrollBarVisible(bool on) { showScrollBar_ = on; Invalidate(); }
  bool OnWheel(int delta) override;

  // ---- Selection ----------------------------------------------------------------------
  int currentSelection() const { return selected_; }
  // Selects item `index` (a ListContainerElement); fires kSelect with the index.
  bool SelectItem(int index, bool quiet = false);

  void SetPos(const Rect& rect) override;
  Size EstimateContent(Size available) override;
  void Paint(Canvas& canvas) override;
  Control* FindControlAt(const Point& pt) override;
  bool AcceptsMouse() const override { return true; }
  void OnButtonDown(const Point& pt) override;
  void OnMouseMove(const Point& pt) override;
  void OnButtonUp(const Point& pt, bool inside) override;

 protected:
  void ArrangeChildren(const Rect& inner) override;
  Rect ChildClip() const override { return viewRect_; }
  Rect ThumbRect() const;
  void StepAnimation();

  bool horizontalScroll() const { return direction_ == Direction::kHorizontal; }
  int offset_ = 0;
  int contentExtent_ = 0;  // along the scroll direction
  Rect viewRect_;
  bool showScrollBar_ = true;
  int scrollBarWidth_ = 14;
  std::string thumbColor_ = "#80808080";
  std::string thumbHotColor_ = "#a0606060";
  std::string trackColor_;
  ImageDesc thumbImage_;
  ImageDesc thumbHotImage_;
  int selected_ = -1;
  int animTarget_ = -1;
  bool reportSteps_ = true;
  int animStart_ = 0;
  int dragStart_ = -1;
  int dragOffset_ = 0;
  bool thumbHot_ = false;
};

class VListBox : public ListBox {
 public:
  VListBox() : ListBox(Direction::kVertical) {}
};

class HListBox : public ListBox {
 public:
  HListBox() : ListBox(Direction::kHorizontal) {}
};

// A selectable item of a list: a box with hot, pushed and selected backgrounds.
class ListContainerElement : public Box {
 public:
  std::string GetType() const override { return "ListContainerElement"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  bool AcceptsMouse() const override { return true; }
  bool IsSelected() const override { return selected_; }
  void Selected(bool selected, bool quiet = false);
  void OnClick() override;
  // The list that owns this element, if any.
  ListBox* ownerList() const;

 protected:
  void PaintBkColor(Canvas& canvas) override;

  bool selected_ = false;
  std::string selectedColor_;
};

}  // namespace vlm::kit
