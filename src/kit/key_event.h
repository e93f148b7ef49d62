#pragma once

#include <string>

namespace vlm::kit {

// Keys the kit and its windows give a meaning to; everything else arrives as kOther
// with the characters it typed.
enum class Key {
  kOther,
  kEscape,
  kTab,
  kBacktab,  // Shift+Tab, as some systems report it
  kReturn,
  kEnter,    // the keypad's
  kSpace,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kA,        // with Ctrl: select all
};

struct KeyEvent {
  Key key = Key::kOther;
  std::string text;  // UTF-8 characters the key typed; empty for keys that type none
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  bool IsEnter() const { return key == Key::kReturn || key == Key::kEnter; }
};

// Automation names ("Escape", "Return", "Tab", ...) to keys; kOther when unknown.
Key KeyFromName(const std::string& name);

}  // namespace vlm::kit
