/*
 * Value types for integer points, per-side insets, sizes and rectangles, plus a fractional
 * rectangle built from an integer one. Rect stores origin and size; its edge accessors,
 * FromCorners and the move and edge setters all convert through the inclusive last-pixel rule,
 * while intersected and united work internally on exclusive far edges (x + w) and hand back origin
 * plus size. Insets feed Size::grownBy/shrunkBy and Rect::marginsAdded/marginsRemoved, so margins
 * and padding go through one type. Nothing clamps: negative widths can arise and are only reported
 * as empty.
 */
#pragma once

#include <algorithm>

namespace vlm::kit {

// The kit's own geometry, in logical pixels. A rectangle's right() and bottom() are its
// last pixel inside (left() + width() - 1), the way the layouts' edge lists are read;
// one convention for every backend keeps layout results identical across them.

struct Point {
  constexpr Point() = default;
  constexpr Point(int x, int y) : x_(x), y_(y) {}
  constexpr int x() const { return x_; }
  constexpr int y() const { return y_; }
  void setX(int x) { x_ = x; }
  void setY(int y) { y_ = y; }
  Point& operator+=(const Point& o) { x_ += o.x_; y_ += o.y_; return *this; }
  Point& operator-=(const Point& o) { x_ -= o.x_; y_ -= o.y_; return *this; }
  friend constexpr Point operator+(Point a, Point b) { return {a.x_ + b.x_, a.y_ + b.y_}; }
  friend constexpr Point operator-(Point a, Point b) { return {a.x_ - b.x_, a.y_ - b.y_}; }
  friend constexpr bool operator==(Point a, Point b) { return a.x_ == b.x_ && a.y_ == b.y_; }

 private:
  int x_ = 0;
  int y_ = 0;
};

// Space kept free on each side: margins, padding, a window's shadow.
struct Insets {
  constexpr Insets() = default;
  constexpr Insets(int left, int top, int right, int bottom) : l_(left), t_(top), r_(right), b_(bottom) {}
  constexpr int left() const { return l_; }
  constexpr int top() const { return t_; }
  constexpr int right() const { return r_; }
  constexpr int bottom() const { return b_; }
  void setLeft(int v) { l_ = v; }
  void setTop(int v) { t_ = v; }
  void setRight(int v) { r_ = v; }
  void setBottom(int v) { b_ = v; }
  constexpr bool isNull() const { return l_ == 0 && t_ == 0 && r_ == 0 && b_ == 0; }
  friend constexpr bool operator==(const Insets& a, const Insets& b) {
    return a.l_ == b.l_ && a.t_ == b.t_ && a.r_ == b.r_ && a.b_ == b.b_;
  }
  friend constexpr Insets operator+(const Insets& a, const Insets& b) {
    return {a.l_ + b.l_, a.t_ + b.t_, a.r_ + b.r_, a.b_ + b.b_};
  }

 private:
  int l_ = 0, t_ = 0, r_ = 0, b_ = 0;
};

struct Size {
  constexpr Size() = default;
  constexpr Size(int w, int h) : w_(w), h_(h) {}
  constexpr int width() const { return w_; }
  constexpr int height() const { return h_; }
  void setWidth(int w) { w_ = w; }
  void setHeight(int h) { h_ = h; }
  // isEmpty is true when either side is zero or negative, isNull only for exactly 0x0; so
  // Size(0,5) is empty but not null, and Size(-3,-3) is empty but not null.
  constexpr bool isEmpty() const { return w_ <= 0 || h_ <= 0; }
  constexpr bool isNull() const { return w_ == 0 && h_ == 0; }
  // Works per component, so the result can mix both inputs: Size(10,50).expandedTo(Size(30,20))
  // gives 30x50.
  constexpr Size expandedTo(Size o) const { return {std::max(w_, o.w_), std::max(h_, o.h_)}; }
  constexpr Size boundedTo(Size o) const { return {std::min(w_, o.w_), std::min(h_, o.h_)}; }
  constexpr Size grownBy(const Insets& m) const { return {w_ + m.left() + m.right(), h_ + m.top() + m.bottom()}; }
  // Can go negative: width 4 shrunk by left 3 and right 3 gives -2, which then reads as isEmpty.
  constexpr Size shrunkBy(const Insets& m) const { return {w_ - m.left() - m.right(), h_ - m.top() - m.bottom()}; }
  friend constexpr bool operator==(Size a, Size b) { return a.w_ == b.w_ && a.h_ == b.h_; }

