#pragma once

// The arithmetic of every box and list: children along a line and each child across it.
// Pure functions over plain records, so that a rectangle can be checked without a window.

#include <climits>
#include <vector>

namespace vlm::kit::layout {

// One child on one axis.
struct Item {
  int min = 0;
  int preferred = 0;   // its fixed or measured size; unused for a stretch item on the line
  int max = INT_MAX;
  bool stretch = false;
  int marginBefore = 0;
  int marginAfter = 0;
};

// Where a child lands on one axis.
struct Span {
  int pos = 0;
  int size = 0;
  bool operator==(const Span&) const = default;
};

enum class Align { kStart, kCenter, kEnd };

// Lays `items` out one after another from `start`, `gap` apart (a negative gap overlaps
// neighbours). Fixed and measured items take their preferred size; stretch items share
// what they leave of `available`, the last one the rounding, each clamped to min and
// max. Sizes never go below zero.
std::vector<Span> LayoutLine(const std::vector<Item>& items, int start, int available, int gap);

// Places one item across the line in `available` from `start`, inside its margins: a
// stretch item fills the room clamped to min and max, any other takes its preferred
// size; the rest of the room goes before it as `align` says.
Span PlaceAcross(const Item& item, int start, int available, Align align);

// The length the line needs: preferred sizes, margins and gaps.
int LineExtent(const std::vector<Item>& items, int gap);

}  // namespace vlm::kit::layout
