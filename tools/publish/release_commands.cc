// map / release / gate / predownload: the content a publisher puts on its servers. A
// release is a folder tree served as it is: the version map, every file at its relative
// path, and the patches from an older version under "patchs/<old version>/".
//
// Everything the launcher would refuse is refused here first, with the same rules, and a
// tree is built beside its place and put there only when it is whole: a failed run must
// never leave something that looks published.

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/release_rules.h"
#include "core/version_map.h"
#include "patch/patch_writer.h"
#include "platform/platform.h"
#include "publish_command.h"
#include "util/file_util.h"

namespace vlm::publish {
namespace {

namespace fs = std::filesystem;

// Holds the same names twice: files for the map, and paths for reading the files back when
// publishing and patching.
struct Inventory {
  core::VersionMap files;
  std::map<std::string, std::string> paths;  // relative name -> full path
};

// Every file below `folder`, measured, by relative name with "/" separators, checked
// against what the launcher accepts in a map of `kind`.
int TakeInventory(const char* command, const std::string& folder, core::ReleaseKind kind,
                  Inventory& out, const std::string& skip = {}) {
  std::error_code ec;
  // The folder itself must exist and be a folder before it is listed.
  if (!fs::is_directory(folder, ec)) {
    return Fail(command, kExitInput, "\"" + folder + "\" is not a folder");
  }
  std::vector<std::string> found;
  // A negative result is a failed listing.
  if (util::ListFilesRecursive(folder, {}, found) < 0) {
    return Fail(command, kExitInput, "cannot list \"" + folder + "\"");
  }
  // The prefix, normalised as a folder, is cut from each normalised file path, which leaves the
  // name relative to folder.
  const std::string prefix = util::NormalizePath(folder, true);
  for (const std::string& path : found) {
    std::string name = util::NormalizePath(path, false).substr(prefix.size());
    for (char& c : name) {
      // Separators become '/' on every platform, so maps built on any system name files alike.
      if (c == platform::kPathSeparator) c = '/';
    }
    // skip is compared after that conversion, so it must use '/' separators, as RunMap gives it
    // with generic_string.
    if (name == skip) continue;
    // Checked file by file here so the error names the file; the whole set is checked again below
    // against the rules of kind.
    if (!core::IsSafeMapPath(name)) {
      return Fail(command, kExitInput, "file name not allowed in a map: \"" + name + "\"");
    }
    std::ifstream in(path, std::ios::binary);
    std::string md5;
    int64_t size = 0;
    if (!in || !util::Md5OfStream(in, md5, size)) {
      return Fail(command, kExitInput, "cannot read \"" + path + "\"");
    }
    out.files[name] = core::FileEntry{md5, size};
    out.paths[name] = path;
  }
  std::string name, reason;
  // The rules for the map's kind are applied to all entries at once; only the reason reaches the
  // message.
  if (!core::CheckReleaseEntries(kind, out.files, name, reason)) {
    return Fail(command, kExitInput, "\"" + folder + "\" cannot be published: " + reason);
  }
  return kExitOk;
}

// The older layout: entries at the root and {"version": {"md5": version}}.
std::string SerializeRootLayout(const core::VersionMap& map, const std::string& version) {
  // Each entry holds md5 and size, and the version sits under its own md5 key, e.g. {"a.pak":
  // {"md5": ..., "size": ...}, "version": {"md5": "10077_1_0"}}.
  Json::Value root(Json::objectValue);
  for (const auto& [name, entry] : map) {
    root[name]["md5"] = entry.md5;
    root[name]["size"] = Json::Int64(entry.size);
  }
  root["version"]["md5"] = version;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return Json::writeString(builder, root);
}

bool WriteText(const char* command, const std::string& path, const std::string& text) {
  std::error_code ec;
  // A failure to make the parent folders is ignored here; WriteFileAtomic then reports any real
  // problem.
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!util::WriteFileAtomic(path, text)) {
    Fail(command, kExitFailure, "cannot write \"" + path + "\"");
    return false;
  }
  return true;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& data) {
  std::string text;
  if (!util::ReadFileToString(path, text)) return false;
  // The file is read as text and copied byte for byte into data.
  data.assign(text.begin(), text.end());
  return true;
}

// Same content, no copy where the file system allows it.
bool Publish(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(fs::path(to).parent_path(), ec);
  // An existing target is removed first, since create_hard_link fails on a name that exists.
  fs::remove(to, ec);
  // A hard link shares the bytes without copying. When linking fails, for example across file
  // systems, the file is copied instead.
  fs::create_hard_link(from, to, ec);
  if (!ec) return true;
  return util::CopyFile(from, to);
}

// An output file or folder named by -o: it may exist only as what it is meant to be.
int CheckOutput(const char* command, const std::string& out, bool folder) {
  std::error_code ec;
  const fs::file_status status = fs::status(out, ec);
  // A path that does not exist counts as free; a status error also ends up here as free.
  if (!fs::exists(status)) return kExitOk;
  if (folder && !fs::is_directory(status)) {
    return Fail(command, kExitInput, "-o \"" + out + "\" is a file; a release is a folder");
  }
  if (!folder && fs::is_directory(status)) {
    return Fail(command, kExitInput, "-o \"" + out + "\" is a folder; give the file's name");
  }
  return kExitOk;
}

// The tree of one release, made in a fresh folder beside its place. Commit renames it into
// place when the place is free; into an existing tree (a launcher release beside a game
// release) the files move one by one with the map last, so the tree states the version
// only once every file it names is there. Anything not committed is removed.
class Staging {
 public:
  Staging(const char* command, std::string out, std::string mapName)
      : command_(command), out_(std::move(out)), mapName_(std::move(mapName)) {}
  // Unless Commit cleared folder_, the staging folder is removed, so every early return from
  // RunRelease leaves nothing half built.
  ~Staging() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }

