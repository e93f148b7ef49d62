// verify: reads a published tree the way the launcher will, before players do. Every map
// must parse and agree with the files beside it, every patch must rebuild the file its
// release names, and every gate answer must name content that is in the tree. With the
// publisher's public key, every map, patch list and gate option must also carry a signature
// the launcher configured with that key will take today.

#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/address_lists.h"
#include "core/release_rules.h"
#include "core/release_signature.h"
#include "core/version_map.h"
#include "patch/patch_applier.h"
#include "patch/patch_file.h"
#include "patch/patch_format.h"
#include "publish_command.h"
#include "util/file_util.h"

namespace vlm::publish {
namespace {

namespace fs = std::filesystem;

// Base names of the two map kinds. CheckMap takes a release's kind from which name it has, and
// addresses in gate and pre-download answers are matched only against releases whose map is
// kGameMap.
constexpr const char* kGameMap = "version_map.txt";
constexpr const char* kLauncherMap = "launcher_version_map.txt";

// One map found in the tree: the release it describes lives in its folder.
struct Release {
  std::string folder;  // "/"-separated, relative to the tree; empty for the tree itself
  std::string mapName;
  core::ReleaseKind kind;
  // The version entry is erased after parsing, so this holds file entries only. A gate's "CDN" map
  // is compared with it after the same erase.
  core::VersionMap files;
  // The version is read from the map text. OldFilesOf matches it against the old version a patch
  // list states.
  std::string version;
};

// It reports each fault through Problem and goes on, so one run lists every problem. Counters and
// releases_ are never reset, so a second Run on the same object would add to the first run's
// figures.
class Verifier {
 public:
  // An empty public key turns off every signature check and leaves the signature count out of the
  // summary.
  Verifier(std::string tree, std::vector<std::string> oldFolders, std::string publicKey)
      : tree_(std::move(tree)), oldFolders_(std::move(oldFolders)), key_(std::move(publicKey)) {}

  // Listing the tree is the only step that ends the run early. Every later fault only counts as a
  // problem.
  int Run(const std::vector<std::string>& gates) {
    std::vector<std::string> all;
    if (util::ListFilesRecursive(tree_, {}, all) < 0) {
      return Fail("verify", kExitInput, "cannot list \"" + tree_ + "\"");
    }
    // Each listed path is cut by the length of the normalized tree path to get a tree-relative
    // name. Backslashes become "/" so names compare the same on every platform.
    const std::string prefix = util::NormalizePath(tree_, true);
    std::vector<std::string> names;
    for (const std::string& path : all) {
      std::string name = util::NormalizePath(path, false).substr(prefix.size());
      for (char& c : name) {
        if (c == '\\') c = '/';
      }
      names.push_back(name);
    }
    // Maps first: patches and gate answers are checked against the releases.
    for (const std::string& name : names) {
      // For a name with no "/", rfind gives npos, and npos + 1 wraps to 0, so the whole name is
      // the base.
      const std::string base = name.substr(name.rfind('/') + 1);
      if (base != kGameMap && base != kLauncherMap) continue;
      // Maps anywhere under a "patchs/" folder are not releases, so they are not checked as such.
      if (name.find("patchs/") != std::string::npos) continue;
      CheckMap(name, base);
    }
    for (const Release& release : releases_) CheckPatches(release);
    // Gate files given with --gate are read at the path given. The get/urls files found in the
    // tree go through Path, because CheckGate reads whatever path it is handed.
    std::vector<std::string> answers = gates;
    for (const std::string& name : names) {
      // Matching the whole name or a "/get/urls" ending takes "get/urls" at the root and in any
      // folder, but not "xget/urls".
      if (name == "get/urls" || EndsWith(name, "/get/urls")) answers.push_back(Path(name));
    }
    for (const std::string& file : answers) CheckGate(file);
    for (const std::string& name : names) {
      if (name == "pre_download" || EndsWith(name, "/pre_download")) CheckPreDownload(name);
    }
    // A tree with no readable map never reports good.
    if (releases_.empty()) Problem(tree_, "no version map in the tree");
    const std::string signatures =
        key_.empty() ? std::string() : ", " + std::to_string(signedCount_) + " signatures";
    // The temporary string behind the plural problem text lives until printf returns, so its c_str
    // stays valid for the call.
    std::printf("verify %s: %zu maps, %zu files, %zu patches (%zu rebuilt), %zu gate answers%s: %s\n",
                tree_.c_str(), releases_.size(), fileCount_, patchCount_, rebuiltCount_,
                gateCount_, signatures.c_str(),
                problems_ == 0 ? "good"
                : problems_ == 1 ? "1 problem"
                                 : (std::to_string(problems_) + " problems").c_str());
    // A single problem is enough to give kExitRefused.
    return problems_ == 0 ? kExitOk : kExitRefused;
  }

