/*
 * Computes where children land along a line and across it from plain Item records alone.
 * LayoutLine first totals margins, gaps and the sizes of non-stretch items, then gives each
 * stretch item an equal share of what is left. PlaceAcross positions one item on the other axis.
 * LineExtent reports the length a line needs before any stretching.
 */
#include "kit/box_layout.h"

#include <algorithm>

namespace vlm::kit::layout {
namespace {

// The upper bound is raised to lo when hi is smaller, because std::clamp needs lo <= hi; min then
// wins over max.
int Clamp(int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); }

int Offset(Align align, int space) {
  return align == Align::kCenter ? space / 2 : align == Align::kEnd ? space : 0;
}

}  // namespace

std::vector<Span> LayoutLine(const std::vector<Item>& items, int start, int available, int gap) {
  int used = 0, stretchCount = 0;
  for (const Item& item : items) {
    used += item.marginBefore + item.marginAfter;
    if (item.stretch)
      ++stretchCount;
    else
      used += item.preferred;
  }
  if (items.size() > 1) used += gap * static_cast<int>(items.size() - 1);

  // When fixed sizes, margins and gaps already overflow `available`, stretch items get zero room
  // instead of a negative share.
  const int left = std::max(0, available - used);
  const int share = stretchCount ? left / stretchCount : 0;
  int stretchSeen = 0;
  int pos = start;
  std::vector<Span> spans;
  spans.reserve(items.size());
  for (const Item& item : items) {
    int size = item.preferred;
    if (item.stretch) {
      ++stretchSeen;
      // The last stretch item takes the rounding: 10 pixels left over for 3 stretch items gives 3,
      // 3 and 10 - 3 * 2 = 4; each is then clamped, and `pos` advances by the clamped size.
      size = stretchSeen == stretchCount ? left - share * (stretchCount - 1) : share;
      size = Clamp(size, item.min, item.max);
    }
    pos += item.marginBefore;
    spans.push_back({pos, std::max(0, size)});
    pos += size + item.marginAfter + gap;
  }
  return spans;
}

Span PlaceAcross(const Item& item, int start, int available, Align align) {
  const int room = available - item.marginBefore - item.marginAfter;
  // `room` may be negative when the margins exceed `available`; the offset then goes negative too,
  // and only the returned size is floored at zero.
  const int size = item.stretch ? Clamp(room, item.min, item.max) : item.preferred;
  return {start + item.marginBefore + Offset(align, room - size), std::max(0, size)};
}

int LineExtent(const std::vector<Item>& items, int gap) {
  int extent = 0;
  for (const Item& item : items)
    extent += item.marginBefore + item.marginAfter + item.preferred;
  if (items.size() > 1) extent += gap * static_cast<int>(items.size() - 1);
  return extent;
}

}  // namespace vlm::kit::layout