  bool Begin() {
    fs::path target = fs::absolute(out_);
    // "out/" has an empty filename, and its parent path "out" is the real target.
    if (!target.has_filename()) target = target.parent_path();  // "out/" names "out"
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // A name of our own: create_directory fails on any name that exists already.
    std::random_device random;
    // Up to 100 random names are tried beside the target, e.g. www/.cdn.publishing-123456789 for
    // www/cdn. create_directory returns false for a name that already exists, so two runs never
    // share a folder.
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      const fs::path candidate = target.parent_path() /
                                 ("." + target.filename().string() + ".publishing-" +
                                  std::to_string(random() % 1000000000u));
      if (fs::create_directory(candidate, ec) && !ec) folder_ = candidate.string();
    }
    if (folder_.empty()) {
      Fail(command_, kExitFailure, "cannot make a folder beside \"" + out_ + "\"");
      return false;
    }
    // target_ is absolute, so a later change of the working folder does not move it.
    target_ = target.string();
    return true;
  }

  std::string Path(const std::string& name) const { return util::JoinPath(folder_, name); }

  bool Commit() {
    std::error_code ec;
    // When the target is absent, one rename moves the whole tree. When that rename fails or the
    // target exists, the files are moved one by one.
    if (!fs::exists(target_, ec)) {
      fs::rename(folder_, target_, ec);
      if (!ec) {
        // Clearing folder_ keeps the destructor from removing the tree that is now in place.
        folder_.clear();
        return true;
      }
    }
    std::vector<std::string> names;
    const std::string prefix = util::NormalizePath(folder_, true);
    if (util::ListFilesRecursive(folder_, {}, names) < 0) {
      // The comma expression prints the error and then returns false.
      return Fail(command_, kExitFailure, "cannot list \"" + folder_ + "\""), false;
    }
    std::string map;
    for (const std::string& path : names) {
      const std::string name = util::NormalizePath(path, false).substr(prefix.size());
      // The map is held back while every other file moves.
      if (name == mapName_) {
        map = path;
        continue;
      }
      // A failed move stops the commit. Files already moved stay in the target, while the rest,
      // with the map, are removed with the staging folder, so the target never states the new
      // version.
      if (!MoveInto(path, name)) return false;
    }
    // A staging tree without a map commits with its files alone.
    return map.empty() || MoveInto(map, mapName_);
  }

 private:
  bool MoveInto(const std::string& from, const std::string& name) {
    const std::string to = util::JoinPath(target_, name);
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    if (!util::MoveFile(from, to)) {
      Fail(command_, kExitFailure, "cannot put \"" + name + "\" into \"" + out_ + "\"");
      return false;
    }
    return true;
  }

  const char* command_;
  std::string out_;
  std::string mapName_;
  std::string folder_;
  std::string target_;
};

core::ReleaseKind KindOf(const Options& options) {
  // Only --launcher chooses the launcher's rules; everything else is a game release.
  return options.Has("--launcher") ? core::ReleaseKind::kLauncher : core::ReleaseKind::kGame;
}