 private:
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  // An empty relative name gives the tree itself. OldFilesOf relies on this for a release at the
  // tree's root.
  std::string Path(const std::string& relative) const {
    std::string native = relative;
    for (char& c : native) {
      if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
    }
    return relative.empty() ? tree_ : util::JoinPath(tree_, native);
  }

  // Keeps "/" form for messages and names: Join("", "patchs") is "patchs", Join("game", "patchs")
  // is "game/patchs".
  static std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
  }

  // Run's exit code depends only on this count.
  void Problem(const std::string& where, const std::string& what) {
    ++problems_;
    std::fprintf(stderr, "vlm-publish verify: %s: %s\n", where.c_str(), what.c_str());
  }

  // `document`'s signature against the key, as one of `kinds` (the first is what the
  // document usually is) and for `version` (empty: any). Nothing to do without a key.
  void CheckSigned(const std::string& where, const std::string& document,
                   const std::string& signature, std::initializer_list<const char*> kinds,
                   const std::string& version) {
    if (key_.empty()) return;
    // How the reported reason is chosen: the first kind's failure is kept unless it is kWrongKind.
    // In that case the next kind's result replaces it, and so on. Example: kinds {game,
    // dependence}. If game gives kWrongKind and dependence gives some other failure, that other
    // failure is reported. If game fails any other way, dependence's result is never reported.
    core::SignatureCheck first = core::SignatureCheck::kMissing;
    bool tried = false;
    for (const char* kind : kinds) {
      const core::SignatureCheck check =
          core::VerifySignature(key_, signature, document, kind, version, core::UnixTimeNow());
      if (check == core::SignatureCheck::kOk) {
        // A document counts once, whichever of its kinds matched.
        ++signedCount_;
        return;
      }
      // Another kind only matters when the signature is good but names that kind.
      if (!tried || first == core::SignatureCheck::kWrongKind) first = check;
      tried = true;
    }
    Problem(where, core::SignatureCheckText(first));
  }

  void CheckSignedFile(const std::string& name, const std::string& document,
                       std::initializer_list<const char*> kinds, const std::string& version) {
    if (key_.empty()) return;
    std::string signature;
    // The read result is not checked. Whatever signature text is at hand goes to CheckSigned,
    // which gives the verdict.
    util::ReadFileToString(Path(name + core::kSignatureSuffix), signature);
    // The problem is filed under the signature file's name, not the document's.
    CheckSigned(name + core::kSignatureSuffix, document, signature, kinds, version);
  }

  // MD5 and size of a file of the tree against what a map says of it.
  bool CheckFile(const std::string& relative, const core::FileEntry& entry) {
    // Size is compared before MD5, so a file of the wrong size is reported without being hashed.
    const std::string path = Path(relative);
    const int64_t size = util::FileSize(path);
    if (size < 0) {
      Problem(relative, "missing");
      return false;
    }
    if (size != entry.size) {
      Problem(relative, "size " + std::to_string(size) + ", the map says " +
                            std::to_string(entry.size));
      return false;
    }
    std::string md5;
    int64_t hashed = 0;
    // A failed hash and a differing hash both end in the same "MD5" report.
    if (!util::Md5OfFile(path, entry.md5, md5, hashed) || md5 != entry.md5) {
      Problem(relative, "MD5 " + md5 + ", the map says " + entry.md5);
      return false;
    }
    return true;
  }

