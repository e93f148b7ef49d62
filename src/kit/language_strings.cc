/*
 * Parses a language file into a key-to-value map and serves lookups under a mutex. Load builds the
 * new table without holding the lock and swaps it in under the lock, so a reader sees either the
 * old table or the new one whole. Get copies the value under the lock and turns its escapes into
 * line breaks only after releasing it.
 */
#include "kit/language_strings.h"

namespace vlm::kit {
namespace {

// Spaces, control characters and DEL are trimmed. This covers tabs and the '\r' of Windows line
// ends.
bool IsTrimmed(unsigned char c) { return c == ' ' || c < 0x20 || c == 0x7f; }

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsTrimmed(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

}  // namespace

size_t LanguageStrings::Load(std::string_view text) {
  std::map<std::string, std::string> entries;
  size_t pos = 0;
  // The <= lets a last line with no trailing newline still be read. After a final '\n', pos equals
  // the size and an empty line is read and skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    // A byte-order mark is deliberately not stripped: it only ever precedes a comment.
    if (line.empty() || line.front() == ';') continue;
    size_t eq = line.find('=');
    // A line with no '=' or with more than one is dropped whole, so "A = b = c" adds nothing.
    if (eq == std::string_view::npos || line.find('=', eq + 1) != std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    // A key containing ';' is skipped. When a key appears twice, the later line wins.
    if (key.empty() || key.find(';') != std::string_view::npos) continue;
    entries[std::string(key)] = std::string(value);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  entries_ = std::move(entries);
  return entries_.size();
}

void LanguageStrings::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

std::string LanguageStrings::Get(const std::string& key) const {
  std::string raw;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    raw = it->second;
  }
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // Only "\n" and "\r" are turned into line breaks. Any other backslash, including a lone one at
    // the end, is kept as it is.
    if (raw[i] == '\\' && i + 1 < raw.size() && (raw[i + 1] == 'n' || raw[i + 1] == 'r')) {
      out += raw[i + 1] == 'n' ? '\n' : '\r';
      ++i;
    } else {
      out += raw[i];
    }
  }
  return out;
}

bool LanguageStrings::Has(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.count(key) != 0;
}

void LanguageStrings::Set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[key] = value;
}

size_t LanguageStrings::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace vlm::kit
