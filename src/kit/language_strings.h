#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vlm::kit {

// The words of one language: "KEY = value" lines of a language file, looked up by key.
// Read on the UI thread and, through the core's string table, from the worker, so it
// carries its own lock.
class LanguageStrings {
 public:
  // Replaces the table with the entries of `text`. Returns the number of entries.
  size_t Load(std::string_view text);
  void Clear();

  // The value of `key` with "\n" and "\r" turned into line breaks; empty when unknown.
  std::string Get(const std::string& key) const;
  bool Has(const std::string& key) const;
  void Set(const std::string& key, const std::string& value);
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
};

}  // namespace vlm::kit