  void CheckMap(const std::string& name, const std::string& base) {
    Release release;
    // Example: name "game/version_map.txt" (20 chars) with base "version_map.txt" (15) gives
    // substr(0, 4), which is "game". A map at the root has name equal to base and gets "".
    release.folder = name.size() > base.size() ? name.substr(0, name.size() - base.size() - 1) : "";
    release.mapName = base;
    release.kind = base == kLauncherMap ? core::ReleaseKind::kLauncher : core::ReleaseKind::kGame;
    std::string text, error;
    // When the read fails, parsing is skipped and error stays empty, so the report ends after "not
    // a version map: ".
    if (!util::ReadFileToString(Path(name), text) ||
        !core::ParseVersionMap(text, release.files, error)) {
      Problem(name, "not a version map: " + error);
      return;
    }
    // The version is taken before its entry is erased; the erase keeps it from being checked as a
    // file.
    release.version = core::MapVersionOf(release.files, text);
    release.files.erase(core::kVersionEntryName);
    // An unaccepted version is reported, but the release is still checked and recorded, so its
    // patches and addresses are checked as well.
    if (!core::IsAcceptedVersion(release.kind, release.version)) {
      Problem(name, "version \"" + release.version + "\" is not one the launcher accepts");
    }
    std::string entry, reason;
    if (!core::CheckReleaseEntries(release.kind, release.files, entry, reason)) {
      Problem(name, reason);
    }
    if (release.kind == core::ReleaseKind::kLauncher) {
      // A launcher map may be signed only as a launcher map. A game map may be signed as any of
      // three kinds. The game kind comes first, so its failure reason wins under CheckSigned's
      // rule.
      CheckSignedFile(name, text, {core::kSignedLauncherMap}, release.version);
    } else {
      CheckSignedFile(name, text,
                      {core::kSignedGameMap, core::kSignedDependenceMap, core::kSignedPredownloadMap},
                      release.version);
    }
    // Every listed file is counted and checked even after a failure. The release is kept either
    // way.
    for (const auto& [file, value] : release.files) {
      ++fileCount_;
      CheckFile(Join(release.folder, file), value);
    }
    releases_.push_back(std::move(release));
  }

  // Where the files of version `version` are, to rebuild its patches' outputs from.
  std::string OldFilesOf(const Release& release, const std::string& version) const {
    for (const Release& other : releases_) {
      if (other.kind == release.kind && other.version == version) return Path(other.folder);
    }
    for (const std::string& folder : oldFolders_) {
      std::string found;
      core::ReadMapVersion(util::JoinPath(folder, release.mapName), found, "");
      // When no version comes back from a folder's map, the folder is taken for any version. So
      // the first such --old folder wins when no earlier folder matches.
      if (found.empty() || found == version) return folder;
    }
    return {};
  }

  void CheckPatches(const Release& release) {
    const std::string patchRoot = Join(release.folder, "patchs");
    std::vector<std::string> versions;
    // A release without a "patchs" folder simply has no patches; that is not a problem.
    if (util::ListSubdirs(Path(patchRoot), versions) < 0) return;
    for (const std::string& folderVersion : versions) {
      const std::string folder = Join(patchRoot, folderVersion);
      const std::string listName = Join(folder, "patch_list.txt");
      std::string text, error;
      core::VersionMap list;
      if (!util::ReadFileToString(Path(listName), text) ||
          !core::ParseVersionMap(text, list, error)) {
        Problem(listName, "not a patch list: " + error);
        continue;
      }
      // The version a patch list states is the version it patches from. It is used for the
      // signature and to find the old files.
      std::string oldVersion = core::MapVersionOf(list, text);
      list.erase(core::kVersionEntryName);
      CheckSignedFile(listName, text, {core::kSignedPatchList}, oldVersion);
      // Launcher patch folders use "_" for dots: a list stating "2.1.0" must sit in "2_1_0". Game
      // folders must match the stated version exactly.
      std::string dotted = oldVersion;
      if (release.kind == core::ReleaseKind::kLauncher) {
        for (char& c : dotted) {
          if (c == '.') c = '_';
        }
      }
      if (dotted != folderVersion) {
        Problem(listName, "states version \"" + oldVersion + "\" in the folder of \"" +
                              folderVersion + "\"");
      }
      const std::string oldFiles = OldFilesOf(release, oldVersion);
      // Each entry describes the patch file itself and is checked by CheckFile below. The
      // release's entry for the same target describes what the patch must rebuild.
      for (const auto& [target, entry] : list) {
        ++patchCount_;
        auto wanted = release.files.find(target);
        if (wanted == release.files.end()) {
          Problem(listName, "patches \"" + target + "\", which the release does not hold");
          continue;
        }
        // The family is the launcher's guess from a probe; a tree may carry either.
        std::string patchName;
        // When both files exist, ".patch" is taken.
        for (const char* suffix : {".patch", ".kvdiff"}) {
          if (util::FileExists(Path(Join(folder, target + suffix)))) {
            patchName = Join(folder, target + suffix);
            break;
          }
        }
        if (patchName.empty()) {
          Problem(Join(folder, target), "no .patch or .kvdiff file for this entry");
          continue;
        }
        // A patch file that fails its own size or MD5 is not applied.
        if (!CheckFile(patchName, entry)) continue;
        CheckPatchOutput(patchName, oldFiles, target, wanted->second);
      }
    }
  }