int CheckVersion(const char* command, core::ReleaseKind kind, const std::string& option,
                 const std::string& version) {
  if (core::IsAcceptedVersion(kind, version)) return kExitOk;
  return Fail(command, kExitInput,
              option + " \"" + version + "\" is not a version the launcher accepts (" +
                  (kind == core::ReleaseKind::kLauncher
                       ? "letters, digits, \".\", \"_\" and \"-\", e.g. 1.0.2"
                       : "three decimal numbers joined by \"_\", e.g. 10077_2_0") +
                  ")");
}

int RunMap(const Options& options) {
  const char* command = "map";
  if (options.positional.size() != 2) {
    return Fail(command, kExitUsage, "expected FOLDER VERSION (vlm-publish map --help)");
  }
  const core::ReleaseKind kind = KindOf(options);
  const std::string& version = options.positional[1];
  // The version is checked before any file is read.
  if (int code = CheckVersion(command, kind, "VERSION", version)) return code;
  if (options.Has("--out")) {
    if (int code = CheckOutput(command, options.Get("--out"), false)) return code;
  }
  // A map written into the folder it describes is not one of its files (a second run
  // would otherwise find it there and refuse it as the launcher's own name).
  std::string skip;
  if (options.Has("--out")) {
    std::error_code ec;
    // Both paths are made canonical before --out is taken relative to the folder. Folder
    // build/game with -o build/game/version_map.txt gives version_map.txt, which the inventory
    // skips; -o maps/v.txt gives ../maps/v.txt and skips nothing.
    const fs::path inside = fs::weakly_canonical(options.Get("--out"), ec)
                                .lexically_relative(fs::weakly_canonical(options.positional[0], ec));
    if (!ec && !inside.empty() && *inside.begin() != "..") skip = inside.generic_string();
  }
  Inventory inventory;
  if (int code = TakeInventory(command, options.positional[0], kind, inventory, skip)) return code;
  const std::string text = options.Has("--root-layout")
                               ? SerializeRootLayout(inventory.files, version)
                               : core::SerializeVersionMap(inventory.files, version);
  // Without --out the map goes to stdout, and nothing is written to disk.
  if (!options.Has("--out")) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  return WriteText(command, options.Get("--out"), text) ? kExitOk : kExitFailure;
}