 private:
  int w_ = 0;
  int h_ = 0;
};

struct Rect {
  constexpr Rect() = default;
  constexpr Rect(int x, int y, int w, int h) : x_(x), y_(y), w_(w), h_(h) {}
  constexpr Rect(Point topLeft, Size size) : x_(topLeft.x()), y_(topLeft.y()), w_(size.width()), h_(size.height()) {}
  // From the first and the last pixel inside.
  static constexpr Rect FromCorners(Point topLeft, Point bottomRight) {
    // Adds one because both corners are inside: corners (2,3) and (11,7) give width 10 and height
    // 5.
    return {topLeft.x(), topLeft.y(), bottomRight.x() - topLeft.x() + 1, bottomRight.y() - topLeft.y() + 1};
  }

  constexpr int x() const { return x_; }
  constexpr int y() const { return y_; }
  constexpr int left() const { return x_; }
  constexpr int top() const { return y_; }
  // For a zero-width rect right() is x - 1, one left of left(), so loops from left() to right()
  // run zero times.
  constexpr int right() const { return x_ + w_ - 1; }
  constexpr int bottom() const { return y_ + h_ - 1; }
  constexpr int width() const { return w_; }
  constexpr int height() const { return h_; }
  constexpr Size size() const { return {w_, h_}; }
  constexpr Point topLeft() const { return {x_, y_}; }
  constexpr Point topRight() const { return {right(), y_}; }
  constexpr Point bottomLeft() const { return {x_, bottom()}; }
  constexpr Point bottomRight() const { return {right(), bottom()}; }
  // Integer midpoint of the first and last pixel, truncating: Rect(0,0,10,10) gives (4,4),
  // Rect(0,0,11,11) gives (5,5).
  constexpr Point center() const { return {(x_ + right()) / 2, (y_ + bottom()) / 2}; }
  constexpr bool isEmpty() const { return w_ <= 0 || h_ <= 0; }
  constexpr bool isNull() const { return w_ == 0 && h_ == 0; }

