#pragma once

#include <cstdint>
#include <string>

namespace vlm::util {

// How a language writes the numbers the window shows: its decimal separator and where
// the percent sign goes. Files, logs and reports keep their own fixed forms (format.h).
struct NumberStyle {
  const char* decimal = ".";
  bool percentFirst = false;    // "%24" (Turkish)
  const char* percentGap = "";  // between number and sign: "" or a no-break space
  // The percentage is held left to right inside a right-to-left line, so its sign stays
  // after the digits where the text engine would otherwise put it in front.
  bool leftToRightPercent = false;
};
NumberStyle NumberStyleFor(const std::string& languageCode);
// Shown forms, never padded: "1.20GB", "980.50KB", "3.75MB/s", "24.00%", "24%".
std::string ShownSize(uint64_t bytes, const NumberStyle& style);
std::string ShownSpeed(uint64_t bytesPerSecond, const NumberStyle& style);
std::string ShownPercent(double percent, int decimals, const NumberStyle& style);

}  // namespace vlm::util