int RunRelease(const Options& options) {
  const char* command = "release";
  // Get returns the last value given, so a repeated option keeps its last value.
  const std::string newDir = options.Get("--new"), version = options.Get("--version");
  const std::string out = options.Get("--out"), oldDir = options.Get("--old");
  const std::string oldVersion = options.Get("--old-version");
  const std::string suffix = options.Get("--suffix", ".patch");
  const bool launcher = options.Has("--launcher");
  const core::ReleaseKind kind = KindOf(options);
  if (newDir.empty() || version.empty() || out.empty()) {
    return Fail(command, kExitUsage, "--new, --version and -o are needed (vlm-publish release --help)");
  }
  if (!options.positional.empty()) {
    return Fail(command, kExitUsage, "unexpected \"" + options.positional[0] + "\"");
  }
  // Both or neither: the comparison is true when exactly one of the two is given.
  if (oldDir.empty() != oldVersion.empty()) {
    return Fail(command, kExitUsage, "--old and --old-version go together");
  }
  if (suffix != ".patch" && suffix != ".kvdiff") {
    return Fail(command, kExitUsage, "--suffix is .patch or .kvdiff, not \"" + suffix + "\"");
  }
  int64_t maxPatch = 0;
  if (options.Has("--max-patch-size")) {
    const std::string text = options.Get("--max-patch-size");
    char* end = nullptr;
    maxPatch = std::strtoll(text.c_str(), &end, 10);
    // strtoll must use the whole text. "10M" stops at M and is refused, "-1" is refused as
    // negative, and 0 means no limit.
    if (text.empty() || *end != '\0' || maxPatch < 0) {
      return Fail(command, kExitUsage, "--max-patch-size takes a number of bytes, not \"" + text + "\"");
    }
  }
  if (int code = CheckVersion(command, kind, "--version", version)) return code;
  if (!oldVersion.empty()) {
    if (int code = CheckVersion(command, kind, "--old-version", oldVersion)) return code;
    if (oldVersion == version) {
      return Fail(command, kExitInput, "--old-version and --version are both \"" + version +
                                           "\"; patches go from an older version to a newer one");
    }
  }
  if (int code = CheckOutput(command, out, true)) return code;
  const std::string mapName = launcher ? "launcher_version_map.txt" : "version_map.txt";
  // An existing map in OUT blocks the run unless --force is given; its version is read only for
  // the message.
  if (util::FileExists(util::JoinPath(out, mapName)) && !options.Has("--force")) {
    std::string published;
    core::ReadMapVersion(util::JoinPath(out, mapName), published, "");
    return Fail(command, kExitInput,
                "\"" + out + "\" already holds a published " + mapName + " (version \"" +
                    published + "\"); --force replaces it");
  }

  Inventory fresh;
  if (int code = TakeInventory(command, newDir, kind, fresh)) return code;
  // An empty folder passes the inventory but would publish a map naming nothing.
  if (fresh.files.empty()) {
    return Fail(command, kExitInput, "\"" + newDir + "\" holds no files; nothing to publish");
  }
  Inventory old;
  if (!oldDir.empty()) {
    // The old tree meets the same rules as the new one, since its files are patched from.
    if (int code = TakeInventory(command, oldDir, kind, old)) return code;
  }

  Staging staging(command, out, mapName);
  if (!staging.Begin()) return kExitFailure;
  // The files are staged before the map, and Commit also moves the map last.
  for (const auto& [name, path] : fresh.paths) {
    if (!Publish(path, staging.Path(name)))
      return Fail(command, kExitFailure, "cannot publish \"" + name + "\"");
  }
  const std::string mapText = options.Has("--root-layout")
                                  ? SerializeRootLayout(fresh.files, version)
                                  : core::SerializeVersionMap(fresh.files, version);
  if (!WriteText(command, staging.Path(mapName), mapText)) return kExitFailure;

  size_t patchCount = 0;
  if (!oldDir.empty()) {
    std::string folderVersion = oldVersion;
    if (launcher) {
      for (char& c : folderVersion) {
        // For the launcher, dots in the old version become underscores in the folder name: 1.0.2
        // goes under patchs/1_0_2/.
        if (c == '.') c = '_';
      }
    }
    const std::string patchDir = util::JoinPath(staging.Path("patchs"), folderVersion);
    core::VersionMap patches;
    auto makePatch = [&](const std::string& from, const std::string& to,
                         const std::string& target) -> bool {
      std::vector<uint8_t> a, b, container;
      // An empty from or to path leaves that side empty, so a patch can start from nothing or end
      // in nothing; the probe below relies on this when the program is missing from one version.
      if ((!from.empty() && !ReadBytes(from, a)) || (!to.empty() && !ReadBytes(to, b)) ||
          !MakePatch(a, b, container)) {
        Fail(command, kExitFailure, "cannot make a patch for \"" + target + "\"");
        return false;
      }
      return WriteText(command, target, std::string(container.begin(), container.end()));
    };
    for (const auto& [name, entry] : fresh.files) {
      auto before = old.files.find(name);
      // Only files present in both versions with different MD5s get a patch; new files and
      // unchanged ones are published whole only.
      if (before == old.files.end() || before->second.md5 == entry.md5) continue;
      // With --max-patch-size 1000000, a changed file of 1500000 bytes gets no patch; the default
      // 0 patches every changed file.
      if (maxPatch > 0 && entry.size > maxPatch) continue;  // published whole only
      const std::string target = util::JoinPath(patchDir, name + suffix);
      if (!makePatch(old.paths[name], fresh.paths[name], target)) return kExitFailure;
      // The patch's own MD5 and size are measured from the file just written and go into
      // patch_list.txt.
      std::ifstream in(target, std::ios::binary);
      std::string md5;
      int64_t size = 0;
      util::Md5OfStream(in, md5, size);
      patches[name] = core::FileEntry{md5, size};
    }
    // The launcher learns the family from a patch of the game program under this name.
    const std::string program = std::string("KORV") + platform::kExecutableSuffix;
    const std::string probe = util::JoinPath(patchDir, program + ".patch");
    // The probe is made only for the game with the .patch family, and only when the loop did not
    // already write it. It is made even when the program is unchanged or absent, from whatever
    // each version holds.
    if (!launcher && suffix == ".patch" && !util::FileExists(probe)) {
      auto from = old.paths.count(program) ? old.paths[program] : std::string();
      auto to = fresh.paths.count(program) ? fresh.paths[program] : std::string();
      if (!makePatch(from, to, probe)) return kExitFailure;
    }
    // patch_list.txt carries the old version as its version and lists only the loop's patches, so
    // a probe made above is not in it.
    if (!WriteText(command, util::JoinPath(patchDir, "patch_list.txt"),
                   core::SerializeVersionMap(patches, oldVersion))) {
      return kExitFailure;
    }
    patchCount = patches.size();
  }
  // Until this point a failure leaves OUT untouched; Commit is the only step that puts anything in
  // place.
  if (!staging.Commit()) return kExitFailure;
  std::fprintf(stderr, "vlm-publish release: %zu files of version %s\n", fresh.files.size(),
               version.c_str());
  if (!oldDir.empty()) {
    std::fprintf(stderr, "vlm-publish release: %zu patches from version %s\n", patchCount,
                 oldVersion.c_str());
  }
  return kExitOk;
}

