#pragma once

// What boxes and lists hand to the layout arithmetic for one child.

#include "kit/box_layout.h"
#include "kit/control.h"

namespace vlm::kit {

// A child's record on one axis; `measured` is its estimated size on that axis.
layout::Item ItemOf(const Control* c, bool horizontalAxis, int measured);
layout::Align AlignOf(HAlign a);
layout::Align AlignOf(VAlign a);

}  // namespace vlm::kit
