#include "core/version_map.h"

#include <json/json.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cctype>
#include <cmath>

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

}  // namespace

namespace {

// Reads a map in one pass over its text, straight into the entries: a document tree of a
// map with a million files costs several times the entries themselves. What it accepts
// and refuses is what reading the whole document first would: both layouts, the same
// error for the first unusable entry, the last of duplicate names.
class MapReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, MapReader> {
 public:
  MapReader(MapFacts& facts, bool keepEntries) : facts_(facts), keepEntries_(keepEntries) {}

  // ---- The parser's events. depth_ counts the open objects and arrays. ----------------
  bool StartObject() {
    ++depth_;
    if (depth_ == 1) return true;
    if (entry_) {
      if (depth_ == entryDepth_ + 1) EntryMemberIsOther();
    } else if (inList_) {
      if (depth_ == 3) BeginEntry(/*atRoot=*/false);
    } else if (depth_ == 2) {
      if (key_ == "list") {
        listSeen_ = listIsObject_ = inList_ = true;
      } else {
        // The older layout's entries, and the current layout's "version" object.
        BeginEntry(/*atRoot=*/true);
      }
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    if (entry_ && depth_ == entryDepth_) EndEntry();
    if (inList_ && depth_ == 2) inList_ = false;
    --depth_;
    return true;
  }
  bool StartArray() {
    ++depth_;
    if (depth_ == 1) return true;
    if (entry_) {
      if (depth_ == entryDepth_ + 1) EntryMemberIsOther();
    } else if (inList_) {
      if (depth_ == 3) NotAnObject(listError_);
    } else if (depth_ == 2) {
      facts_.rootHasArray = true;
      if (key_ == "list")
        listSeen_ = true;
      else
        NotAnObject(rootError_);
    }
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (entry_ ? depth_ == entryDepth_ : depth_ == 1 || (inList_ && depth_ == 2))
      key_.assign(text, length);
    return true;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (!entry_ && depth_ == 1 && key_ == kVersionEntryName) {
      // The version as a plain string: the older layout keeps it as an entry that names
      // no file.
      facts_.rootVersion.assign(text, length);
      rootEntries_.insert_or_assign(key_, FileEntry{facts_.rootVersion, 0});
      return true;
    }
    if (entry_ && depth_ == entryDepth_ && key_ == "md5") {
      md5_.assign(text, length);
      md5State_ = Value::kString;
      return true;
    }
    return Scalar(Value::kOther, 0);
  }
  bool Null() {
    if (entry_ && depth_ == entryDepth_) {
      if (key_ == "md5") md5State_ = Value::kAbsent;
      if (key_ == "size") sizeState_ = Value::kAbsent;
      return true;
    }
    // A null "list" is the older layout's; a null "version" names nothing.
    if (!entry_ && depth_ == 1 && (key_ == "list" || key_ == kVersionEntryName)) return true;
    return Scalar(Value::kOther, 0);
  }
  bool Bool(bool) { return Scalar(Value::kOther, 0); }
  bool Int(int v) { return Scalar(v >= 0 ? Value::kSize : Value::kOther, v); }
  bool Uint(unsigned v) { return Scalar(Value::kSize, v); }
  bool Int64(int64_t v) { return Scalar(v >= 0 ? Value::kSize : Value::kOther, v); }
  bool Uint64(uint64_t v) {
    return v <= uint64_t(INT64_MAX) ? Scalar(Value::kSize, int64_t(v)) : Scalar(Value::kOther, 0);
  }
  bool Double(double v) {
    // A whole number written as a fraction or with an exponent is still a size.
    const bool whole = v >= 0 && v < 9223372036854775808.0 && std::floor(v) == v;
    return Scalar(whole ? Value::kSize : Value::kOther, whole ? int64_t(v) : 0);
  }

  // ---- The result ---------------------------------------------------------------------
  // False with `error` for an unusable map; else `out` holds its entries.
  bool Finish(bool rootIsObject, VersionMap& out, std::string& error) {
    if (!rootIsObject) {
      error = "version map is not a JSON object";
      return false;
    }
    if (listSeen_ && !listIsObject_) {
      error = "version map \"list\" is not an object";
      return false;
    }
    // Without a "list" the entries are the root's own members.
    const std::string& firstError = listSeen_ ? listError_ : rootError_;
    if (!firstError.empty()) {
      error = firstError;
      return false;
    }
    out = listSeen_ ? std::move(listEntries_) : std::move(rootEntries_);
    return true;
  }

 private:
  enum class Value { kAbsent, kString, kSize, kOther };

  // A number, a bool, or a string or null not handled above.
  bool Scalar(Value kind, int64_t number) {
    if (entry_) {
      if (depth_ != entryDepth_) return true;
      if (key_ == "md5") md5State_ = Value::kOther;
      if (key_ == "size") {
        sizeState_ = kind;
        size_ = number;
      }
    } else if (inList_) {
      if (depth_ == 2) NotAnObject(listError_);
    } else if (depth_ == 1) {
      if (key_ == "list")
        listSeen_ = true;  // neither null nor an object
      else if (key_ != kVersionEntryName)
        NotAnObject(rootError_);
    }
    return true;
  }
  void EntryMemberIsOther() {
    if (key_ == "md5") md5State_ = Value::kOther;
    if (key_ == "size") sizeState_ = Value::kOther;
  }
  void BeginEntry(bool atRoot) {
    entry_ = true;
    entryAtRoot_ = atRoot;
    entryDepth_ = depth_;
    name_ = key_;
    md5_.clear();
    md5State_ = sizeState_ = Value::kAbsent;
    size_ = 0;
  }
  void EndEntry() {
    entry_ = false;
    key_ = name_;
    if (entryAtRoot_ && name_ == kVersionEntryName && md5State_ == Value::kString)
      facts_.rootVersion = md5_;  // the current layout's version object
    std::string& firstError = entryAtRoot_ ? rootError_ : listError_;
    if (!firstError.empty()) return;
    if (!NameUsable(firstError)) return;
    if (md5State_ == Value::kOther) {
      firstError = "version map entry has a non-string md5: \"" + name_ + "\"";
    } else if (sizeState_ == Value::kOther) {
      firstError = "version map entry has an invalid size: \"" + name_ + "\"";
    } else if (!IsUtf8(md5_)) {
      firstError = "version map entry has an md5 that is not UTF-8: \"" + name_ + "\"";
    } else if (keepEntries_) {
      (entryAtRoot_ ? rootEntries_ : listEntries_)
          .insert_or_assign(name_, FileEntry{md5_, sizeState_ == Value::kSize ? size_ : 0});
    }
  }
  // The name of an entry may only lead below the map's folder, and is written back as
  // it came: bytes that are not UTF-8 would come back changed.
  bool NameUsable(std::string& error) const {
    if (!IsSafeMapPath(name_)) {
      error = "unsafe path in version map: \"" + name_ + "\"";
      return false;
    }
    if (!IsUtf8(name_)) {
      error = "version map path is not UTF-8";
      return false;
    }
    return true;
  }
  // A member of the entries' object that is no object.
  void NotAnObject(std::string& firstError) {
    if (!firstError.empty()) return;
    name_ = key_;
    if (NameUsable(firstError))
      firstError = "version map entry is not an object: \"" + key_ + "\"";
  }

  MapFacts& facts_;
  const bool keepEntries_;
  int depth_ = 0;
  bool listSeen_ = false;
  bool listIsObject_ = false;
  bool inList_ = false;
  std::string key_;
  // The entry being read.
  bool entry_ = false;
  bool entryAtRoot_ = false;
  int entryDepth_ = 0;
  std::string name_, md5_;
  Value md5State_ = Value::kAbsent, sizeState_ = Value::kAbsent;
  int64_t size_ = 0;
  // Entries of either layout until the end shows which one the map has.
  VersionMap listEntries_, rootEntries_;
  std::string listError_, rootError_;
};

}  // namespace

namespace {

// Runs the reader over `text`; false with `error` when the text is no JSON value.
bool RunReader(const std::string& text, MapReader& handler, bool& rootIsObject,
               std::string& error) {
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  rootIsObject = start < text.size() && text[start] == '{';
  rapidjson::MemoryStream memory(text.data() + start, text.size() - start);
  rapidjson::Reader reader;
  // Comments and trailing commas are taken and text after the value is ignored, as the
  // other JSON files are read; the parse never recurses, however deep the nesting.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseCommentsFlag |
                              rapidjson::kParseTrailingCommasFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(memory, handler);
  if (result) return true;
  error = std::string("version map: ") + rapidjson::GetParseError_En(result.Code()) +
          " at offset " + std::to_string(result.Offset() + start);
  return false;
}

}  // namespace

bool ParseVersionMap(const std::string& text, VersionMap& out, std::string& error,
                     MapFacts* facts) {
  if (text.empty()) {
    error = "empty version map";
    return false;
  }
  MapFacts local;
  MapFacts& found = facts ? *facts : local;
  found = MapFacts{};
  MapReader handler(found, /*keepEntries=*/true);
  bool rootIsObject = false;
  if (!RunReader(text, handler, rootIsObject, error)) {
    found = MapFacts{};
    return false;
  }
  found.wellFormed = true;
  VersionMap parsed;
  if (!handler.Finish(rootIsObject, parsed, error)) return false;
  out = std::move(parsed);
  return true;
}

MapFacts ReadMapFacts(const std::string& text) {
  MapFacts facts;
  MapReader handler(facts, /*keepEntries=*/false);
  bool rootIsObject = false;
  std::string error;
  if (text.empty() || !RunReader(text, handler, rootIsObject, error)) return MapFacts{};
  facts.wellFormed = true;
  if (!rootIsObject) facts.rootVersion.clear();
  return facts;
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
  if (!util::ReadFileToString(path, text)) return;
  const MapFacts facts = ReadMapFacts(text);
  if (!facts.rootVersion.empty()) out = facts.rootVersion;
}

std::string MapVersionOf(const VersionMap& parsed, const std::string& text) {
  std::string version = VersionOfMap(parsed);
  return version.empty() ? ReadMapFacts(text).rootVersion : version;
}

std::string MapVersionOf(const VersionMap& parsed, const MapFacts& facts) {
  std::string version = VersionOfMap(parsed);
  return version.empty() ? facts.rootVersion : version;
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