  // The patch rebuilds its target from the old version's file when that is at hand;
  // otherwise its header at least must promise the target's size.
  void CheckPatchOutput(const std::string& patchName, const std::string& oldFiles,
                        const std::string& target, const core::FileEntry& wanted) {
    // Without old files only the header's promised output size is compared. The MD5 is not
    // compared.
    if (oldFiles.empty()) {
      PatchBody body;
      PatchHeader header;
      if (ReadPatchFile(Path(patchName), body) != PatchReadStatus::kOk ||
          !ParsePatchHeader(body.data(), body.size(), header)) {
        Problem(patchName, "not a patch container");
      } else if (header.new_size != wanted.size) {
        Problem(patchName, "makes " + std::to_string(header.new_size) + " bytes, \"" + target +
                               "\" has " + std::to_string(wanted.size));
      }
      return;
    }
    std::string native = target;
    for (char& c : native) {
      if (c == '/') c = static_cast<char>(fs::path::preferred_separator);
    }
    const std::string old = util::JoinPath(oldFiles, native);
    // The random suffix keeps runs from sharing scratch names. ".out" holds the rebuilt file and
    // ".empty" stands in for a missing old file.
    const fs::path scratch = fs::temp_directory_path() /
                             ("vlm-verify-" + std::to_string(std::random_device()()));
    const std::string rebuilt = scratch.string() + ".out";
    // A file the old version lacked is patched from nothing, as the tool made it.
    const std::string empty = scratch.string() + ".empty";
    // Example: a target new in this release has no old file, so the patch is applied to a
    // zero-byte file.
    const bool fromNothing = !util::FileExists(old);
    if (fromNothing) util::WriteStringToFile(empty, "");
    int detail = 0;
    // The detail code is not used in any report.
    const int result =
        ApplyPatchStreaming(fromNothing ? empty : old, rebuilt, Path(patchName), detail);
    std::string md5;
    int64_t size = 0;
    if (result != kPatchOk) {
      Problem(patchName, "does not apply to the old \"" + target + "\" (code " +
                             std::to_string(result) + ")");
    } else if (!util::Md5OfFile(rebuilt, wanted.md5, md5, size) || md5 != wanted.md5 ||
               size != wanted.size) {
      Problem(patchName, "rebuilds \"" + target + "\" as " + md5 + " (" + std::to_string(size) +
                             " bytes), the map says " + wanted.md5 + " (" +
                             std::to_string(wanted.size) + " bytes)");
    } else {
      ++rebuiltCount_;
    }
    // The error_code overloads do not throw. ".empty" may never have been made, and a failed
    // removal is not reported.
    std::error_code ec;
    fs::remove(rebuilt, ec);
    fs::remove(empty, ec);
  }

  // An address's path names a folder of the tree, which is served as the server's root.
  const Release* ReleaseAt(const std::string& url, const std::string& mapName) const {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return nullptr;
    const size_t slash = url.find('/', scheme + 3);
    std::string path = slash == std::string::npos ? "" : url.substr(slash + 1);
    path = path.substr(0, path.find_first_of("?#"));
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (const Release& release : releases_) {
      if (release.folder == path && release.mapName == mapName) return &release;
    }
    return nullptr;
  }

  // Each address must land on a release whose map has the given name. Every one that does not is
  // reported on its own.
  void CheckAddresses(const std::string& where, const std::string& key,
                      const std::vector<std::string>& urls, const char* mapName) {
    for (const std::string& url : urls) {
      if (!ReleaseAt(url, mapName)) {
        Problem(where, key + " \"" + url + "\" names no " + mapName + " in the tree");
      }
    }
  }

