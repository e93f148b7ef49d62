#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <string>
#include <vector>

namespace vlm::core {

// Sizes are 64-bit: game files of 2 GiB and more exist, and a size is only ever used
// for totals and progress, so the map carries the true value instead of a wrapped one.
struct FileEntry {
  std::string md5;
  int64_t size = 0;
  bool operator==(const FileEntry&) const = default;
};

// Relative path ("/" separators) -> entry, iterated in ascending byte order.
using VersionMap = std::map<std::string, FileEntry>;

// The worker's version maps, one per pass and kind (twelve in all). Owned by the worker
// thread: the pipeline states and the pre-download read and write them.
enum class SlotPass : int { kLauncher = 0, kGame = 1, kPredownload = 2 };
enum class SlotKind : int { kPatch = 0, kLocal = 1, kRemote = 2, kUpdate = 3 };
struct SlotId {
  SlotPass pass = SlotPass::kGame;
  SlotKind kind = SlotKind::kLocal;
  bool operator==(const SlotId&) const = default;
};

class VersionSlots {
 public:
  static constexpr size_t kCount = 12;
  VersionMap& operator[](SlotId id) {
    return maps_[static_cast<size_t>(id.pass) * 4 + static_cast<size_t>(id.kind)];
  }
  void ClearAll() {
    for (VersionMap& map : maps_) map.clear();
  }

 private:
  std::array<VersionMap, kCount> maps_;
};

// The older layout keeps the map's version as an entry of this name; it is never a file.
inline constexpr const char* kVersionEntryName = "version";

// Both layouts: {"version", "list": {...}} and the older one with the entries at the
// root. Fails on a parse error, or when any entry is unusable (unsafe path, not an
// object, "md5" not a string, "size" not a non-negative integer); `error` names it.
// Empty text fails without touching `out`; `out` is only replaced on success.
// What reading a map's text found besides its entries.
struct MapFacts {
  bool wellFormed = false;    // the text is one JSON value (entries usable or not)
  std::string rootVersion;    // the root "version": a string, or an object's string "md5"
  bool rootHasArray = false;  // a member of the root is an array
};
// Reads in one pass, without building a document of the text.
[[nodiscard]] bool ParseVersionMap(const std::string& text, VersionMap& out, std::string& error,
                                   MapFacts* facts = nullptr);
// The facts alone, for when the entries are not needed.
MapFacts ReadMapFacts(const std::string& text);
// Empties `out`, then reads the file and parses it.
[[nodiscard]] bool ReadVersionMap(const std::string& path, VersionMap& out, std::string& error);
// The styled form with a tab per level of {"list": {...}, "version": ...}.
std::string SerializeVersionMap(const VersionMap& map, const std::string& version);
[[nodiscard]] bool WriteVersionMap(const std::string& path, const VersionMap& map,
                                   const std::string& version);

// `local` is the installed state, `remote` the wanted one. Afterwards `changed` holds
// the entries to fetch, `removed` (appended to) and `local` the files no longer wanted.
void DiffVersionMaps(VersionMap& local, const VersionMap& remote, VersionMap& changed,
                     std::vector<std::string>& removed);
// The older layout's version, as parsed; empty when there is none.
std::string VersionOfMap(const VersionMap& map);
// `out` = the file's root "version" (string, or an object's "md5"), else `fallback`.
void ReadMapVersion(const std::string& path, std::string& out, const std::string& fallback);
// The version a map states in either layout: the older layout's entry as parsed into
// `parsed`, else the root "version" of `text`. Every reader of a server's map asks this.
std::string MapVersionOf(const VersionMap& parsed, const std::string& text);
// The same from what the reading of that text found.
std::string MapVersionOf(const VersionMap& parsed, const MapFacts& facts);

// A version is exactly three decimal int32 components joined by "_" (A_B_C). Anything
// else (other text, overflow, a fourth or trailing "_") is malformed.
[[nodiscard]] bool ParseVersionTriple(const std::string& version, int& a, int& c, int& b);
// 1 when `candidate` is newer than `local` (A, then C, then B); 0 and negative codes:
// 0 no candidate, -1 no local, -2/-3/-4 malformed candidate/local/reference,
// -5 candidate beyond a differing reference, -7 candidate behind it, -6 not newer.
int CompareVersions(const std::string& candidate, const std::string& local,
                    const std::string& reference);
// 10077_3_2 -> 1.0.77.2.3; malformed versions are returned unchanged.
std::string FormatDisplayVersion(const std::string& version);

}  // namespace vlm::core
