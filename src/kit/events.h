#pragma once

#include <cstdint>
#include <functional>

#include "kit/geometry.h"

namespace vlm::kit {

class Control;

enum class EventType {
  kAll,          // window-wide subscriptions that want every event
  kClick,
  kSelect,       // an option, list item or tab page became selected (wparam: index)
  kUnselect,
  kMouseEnter,
  kMouseLeave,
  kButtonDown,
  kButtonUp,
  kReturn,       // Enter in an edit that asked for it
  kSetFocus,
  kKillFocus,
  kScrollChange, // wparam: new offset
  kTextChange,
  kValueChange,
};

const char* EventTypeName(EventType type);

struct EventArgs {
  EventType type = EventType::kAll;
  Control* sender = nullptr;
  int64_t wparam = 0;
  int64_t lparam = 0;
  Point pos;
};

// Returns false to stop the event from reaching the window-wide subscribers.
using EventHandler = std::function<bool(const EventArgs&)>;

}  // namespace vlm::kit
