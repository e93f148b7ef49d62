#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vlm::util {

std::string FormatDuration(int64_t seconds);  // "%02d:%02d:%02d", hours unbounded
void UtcDateAndTime(std::string& date, std::string& time);
// "%5.2fG" from 2^30 bytes, "%5.2fM" from 2^20, else "%5.2fKB".
std::string FormatSize(uint64_t bytes);
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces exactly the named placeholders ("{p1}", "%ls", "%s", ...) in a template that
// may come from outside; nothing is ever used as a printf format.
std::string FillTemplate(std::string text, const std::map<std::string, std::string>& values);

std::string PercentEncode(const std::string& value);
// The same for a relative path: "/" stays, every other reserved byte is encoded.
std::string EncodeUrlPath(const std::string& path);

// The candidate a mistyped `word` most likely meant (fewest edits, and few enough for a
// slip of the keyboard); empty when none is that close.
std::string NearestWord(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace vlm::util
