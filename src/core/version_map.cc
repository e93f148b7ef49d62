#include "core/version_map.h"

#include <json/json.h>

#include <charconv>
#include <utility>
#include <sstream>

#include "base/utf.h"
#include "core/release_rules.h"
#include "util/file_util.h"

namespace vlm::core {

namespace {

bool IsUtf8(const std::string& text) {
  return base::Utf16ToUtf8(base::Utf8ToUtf16(text)) == text;
}

// One entry of the "list" object (or of the root in the older layout).
bool ParseEntry(const std::string& name, const Json::Value& value, FileEntry& entry,
                std::string& error) {
  if (!IsSafeMapPath(name)) {
    error = "unsafe path in version map: \"" + name + "\"";
    return false;
  }
  // Entries are written back into the local map; bytes that are not UTF-8 would come
  // back changed, and the installed file would never match its entry again.
  if (!IsUtf8(name)) {
    error = "version map path is not UTF-8";
    return false;
  }
  if (!value.isObject()) {
    error = "version map entry is not an object: \"" + name + "\"";
    return false;
  }
  const Json::Value& md5 = value["md5"];
  if (!md5.isNull() && !md5.isString()) {
    error = "version map entry has a non-string md5: \"" + name + "\"";
    return false;
  }
  const Json::Value& size = value["size"];
  if (!size.isNull() && !(size.isInt64() && size.asInt64() >= 0)) {
    error = "version map entry has an invalid size: \"" + name + "\"";
    return false;
  }
  entry.md5 = md5.isString() ? md5.asString() : std::string();
  if (!IsUtf8(entry.md5)) {
    error = "version map entry has an md5 that is not UTF-8: \"" + name + "\"";
    return false;
  }
  entry.size = size.isNull() ? 0 : size.asInt64();
  return true;
}

}  // namespace

bool ParseVersionMap(const std::string& text, VersionMap& out, std::string& error) {
  if (text.empty()) {
    error = "empty version map";
    return false;
  }
  Json::Value parsed_root;
  if (!util::ParseJson(text, parsed_root, &error)) return false;
  // Look-ups go through a const view: the mutable operator[] would add members.
  const Json::Value& root = parsed_root;
  if (!root.isObject()) {
    error = "version map is not a JSON object";
    return false;
  }
  const Json::Value& list = root["list"];
  const bool rootLayout = list.isNull();
  if (!rootLayout && !list.isObject()) {
    error = "version map \"list\" is not an object";
    return false;
  }
  const Json::Value& entries = rootLayout ? root : list;
  VersionMap parsed;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    const std::string name = it.name();
    if (rootLayout && name == "list") continue;  // the null "list" itself
    // The older layout may carry its version as a plain string; it names no file.
    if (rootLayout && name == kVersionEntryName && !it->isObject()) {
      if (it->isString()) parsed[name] = FileEntry{it->asString(), 0};
      continue;
    }
    FileEntry entry;
    if (!ParseEntry(name, *it, entry, error)) return false;
    parsed.emplace(name, std::move(entry));
  }
  out = std::move(parsed);
  return true;
}

