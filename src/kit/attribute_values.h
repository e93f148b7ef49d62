#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/color.h"
#include "kit/geometry.h"

namespace vlm::kit {

// Value forms of layout attributes. All parsers accept surrounding blanks.

// "l,t,r,b" with missing trailing numbers as 0 ("12,16" -> 12,16,0,0); negatives allowed.
Insets ParseMargins(const std::string& value);
// "w,h".
Size ParseSize(const std::string& value);
// "l,t,r,b" as a rectangle from (l,t) to (r,b).
Rect ParseRect(const std::string& value);
// "#AARRGGBB", "#RRGGBB"; nullopt for anything else.
std::optional<Color> ParseHexColor(const std::string& value);
bool ParseBool(const std::string& value);
int ParseInt(const std::string& value, int fallback = 0);
std::vector<std::string> SplitWords(const std::string& value, const char* separators = " ,|");

// A width or height: a number of pixels, "auto" (fit the content) or "stretch" (take
// what the parent has left).
struct SizeSpec {
  enum Kind { kFixed, kAuto, kStretch };
  Kind kind = kStretch;
  int value = 0;
  static SizeSpec Parse(const std::string& value);
  static SizeSpec Fixed(int v) { return {kFixed, v}; }
  static SizeSpec Auto() { return {kAuto, 0}; }
  static SizeSpec Stretch() { return {kStretch, 0}; }
};

enum class HAlign { kLeft, kCenter, kRight };
enum class VAlign { kTop, kCenter, kBottom };

}  // namespace vlm::kit
