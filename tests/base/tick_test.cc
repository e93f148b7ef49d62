#include "base/tick.h"

#include <gtest/gtest.h>

namespace vlm::base {
namespace {

TEST(TickTest, DiffAcrossTheWrap) {
  struct Case {
    uint32_t later, earlier, expected;
  };
  const Case cases[] = {
      {100, 40, 60},
      {5, 5, 0},
      {0, 0x7FFFFFFE, 1},            // the counter wraps after 0x7FFFFFFE
      {9, 0x7FFFFFFE - 10, 20},
      {0x7FFFFFFE, 0, 0x7FFFFFFE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TickDiff(c.later, c.earlier), c.expected) << c.later << " - " << c.earlier;
}

TEST(TickTest, CountStaysBelowTheWrapAndDoesNotGoBack) {
  uint32_t a = TickCount();
  uint32_t b = TickCount();
  EXPECT_LT(a, 0x7FFFFFFFu);
  // Going back would show up as a step of nearly a whole wrap.
  EXPECT_LT(TickDiff(b, a), 0x3FFFFFFFu);
}

}  // namespace
}  // namespace vlm::base
