#include "util/format.h"
#include "util/shown_numbers.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vlm::util {

std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return Printf("%02lld:%02d:%02d", static_cast<long long>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

void UtcDateAndTime(std::string& date, std::string& time) {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto day = floor<days>(now);
  year_month_day ymd{day};
  hh_mm_ss hms{floor<seconds>(now - day)};
  date = Printf("%4d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  time = Printf("%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
}

std::string FormatSize(uint64_t bytes) {
  // Single precision on purpose: the texts must round exactly as the players know them.
  constexpr float kKiB = 1024.0f, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  float b = static_cast<float>(bytes);
  if (bytes >= (1ull << 30)) return Printf("%5.2fG", static_cast<double>(b / kGiB));
  if (bytes >= (1ull << 20)) return Printf("%5.2fM", static_cast<double>(b / kMiB));
  return Printf("%5.2fKB", static_cast<double>(b / kKiB));
}

NumberStyle NumberStyleFor(const std::string& languageCode) {
  static const char* const kNoBreakSpace = "\u00a0";
  struct Row {
    const char* code;
    NumberStyle style;
  };
  // Latin digits everywhere, Arabic included: the numbers keep their own direction
  // inside a right-to-left line, as the players' other applications show them.
  static const Row kRows[] = {
      {"de", {",", false, kNoBreakSpace}}, {"fr", {",", false, kNoBreakSpace}},
      {"es", {",", false, kNoBreakSpace}}, {"ru", {",", false, kNoBreakSpace}},
      {"it", {",", false, ""}},            {"pt_BR", {",", false, ""}},
      {"pl", {",", false, ""}},            {"id", {",", false, ""}},
      {"vi", {",", false, ""}},            {"tr", {",", true, ""}},
      {"ar", {".", false, "", true}},
  };
  for (const Row& row : kRows)
    if (languageCode == row.code) return row.style;
  return {};
}

namespace {

std::string Fixed(double value, int decimals, const NumberStyle& style) {
  std::string text = Printf("%.*f", decimals, value);
  if (auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, style.decimal);
  return text;
}

}  // namespace

std::string ShownSize(uint64_t bytes, const NumberStyle& style) {
  // The same steps and single-precision quotient as FormatSize, so both round alike.
  constexpr float kKiB = 1024.0f, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  float b = static_cast<float>(bytes);
  if (bytes >= (1ull << 30)) return Fixed(static_cast<double>(b / kGiB), 2, style) + "GB";
  if (bytes >= (1ull << 20)) return Fixed(static_cast<double>(b / kMiB), 2, style) + "MB";
  return Fixed(static_cast<double>(b / kKiB), 2, style) + "KB";
}

std::string ShownSpeed(uint64_t bytesPerSecond, const NumberStyle& style) {
  return ShownSize(bytesPerSecond, style) + "/s";
}

std::string ShownPercent(double percent, int decimals, const NumberStyle& style) {
  std::string number = Fixed(percent, decimals, style);
  std::string text = style.percentFirst ? "%" + std::string(style.percentGap) + number
                                        : number + style.percentGap + "%";
  // A left-to-right isolate: inside it the sign stays after the digits, and outside it the
  // whole percentage counts as one neutral, so the sizes that follow it in a right-to-left
  // line are read after it instead of being drawn into one left-to-right run with it.
  if (style.leftToRightPercent) text = "\u2066" + text + "\u2069";
  return text;
}

std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

std::string FillTemplate(std::string text, const std::map<std::string, std::string>& values) {
  // One pass from left to right: inserted values are never scanned again, and at each
  // place the longest placeholder wins ("%ls" before "%l" or "%s"-like prefixes).
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const std::pair<const std::string, std::string>* best = nullptr;
    for (const auto& kv : values) {
      if (kv.first.empty() || kv.first.size() > text.size() - i) continue;
      if (text.compare(i, kv.first.size(), kv.first) != 0) continue;
      if (!best || kv.first.size() > best->first.size()) best = &kv;
    }
    if (best) {
      out += best->second;
      i += best->first.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

namespace {

std::string Encode(const std::string& value, bool keepSlash) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                      (keepSlash && c == '/');
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string PercentEncode(const std::string& value) { return Encode(value, false); }

std::string EncodeUrlPath(const std::string& path) { return Encode(path, true); }

namespace {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // A third of the word may be wrong; beyond that the guess would confuse more than help.
  const size_t allowed = std::max<size_t>(2, word.size() / 3);
  return !best.empty() && bestDistance <= allowed ? best : std::string();
}

}  // namespace vlm::util