  // An empty rectangle contains no point, not even its own origin.
  constexpr bool contains(Point p) const {
    return !isEmpty() && p.x() >= x_ && p.x() <= right() && p.y() >= y_ && p.y() <= bottom();
  }
  constexpr bool contains(const Rect& r) const {
    return !isEmpty() && !r.isEmpty() && r.x_ >= x_ && r.right() <= right() && r.y_ >= y_ && r.bottom() <= bottom();
  }
  constexpr bool intersects(const Rect& r) const { return !intersected(r).isEmpty(); }
  // Uses exclusive far edges: Rect(0,0,10,10) with Rect(5,5,10,10) gives rr = min(10,15) = 10, so
  // the result is (5,5,5,5). Rects that only touch (pixels 0..9 and 10..19) give rr == l and
  // return an empty default rect.
  constexpr Rect intersected(const Rect& r) const {
    if (isEmpty() || r.isEmpty()) return {};
    int l = std::max(x_, r.x_), t = std::max(y_, r.y_);
    int rr = std::min(x_ + w_, r.x_ + r.w_), bb = std::min(y_ + h_, r.y_ + r.h_);
    if (rr <= l || bb <= t) return {};
    return {l, t, rr - l, bb - t};
  }
  constexpr Rect united(const Rect& r) const {
    // An empty operand is ignored rather than pulling the union toward its origin; the result is
    // the bounding box and may cover area that lies in neither rect.
    if (isEmpty()) return r;
    if (r.isEmpty()) return *this;
    int l = std::min(x_, r.x_), t = std::min(y_, r.y_);
    int rr = std::max(x_ + w_, r.x_ + r.w_), bb = std::max(y_ + h_, r.y_ + r.h_);
    return {l, t, rr - l, bb - t};
  }
  // Moves the edges: left and top by dl, dt; right and bottom by dr, db.
  constexpr Rect adjusted(int dl, int dt, int dr, int db) const { return {x_ + dl, y_ + dt, w_ - dl + dr, h_ - dt + db}; }
  void adjust(int dl, int dt, int dr, int db) { *this = adjusted(dl, dt, dr, db); }
  constexpr Rect translated(Point d) const { return {x_ + d.x(), y_ + d.y(), w_, h_}; }
  constexpr Rect translated(int dx, int dy) const { return {x_ + dx, y_ + dy, w_, h_}; }
  // Shrinks inward: Rect(0,0,100,50) with Insets(10,5,10,5) becomes (10,5,80,40); marginsAdded
  // undoes it.
  constexpr Rect marginsRemoved(const Insets& m) const { return adjusted(m.left(), m.top(), -m.right(), -m.bottom()); }
  constexpr Rect marginsAdded(const Insets& m) const { return adjusted(-m.left(), -m.top(), m.right(), m.bottom()); }

  void moveTo(Point p) { x_ = p.x(); y_ = p.y(); }
  void moveTopLeft(Point p) { moveTo(p); }
  void moveLeft(int l) { x_ = l; }
  void moveTop(int t) { y_ = t; }
  // Places the last inside pixel at the given coordinate: width 10 moved to right 19 starts at x
  // 10; size is unchanged.
  void moveRight(int r) { x_ = r - w_ + 1; }
  void moveBottom(int b) { y_ = b - h_ + 1; }
  // Uses (w - 1) / 2 so it inverts center(): width 10 centred on 4 gives x = 4 - 4 = 0, and
  // center() of that rect returns 4 again.
  void moveCenter(Point c) { x_ = c.x() - (w_ - 1) / 2; y_ = c.y() - (h_ - 1) / 2; }
  void setWidth(int w) { w_ = w; }
  void setHeight(int h) { h_ = h; }
  void setSize(Size s) { w_ = s.width(); h_ = s.height(); }
  // Edge setters keep the opposite edge where it is.
  void setLeft(int l) { w_ += x_ - l; x_ = l; }
  void setTop(int t) { h_ += y_ - t; y_ = t; }
  // Takes the inclusive last pixel: with x 5, setRight(14) gives width 10.
  void setRight(int r) { w_ = r - x_ + 1; }
  void setBottom(int b) { h_ = b - y_ + 1; }

  friend constexpr bool operator==(const Rect& a, const Rect& b) {
    return a.x_ == b.x_ && a.y_ == b.y_ && a.w_ == b.w_ && a.h_ == b.h_;
  }

 private:
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// Fractional rectangles for strokes that sit on pixel centres and for rounded shapes.
struct RectF {
  double x = 0, y = 0, w = 0, h = 0;
  constexpr RectF() = default;
  constexpr RectF(double x_, double y_, double w_, double h_) : x(x_), y(y_), w(w_), h(h_) {}
  // Explicit so an integer rect never becomes fractional silently; origin and size are copied with
  // no half-pixel shift, which adjusted can add.
  constexpr explicit RectF(const Rect& r) : x(r.x()), y(r.y()), w(r.width()), h(r.height()) {}
  constexpr RectF adjusted(double dl, double dt, double dr, double db) const { return {x + dl, y + dt, w - dl + dr, h - dt + db}; }
};

}  // namespace vlm::kit
