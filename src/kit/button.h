#pragma once

#include "kit/label.h"

namespace vlm::kit {

// A clickable label with normal/hot/pushed/disabled images and text colours. Sized
// "auto", it takes the size of its normal image.
class Button : public Label {
 public:
  Button() { textAlign_ = Qt::AlignHCenter | Qt::AlignVCenter; }
  std::string GetType() const override { return "Button"; }
  bool AcceptsMouse() const override { return true; }

 protected:
  bool IsButtonFont() const override { return true; }
};

}  // namespace vlm::kit
