/*
 * Turns attribute text into numbers, geometry, colours, flags and size specs. The list forms share
 * SplitWords and ParseNumbers and pad missing numbers with zeros.
 */
#include "kit/attribute_values.h"

#include <cstdlib>
#include <cstring>

namespace vlm::kit {

std::vector<std::string> SplitWords(const std::string& value, const char* separators) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : value) {
    // Any character of separators ends a word, and runs of separators give no empty words: "a,,b"
    // gives {"a","b"}.
    if (std::strchr(separators, c)) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

static std::vector<int> ParseNumbers(const std::string& value) {
  std::vector<int> nums;
  // atoi reads a word that is not a number as 0: "4,x,8" gives 4,0,8.
  for (const auto& w : SplitWords(value, ", ")) nums.push_back(std::atoi(w.c_str()));
  return nums;
}

Insets ParseMargins(const std::string& value) {
  auto n = ParseNumbers(value);
  n.resize(4, 0);
  return Insets(n[0], n[1], n[2], n[3]);
}

Size ParseSize(const std::string& value) {
  auto n = ParseNumbers(value);
  n.resize(2, 0);
  return Size(n[0], n[1]);
}

Rect ParseRect(const std::string& value) {
  auto n = ParseNumbers(value);
  n.resize(4, 0);
  // r and b count as one past the last pixel: "0,0,10,20" gives corners (0,0) and (9,19).
  return Rect::FromCorners(Point(n[0], n[1]), Point(n[2] - 1, n[3] - 1));
}

std::optional<Color> ParseHexColor(const std::string& value) {
  std::string v;
  for (char c : value)
    if (c != ' ') v += c;
  if (v.size() < 2 || v[0] != '#') return std::nullopt;
  std::string hex = v.substr(1);
  if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
  char* end = nullptr;
  unsigned long n = std::strtoul(hex.c_str(), &end, 16);
  if (*end) return std::nullopt;
  // Spaces anywhere were dropped first; six digits get an opaque alpha, so "#102030" becomes
  // 0xff102030.
  if (hex.size() == 6) n |= 0xff000000ul;
  return Color::FromArgb(static_cast<uint32_t>(n));
}

bool ParseBool(const std::string& value) { return value == "true" || value == "1" || value == "TRUE"; }

int ParseInt(const std::string& value, int fallback) {
  if (value.empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(value.c_str(), &end, 10);
  // Text after the digits is ignored ("12px" gives 12); the fallback applies only when no number
  // starts the text.
  return end == value.c_str() ? fallback : static_cast<int>(n);
}

SizeSpec SizeSpec::Parse(const std::string& value) {
  if (value == "auto") return Auto();
  if (value == "stretch") return Stretch();
  return Fixed(ParseInt(value, 0));
}

}  // namespace vlm::kit