// An address the launcher can reach: https with a host, or plain http to this machine
// (which the launcher takes only when its development setting allows it).
bool IsServerAddress(const std::string& url) {
  for (unsigned char c : url) {
    // Any space, control character or DEL rejects the address; bytes from 0x80 up pass.
    if (c <= ' ' || c == 0x7f) return false;
  }
  std::string rest;
  bool secure = false;
  // rfind with position 0 matches only at the start, so it is a prefix test.
  if (url.rfind("https://", 0) == 0) {
    rest = url.substr(8);
    secure = true;
  } else if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else {
    return false;
  }
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // An authority carrying user information with '@' is refused.
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  if (host[0] == '[') {
    // A bracketed IPv6 host keeps its brackets: [::1]:8080 gives [::1]. Without ']', find returns
    // npos, npos + 1 wraps to 0, and the empty host is refused below.
    host = host.substr(0, host.find(']') + 1);
  } else {
    // Otherwise the port is cut at the first ':', so localhost:8080 gives localhost.
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return false;
  // https accepts any host; plain http only localhost, [::1] or a name starting with "127.", such
  // as 127.0.0.1.
  if (secure) return true;
  return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

int CheckAddresses(const char* command, const std::string& option,
                   const std::vector<std::string>& urls) {
  for (const std::string& url : urls) {
    if (!IsServerAddress(url)) {
      return Fail(command, kExitInput,
                  option + " \"" + url +
                      "\" is not an address the launcher can use (https://host/..., or "
                      "http:// to 127.0.0.1 or localhost for development)");
    }
  }
  return kExitOk;
}

// "true" or "false", for the gate's switches; absent leaves the launcher's default.
int TakeSwitch(const char* command, const Options& options, const std::string& option,
               const char* key, Json::Value& others) {
  // An absent switch writes no key, so the launcher's default applies.
  if (!options.Has(option)) return kExitOk;
  const std::string value = options.Get(option);
  if (value != "true" && value != "false") {
    return Fail(command, kExitUsage, option + " takes true or false, not \"" + value + "\"");
  }
  // Stored as a JSON boolean, not as the text.
  others[key] = value == "true";
  return kExitOk;
}

int RunGate(const Options& options) {
  const char* command = "gate";
  // All("--dlc") is empty when no --dlc was given; stray positional words are refused too.
  if (options.All("--dlc").empty() || !options.Has("--out") || !options.positional.empty()) {
    return Fail(command, kExitUsage, "--dlc and -o are needed (vlm-publish gate --help)");
  }
  // Every address is checked before the output path or any file is touched.
  if (int code = CheckAddresses(command, "--dlc", options.All("--dlc"))) return code;
  if (int code = CheckAddresses(command, "--pre-dlc", options.All("--pre-dlc"))) return code;
  if (options.Has("--activity")) {
    if (int code = CheckAddresses(command, "--activity", {options.Get("--activity")})) return code;
  }
  if (int code = CheckOutput(command, options.Get("--out"), false)) return code;
  Json::Value servers(Json::arrayValue);
  for (const std::string& url : options.All("--dlc")) servers.append(url);
  Json::Value root(Json::objectValue);
  root["DlcAddr"] = servers;
  if (options.Has("--cdn-map")) {
    std::string text, error;
    core::VersionMap map;
    if (!util::ReadFileToString(options.Get("--cdn-map"), text))
      return Fail(command, kExitInput, "cannot read \"" + options.Get("--cdn-map") + "\"");
    if (!core::ParseVersionMap(text, map, error))
      return Fail(command, kExitInput, "--cdn-map is not a version map: " + error);
    // The game's rules apply to the map's version and entries, since a gate names game content.
    if (int code = CheckVersion(command, core::ReleaseKind::kGame, "--cdn-map's version",
                                core::MapVersionOf(map, text))) {
      return code;
    }
    std::string name, reason;
    if (!core::CheckReleaseEntries(core::ReleaseKind::kGame, map, name, reason))
      return Fail(command, kExitInput, "--cdn-map cannot be published: " + reason);
    // The map goes in as its original text, as a JSON string, not as a parsed object.
    root["CDN"] = text;
  }
  if (!options.Has("--no-others")) {
    Json::Value others(Json::objectValue);
    others["DlcAddr"] = servers;
    const std::string patchOption = options.Get("--patch-option", "2");
    char* end = nullptr;
    const long number = std::strtol(patchOption.c_str(), &end, 10);
    // The number must use the whole text and fit a signed 32-bit int before it becomes Json::Int.
    if (patchOption.empty() || *end != '\0' || number < -2147483647L - 1 || number > 2147483647L)
      return Fail(command, kExitUsage, "--patch-option takes a whole number, not \"" + patchOption + "\"");
    others["PatchOption"] = Json::Int(number);
    // The switches are checked in order, so the first bad one is reported.
    if (int code = TakeSwitch(command, options, "--use-web-extra-param", "UseWebExtraParam", others))
      return code;
    if (int code = TakeSwitch(command, options, "--delete-log-txt", "DeleteLogTXT", others))
      return code;
    if (int code = TakeSwitch(command, options, "--pre-dlc-check", "PreDlcCheck", others))
      return code;
    if (options.Has("--force-update-launcher"))
      others["ForceUpdateLauncher"] = options.Get("--force-update-launcher");
    if (options.Has("--activity")) others["ActivityAddr"] = options.Get("--activity");
    if (options.Has("--trans-to-game")) {
      Json::Value value;
      std::string error;
      if (!util::ParseJson(options.Get("--trans-to-game"), value, &error))
        return Fail(command, kExitInput, "--trans-to-game is not JSON: " + error);
      others["TransToGame"] = value;
    }
    if (options.Has("--pre-dlc")) {
      Json::Value pre(Json::arrayValue);
      for (const std::string& url : options.All("--pre-dlc")) pre.append(url);
      others["PreDlcAddr"] = pre;
    }
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    // Others is a compact JSON document stored as a string inside the answer, not a nested object.
    root["Others"] = Json::writeString(compact, others);
  } else if (options.Has("--use-web-extra-param") || options.Has("--delete-log-txt") ||
             options.Has("--pre-dlc-check") || options.Has("--pre-dlc") ||
             options.Has("--activity") || options.Has("--trans-to-game") ||
             options.Has("--force-update-launcher") || options.Has("--patch-option")) {
    // With --no-others, an option that only feeds Others is an error rather than being dropped;
    // --dlc still fills DlcAddr.
    return Fail(command, kExitUsage, "--no-others leaves out every option that goes into \"Others\"");
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return WriteText(command, options.Get("--out"), Json::writeString(builder, root)) ? kExitOk
                                                                                    : kExitFailure;
}

// The answer of the pre-download service: {"info": ["{\"JAPAN_pc_addr\": [...]}"]}, the
// servers of the next version as a document inside the first element of "info".
int RunPredownload(const Options& options) {
  const char* command = "predownload";
  if (options.All("--cdn").empty() || !options.Has("--out") || !options.positional.empty()) {
    return Fail(command, kExitUsage, "--cdn and -o are needed (vlm-publish predownload --help)");
  }
  if (int code = CheckAddresses(command, "--cdn", options.All("--cdn"))) return code;
  if (int code = CheckOutput(command, options.Get("--out"), false)) return code;
  Json::Value inner(Json::objectValue);
  // The chained assignment makes the key an array and keeps a reference to it for filling.
  Json::Value& servers = inner["JAPAN_pc_addr"] = Json::Value(Json::arrayValue);
  for (const std::string& url : options.All("--cdn")) servers.append(url);
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  Json::Value root(Json::objectValue);
  // Appending to the null "info" makes it an array; its one element is the inner document as a
  // compact string.
  root["info"].append(Json::writeString(compact, inner));
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return WriteText(command, options.Get("--out"), Json::writeString(builder, root)) ? kExitOk
                                                                                    : kExitFailure;
}

// md5sum's output for each file, hashed the way the launcher verifies downloads.
int RunMd5(const Options& options) {
  if (options.positional.empty()) return Fail("md5", kExitUsage, "expected FILE...");
  for (const std::string& path : options.positional) {
    std::ifstream in(path, std::ios::binary);
    std::string md5;
    int64_t size = 0;
    if (!in || !util::Md5OfStream(in, md5, size)) return Fail("md5", kExitInput, "cannot read \"" + path + "\"");
    // Hash and path are separated by two spaces, as md5sum prints them, so the output works with
    // md5sum -c.
    std::printf("%s  %s\n", md5.c_str(), path.c_str());
  }
  return kExitOk;
}

// Shared by several commands' tables so their texts stay the same.
const OptionSpec kOut{"--out", "FILE", "where to write", "-o"};
const OptionSpec kLauncher{"--launcher", nullptr,
                           "the launcher's own files: launcher_version_map.txt, "
                           "versions like 1.0.2"};
const OptionSpec kRootLayout{"--root-layout", nullptr,
                             "the older map layout (entries at the root)"};

}  // namespace

std::vector<PublishCommand> ReleaseCommands() {
  // md5 is hidden: it runs by name but is left out of the usage list.
  return {
      {"map",
       "FOLDER VERSION [-o FILE]",
       "the version map of a folder (to standard output without -o)",
       RunMap,
       {kOut, kLauncher, kRootLayout},
       "vlm-publish map build/game 10077_1_0 -o version_map.txt"},
      {"release",
       "--new DIR --version V -o OUT [--old DIR --old-version V] [OPTIONS]",
       "a content-server tree: map, files, patches from the old version",
       RunRelease,
       {{"--new", "DIR", "the files of the version to publish"},
        {"--version", "V", "its version: 10077_2_0 for the game, 1.0.2 with --launcher"},
        {"--out", "DIR", "the tree to write (made whole beside it, then put in place)", "-o"},
        {"--old", "DIR", "the files of the version players have, to patch from"},
        {"--old-version", "V", "that version; patches go under patchs/V/"},
        {"--suffix", ".patch|.kvdiff", "the patch family (default .patch)"},
        {"--max-patch-size", "BYTES", "publish larger changed files whole only (default: no limit)"},
        kLauncher,
        kRootLayout,
        {"--force", nullptr, "replace a version already published in OUT"}},
       "vlm-publish release --new game-2 --version 10077_2_0 --old game-1 "
       "--old-version 10077_1_0 -o www/cdn"},
      {"gate",
       "--dlc URL -o FILE [OPTIONS]",
       "the gate server's answer for get/urls",
       RunGate,
       {{"--dlc", "URL", "a content server (repeat for more)"},
        {"--out", "FILE", "the answer file to write", "-o"},
        {"--cdn-map", "FILE", "put this game map into the answer, saving a request"},
        {"--patch-option", "N", "0 no patches, 1 in-memory applier, 2 streaming (default 2)"},
        {"--use-web-extra-param", "true|false", "downloads carry a cache-busting query"},
        {"--delete-log-txt", "true|false", "the game's log file is deleted before a start"},
        {"--pre-dlc-check", "true|false", "files taken from a pre-download are hashed again"},
        {"--force-update-launcher", "TEXT", "a launcher update cannot be declined"},
        {"--trans-to-game", "JSON", "a value handed to the game"},
        {"--pre-dlc", "URL", "a content server of the next version (repeat for more)"},
        {"--activity", "URL", "the page shown in the launcher's window"},
        {"--no-others", nullptr, "leave out the launcher's options (\"Others\")"}},
       "vlm-publish gate --dlc https://cdn.example.com/game/ --pre-dlc-check true "
       "-o www/gate/get/urls"},
      {"predownload",
       "--cdn URL -o FILE",
       "the pre-download service's answer: where the next version is",
       RunPredownload,
       {{"--cdn", "URL", "a content server of the next version (repeat for more)"},
        {"--out", "FILE", "the answer file to write", "-o"}},
       "vlm-publish predownload --cdn https://cdn.example.com/next/ -o www/gate/pre_download"},
      {"md5", "FILE...", "MD5 of files as the launcher hashes them", RunMd5, {}, "", true},
  };
}

}  // namespace vlm::publish