  // The gate count grows even for an answer that cannot be read.
  void CheckGate(const std::string& file) {
    ++gateCount_;
    std::string text, error;
    std::vector<std::string> dlc, preDlc;
    if (!util::ReadFileToString(file, text) ||
        !core::ParseDlcAddresses(text, dlc, preDlc, error, true)) {
      Problem(file, "not a gate answer: " + error);
      return;
    }
    CheckAddresses(file, "DlcAddr", dlc, kGameMap);
    CheckAddresses(file, "PreDlcAddr", preDlc, kGameMap);
    Json::Value root;
    // If the JSON parse fails here, the "Others" and "CDN" checks are skipped without a report.
    if (!util::ParseJson(text, root)) return;
    const Json::Value& others = root["Others"];
    const Json::Value& othersSig = root["OthersSig"];
    // A missing or non-string "OthersSig" is passed as an empty signature, so with a key the
    // option is reported unsigned. An empty version accepts any.
    if (others.isString()) {
      CheckSigned(file + " \"Others\"", others.asString(),
                  othersSig.isString() ? othersSig.asString() : std::string(),
                  {core::kSignedGateOptions}, "");
    }
    const Json::Value& cdn = root["CDN"];
    // The embedded map must equal, in version and file entries, the map of every release that a
    // DlcAddr names. Addresses naming no release were already reported by CheckAddresses and are
    // skipped here. PreDlcAddr addresses are not compared.
    if (cdn.isString()) {
      core::VersionMap map;
      if (!core::ParseVersionMap(cdn.asString(), map, error)) {
        Problem(file, "\"CDN\" is not a version map: " + error);
      } else {
        const std::string version = core::MapVersionOf(map, cdn.asString());
        map.erase(core::kVersionEntryName);
        const Json::Value& cdnSig = root["CDNSig"];
        CheckSigned(file + " \"CDN\"", cdn.asString(),
                    cdnSig.isString() ? cdnSig.asString() : std::string(), {core::kSignedGameMap},
                    version);
        for (const std::string& url : dlc) {
          const Release* release = ReleaseAt(url, kGameMap);
          if (release && (release->version != version || release->files != map)) {
            Problem(file, "\"CDN\" is not the map served at \"" + url + "\"");
          }
        }
      }
    }
  }

  void CheckPreDownload(const std::string& name) {
    std::string text, error;
    std::vector<std::string> servers;
    // Unlike gate files, pre-download answers are found only in the tree, so the relative name
    // goes through Path.
    if (!util::ReadFileToString(Path(name), text) ||
        !core::ParseJapanPcAddresses(text, servers, error)) {
      Problem(name, "not a pre-download answer: " + error);
      return;
    }
    CheckAddresses(name, "JAPAN_pc_addr", servers, kGameMap);
  }

  std::string tree_;
  // Kept in --old order, which is the order OldFilesOf searches them.
  std::vector<std::string> oldFolders_;
  std::string key_;
  // Kept in listing order. OldFilesOf takes the first release that matches.
  std::vector<Release> releases_;
  size_t problems_ = 0, fileCount_ = 0, patchCount_ = 0, rebuiltCount_ = 0, gateCount_ = 0;
  size_t signedCount_ = 0;
};

int RunVerify(const Options& options) {
  // Exactly one positional argument, the tree, is accepted.
  if (options.positional.size() != 1) {
    return Fail("verify", kExitUsage, "expected TREE (vlm-publish verify --help)");
  }
  const std::string& tree = options.positional[0];
  std::error_code ec;
  // The error_code overload makes a bad path give false instead of throwing.
  if (!fs::is_directory(tree, ec)) return Fail("verify", kExitInput, "\"" + tree + "\" is not a folder");
  std::string key = options.Get("--key");
  // The value is either the key text itself or a path to a regular file holding it. Trailing
  // newlines, carriage returns and spaces are stripped, such as the newline ending a .pub file.
  if (options.Has("--key")) {
    // The key as "PublisherKey" holds it, or the ".pub" file keygen wrote.
    std::string text;
    if (fs::is_regular_file(key, ec) && util::ReadFileToString(key, text)) key = text;
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r' || key.back() == ' ')) key.pop_back();
    // The key is probed by verifying an empty document and signature at time 0. Only kBadKey
    // rejects it; any other verdict, such as kMissing, means the key itself was accepted.
    if (core::VerifySignature(key, "", "", core::kSignedGameMap, "", 0) ==
        core::SignatureCheck::kBadKey) {
      return Fail("verify", kExitUsage, "--key takes a public key or its .pub file from keygen");
    }
  }
  // --old and --gate may repeat; All collects every value in order.
  Verifier verifier(tree, options.All("--old"), key);
  return verifier.Run(options.All("--gate"));
}

}  // namespace

// One table entry: the command name, its synopsis, a summary line, the handler, the options with
// their help text, and an example.
std::vector<PublishCommand> VerifyCommands() {
  return {
      {"verify",
       "TREE [OPTIONS]",
       "check a published tree as the launcher will read it, with a summary line",
       RunVerify,
       {{"--old", "DIR", "files of an older version, to rebuild its patches' outputs "
                         "(versions published in TREE are found there)"},
        {"--gate", "FILE", "a gate answer kept outside TREE (TREE's get/urls are found)"},
        {"--key", "KEY", "the publisher's public key (or keygen's .pub file): every map, patch "
                         "list and gate option must carry a good, unexpired signature"}},
       "vlm-publish verify www --old game-1 --key publisher.key.pub"},
  };
}

}  // namespace vlm::publish
