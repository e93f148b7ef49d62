// The line and cross arithmetic of boxes and lists, as plain data.
#include "kit/box_layout.h"

#include <gtest/gtest.h>

namespace vlm::kit::layout {
namespace {

// A non-stretch item with a preferred size and the margins before and after it along the line.
Item Fixed(int size, int before = 0, int after = 0) {
  Item item;
  item.preferred = size;
  item.marginBefore = before;
  item.marginAfter = after;
  return item;
}

// A stretch item whose share is clamped to [min, max]; by default it has no upper bound.
Item Stretch(int min = 0, int max = INT_MAX) {
  Item item;
  item.stretch = true;
  item.min = min;
  item.max = max;
  return item;
}

TEST(BoxLayoutTest, LineTable) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    int start, available, gap;
    std::vector<Span> expected;
  } cases[] = {
      {"fixed children side by side", {Fixed(10), Fixed(20)}, 5, 100, 0, {{5, 10}, {15, 20}}},
      {"stretch takes what fixed leaves", {Fixed(30), Stretch(), Fixed(20)}, 0, 100, 0,
       {{0, 30}, {30, 50}, {80, 20}}},
      {"the last stretch takes the rounding", {Stretch(), Stretch(), Stretch()}, 0, 100, 0,
       {{0, 33}, {33, 33}, {66, 34}}},
      {"gaps and margins are taken first", {Fixed(10, 2, 3), Stretch()}, 0, 50, 5,
       {{2, 10}, {20, 30}}},
      {"a negative gap overlaps", {Fixed(10), Fixed(10)}, 0, 100, -4, {{0, 10}, {6, 10}}},
      {"stretch is clamped to max", {Stretch(0, 20), Fixed(10)}, 0, 100, 0, {{0, 20}, {20, 10}}},
      {"stretch keeps its min when nothing is left", {Fixed(90), Stretch(15)}, 0, 100, 0,
       {{0, 90}, {90, 15}}},
      {"no room: stretch gets nothing", {Fixed(120), Stretch()}, 0, 100, 0, {{0, 120}, {120, 0}}},
      {"empty line", {}, 0, 100, 8, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LayoutLine(c.items, c.start, c.available, c.gap), c.expected) << c.name;
  }
}

// A cross room of 100 starting at 100. The bounded item loses its margins 3 and 7, leaving 90; it
// is clamped to 40 and centred at 100+3+(90-40)/2=128.
TEST(BoxLayoutTest, AcrossTable) {
  Item bounded = Stretch(10, 40);
  bounded.marginBefore = 3;
  bounded.marginAfter = 7;
  struct Case {
    const char* name;
    Item item;
    Align align;
    Span expected;
  } cases[] = {
      {"fixed at the start", Fixed(20), Align::kStart, {100, 20}},
      {"fixed centred", Fixed(20), Align::kCenter, {140, 20}},
      {"fixed at the end", Fixed(20), Align::kEnd, {180, 20}},
      {"margins shrink the room", Fixed(20, 5, 15), Align::kEnd, {165, 20}},
      {"stretch fills the room", Stretch(), Align::kCenter, {100, 100}},
      // A list's children are clamped like a box's: a max keeps a stretch child narrow.
      {"stretch clamped to max, then aligned", bounded, Align::kCenter, {128, 40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceAcross(c.item, 100, 100, c.align), c.expected) << c.name;
  }
}

// Sizes, margins and gaps between items: 1+10+2, plus one gap of 4, plus 20 is 37; an empty line
// counts no gap.
TEST(BoxLayoutTest, LineExtentCountsSizesMarginsAndGaps) {
  EXPECT_EQ(LineExtent({Fixed(10, 1, 2), Fixed(20)}, 4), 37);
  EXPECT_EQ(LineExtent({}, 4), 0);
}

}  // namespace
}  // namespace vlm::kit::layout