bool ReadVersionMap(const std::string& path, VersionMap& out, std::string& error) {
  out.clear();
  std::string text;
  if (!util::ReadFileToString(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  return ParseVersionMap(text, out, error);
}

namespace {

// The general path: build the document and let the library write it.
std::string SerializeThroughValue(const VersionMap& map, const std::string& version) {
  Json::Value list(Json::objectValue);
  for (const auto& [name, entry] : map) {
    Json::Value& item = list[name];
    item["md5"] = entry.md5;
    item["size"] = Json::Int64(entry.size);
  }
  Json::Value root(Json::objectValue);
  root["list"] = std::move(list);
  root["version"] = version;
  std::ostringstream out;
  Json::StyledStreamWriter("\t").write(out, root);
  return out.str();
}

}  // namespace

// Game maps hold tens of thousands of entries, and building a document of them first
// costs far more than the text itself. The shape is fixed, so it is written directly in
// the library's styled layout, with the library's own quoting of every string.
std::string SerializeVersionMap(const VersionMap& map, const std::string& version) {
  // That quoting takes C strings; values with a NUL go the general way to stay exact.
  auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (hasNul(version)) return SerializeThroughValue(map, version);
  for (const auto& [name, entry] : map) {
    if (hasNul(entry.md5)) return SerializeThroughValue(map, version);
  }
  std::string out = "{\n\t\"list\" : ";
  if (map.empty()) {
    out += "{},\n";
  } else {
    out.reserve(map.size() * (map.begin()->first.size() + 96));
    out += "\n\t{\n";
    size_t left = map.size();
    for (const auto& [name, entry] : map) {
      out += "\t\t";
      out += Json::valueToQuotedString(name.c_str());
      out += " : \n\t\t{\n\t\t\t\"md5\" : ";
      out += Json::valueToQuotedString(entry.md5.c_str());
      out += ",\n\t\t\t\"size\" : ";
      out += std::to_string(entry.size);
      out += --left ? "\n\t\t},\n" : "\n\t\t}\n";
    }
    out += "\t},\n";
  }
  out += "\t\"version\" : ";
  out += Json::valueToQuotedString(version.c_str());
  out += "\n}\n";
  return out;
}

bool WriteVersionMap(const std::string& path, const VersionMap& map, const std::string& version) {
  return util::WriteFileAtomic(path, SerializeVersionMap(map, version));
}

void DiffVersionMaps(VersionMap& local, const VersionMap& remote, VersionMap& changed,
                     std::vector<std::string>& removed) {
  changed.clear();
  if (local.empty()) {
    changed = remote;
  } else {
    for (const auto& [name, entry] : remote) {
      auto found = local.find(name);
      if (found == local.end()) {
        changed.emplace_hint(changed.end(), name, entry);
        continue;
      }
      // Sizes are not compared: equal content is what matters.
      if (found->second.md5 != entry.md5) changed.emplace_hint(changed.end(), name, entry);
      local.erase(found);
    }
    // An older local map's version entry is no file, so it is never removed either.
    local.erase(kVersionEntryName);
    for (const auto& [name, entry] : local) removed.push_back(name);
  }
  changed.erase(kVersionEntryName);
}

std::string VersionOfMap(const VersionMap& map) {
  auto found = map.find(kVersionEntryName);
  return found == map.end() ? std::string() : found->second.md5;
}

void ReadMapVersion(const std::string& path, std::string& out, const std::string& fallback) {
  out = fallback;
  std::string text;
  Json::Value root;
  if (!util::ReadFileToString(path, text) || !util::ParseJson(text, root) || !root.isObject()) {
    return;
  }
  const Json::Value& version = std::as_const(root)[kVersionEntryName];
  if (version.isString()) {
    out = version.asString();
  } else if (version.isObject() && version["md5"].isString()) {
    out = version["md5"].asString();
  }
}

std::string MapVersionOf(const VersionMap& parsed, const std::string& text) {
  std::string version = VersionOfMap(parsed);
  if (!version.empty()) return version;
  Json::Value root;
  if (!util::ParseJson(text, root) || !root.isObject()) return version;
  const Json::Value& value = std::as_const(root)[kVersionEntryName];
  if (value.isString()) {
    version = value.asString();
  } else if (value.isObject() && value["md5"].isString()) {
    version = value["md5"].asString();
  }
  return version;
}

namespace {

bool ParseComponent(std::string_view text, int& value) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes a leading "-" but no "+" or blanks, which is the decimal form we want.
  auto [end, ec] = std::from_chars(first, last, value, 10);
  return ec == std::errc() && end == last;
}

struct Triple {
  int a = 0, b = 0, c = 0;
};

bool ParseTriple(const std::string& version, Triple& t) {
  return ParseVersionTriple(version, t.a, t.c, t.b);
}

// Order by A, then C, then B: -1, 0 or 1.
int CompareACB(const Triple& x, const Triple& y) {
  if (x.a != y.a) return x.a < y.a ? -1 : 1;
  if (x.c != y.c) return x.c < y.c ? -1 : 1;
  if (x.b != y.b) return x.b < y.b ? -1 : 1;
  return 0;
}

}  // namespace

bool ParseVersionTriple(const std::string& version, int& a, int& c, int& b) {
  size_t first = version.find('_');
  if (first == std::string::npos) return false;
  size_t second = version.find('_', first + 1);
  if (second == std::string::npos) return false;
  std::string_view text(version);
  int pa, pb, pc;
  if (!ParseComponent(text.substr(0, first), pa) ||
      !ParseComponent(text.substr(first + 1, second - first - 1), pb) ||
      !ParseComponent(text.substr(second + 1), pc)) {
    return false;
  }
  a = pa;
  b = pb;
  c = pc;
  return true;
}

int CompareVersions(const std::string& candidate, const std::string& local,
                    const std::string& reference) {
  if (candidate.empty()) return 0;
  if (local.empty()) return -1;
  Triple cand, loc;
  if (!ParseTriple(candidate, cand)) return -2;
  if (!ParseTriple(local, loc)) return -3;
  if (!reference.empty()) {
    Triple ref;
    if (!ParseTriple(reference, ref)) return -4;
    if (CompareACB(ref, loc) != 0) {
      int order = CompareACB(cand, ref);
      if (order < 0) return -7;
      if (order > 0) return -5;
    }
  }
  return CompareACB(cand, loc) > 0 ? 1 : -6;
}

std::string FormatDisplayVersion(const std::string& version) {
  int a, b, c;
  if (!ParseVersionTriple(version, a, c, b)) return version;
  size_t first = version.find('_');
  size_t second = version.find('_', first + 1);
  const std::string textB = version.substr(first + 1, second - first - 1);
  const std::string textC = version.substr(second + 1);
  int n = a;
  std::string out;
  if (n > 1000000) {
    out = std::to_string(n / 1000000) + ".";
    n %= 1000000;
  }
  if (n > 10000) {
    out += std::to_string(n / 10000) + ".";
    n %= 10000;
  } else {
    out += "0.";
  }
  if (n > 100) {
    out += std::to_string(n / 100) + ".";
    n %= 100;
  } else {
    out += "0.";
  }
  out += std::to_string(n) + "." + textC + "." + textB;
  return out;
}

}  // namespace vlm::core
