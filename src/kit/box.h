#pragma once

#include <memory>
#include <vector>

#include "kit/control.h"

namespace vlm::kit {

// A container. The plain Box stacks its children on top of each other, each placed by
// its own size and alignment; HBox and VBox line them up. Padding is the inner margin,
// child margin the gap between neighbours (negative gaps overlap them).
class Box : public Control {
 public:
  enum class Direction { kFloat, kHorizontal, kVertical };

  Box() = default;
  explicit Box(Direction direction) : direction_(direction) {}
  ~Box() override;

  std::string GetType() const override;
  Box* AsBox() override { return this; }
  bool SetAttribute(const std::string& name, const std::string& value) override;
  void SetOwner(Window* window, Box* parent) override;

  // ---- Children --------------------------------------------------------------------
  size_t count() const { return children_.size(); }
  Control* GetItemAt(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  int GetItemIndex(const Control* child) const;
  virtual bool Add(std::unique_ptr<Control> child);
  virtual bool AddAt(std::unique_ptr<Control> child, size_t index);
  // Destroys the child.
  virtual bool Remove(Control* child);
  virtual void RemoveAll();
  // Moves a child to another position (both indices in the current order).
  bool SetItemIndex(Control* child, size_t index);
  // Finds a descendant by name (depth first, this box excluded). Pages that repeat the
  // names of other pages are searched this way, one page at a time.
  Control* FindSubControl(const std::string& name) const;
  template <typename T>
  T* FindSubControlAs(const std::string& name) const { return dynamic_cast<T*>(FindSubControl(name)); }
  template <typename Fn>
  void ForEachDescendant(Fn&& fn) const {
    for (const auto& c : children_) {
      fn(c.get());
      if (Box* b = c->AsBox()) b->ForEachDescendant(fn);
    }
  }

  // ---- Layout -------------------------------------------------------------------------
  const Insets& padding() const { return padding_; }
  void SetPadding(const Insets& p) { padding_ = p; NeedLayout(); }
  int childMargin() const { return childMargin_; }
  void SetChildMargin(int m) { childMargin_ = m; NeedLayout(); }
  Direction direction() const { return direction_; }
  void SetDirection(Direction d) { direction_ = d; NeedLayout(); }

  void SetPos(const Rect& rect) override;
  Size EstimateContent(Size available) override;

  void Paint(Canvas& canvas) override;
  Control* FindControlAt(const Point& pt) override;
  bool AcceptsMouse() const override { return acceptsMouse_; }
  void OnLanguageChanged() override;

 protected:
  // Places the children inside `inner` (the rectangle less the padding).
  virtual void ArrangeChildren(const Rect& inner);
  // Gives a child the rectangle the layout rules computed, mirrored inside this box
  // when the language reads from right to left; layouts are written left to right.
  void PlaceChild(Control* child, const Rect& rect);
  // Content size of the children laid out in this box's direction.
  Size ChildrenExtent(Size innerAvailable);
  // Whether a child takes part in layout and painting.
  virtual bool IsChildShown(size_t index) const { return children_[index]->visible(); }
  // Where painting and hit testing of children are clipped.
  virtual Rect ChildClip() const { return rect_; }

  std::vector<std::unique_ptr<Control>> children_;
  Insets padding_;
  int childMargin_ = 0;
  Direction direction_ = Direction::kFloat;
  bool acceptsMouse_ = false;
  bool mouseChildren_ = true;
};

class HBox : public Box {
 public:
  HBox() : Box(Direction::kHorizontal) {}
};

class VBox : public Box {
 public:
  VBox() : Box(Direction::kVertical) {}
};

}  // namespace vlm::kit
