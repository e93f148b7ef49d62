// map / release / gate: the content a publisher puts on its servers. A release is a
// folder tree served as it is: the version map, every file at its relative path, and
// the patches from an older version under "patchs/<old version>/".

#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

struct Options {
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> positional;
  bool Has(const std::string& key) const { return values.count(key) != 0; }
  std::string Get(const std::string& key, const std::string& fallback = {}) const {
    auto found = values.find(key);
    return found == values.end() || found->second.empty() ? fallback : found->second.back();
  }
  const std::vector<std::string>& All(const std::string& key) const {
    static const std::vector<std::string> none;
    auto found = values.find(key);
    return found == values.end() ? none : found->second;
  }
};

// "--key value" pairs; flags listed in `flags` take no value.
bool ParseOptions(const char* command, const std::vector<std::string>& args,
                  const std::vector<std::string>& flags, Options& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0 && arg != "-o") {
      out.positional.push_back(arg);
      continue;
    }
    const std::string key = arg == "-o" ? "--out" : arg;
    bool flag = false;
    for (const std::string& f : flags) flag = flag || f == key;
    if (flag) {
      out.values[key].push_back("1");
      continue;
    }
    if (i + 1 >= args.size()) {
      Fail(command, kExitUsage, "missing value after " + arg);
      return false;
    }
    out.values[key].push_back(args[++i]);
  }
  return true;
}

struct Inventory {
  core::VersionMap files;
  std::map<std::string, std::string> paths;  // relative name -> full path
};

// Every file below `folder`, measured, by relative name with "/" separators.
bool TakeInventory(const char* command, const std::string& folder, Inventory& out) {
  std::vector<std::string> found;
  if (util::ListFilesRecursive(folder, {}, found) < 0) {
    Fail(command, kExitInput, "cannot list \"" + folder + "\"");
    return false;
  }
  const std::string prefix = util::NormalizePath(folder, true);
  for (const std::string& path : found) {
    std::string name = util::NormalizePath(path, false).substr(prefix.size());
    for (char& c : name) {
      if (c == platform::kPathSeparator) c = '/';
    }
    if (!core::IsSafeMapPath(name)) {
      Fail(command, kExitInput, "file name not allowed in a map: \"" + name + "\"");
      return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string md5;
    int64_t size = 0;
    if (!in || !util::Md5OfStream(in, md5, size)) {
      Fail(command, kExitInput, "cannot read \"" + path + "\"");
      return false;
    }
    out.files[name] = core::FileEntry{md5, size};
    out.paths[name] = path;
  }
  return true;
}

// The older layout: entries at the root and {"version": {"md5": version}}.
std::string SerializeRootLayout(const core::VersionMap& map, const std::string& version) {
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
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!util::WriteStringToFile(path, text)) {
    Fail(command, kExitFailure, "cannot write \"" + path + "\"");
    return false;
  }
  return true;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& data) {
  std::string text;
  if (!util::ReadFileToString(path, text)) return false;
  data.assign(text.begin(), text.end());
  return true;
}

// Same content, no copy where the file system allows it.
bool Publish(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(fs::path(to).parent_path(), ec);
  fs::remove(to, ec);
  fs::create_hard_link(from, to, ec);
  if (!ec) return true;
  return util::CopyFile(from, to);
}

int RunMap(const std::vector<std::string>& args) {
  Options options;
  if (!ParseOptions("map", args, {"--root-layout"}, options)) return kExitUsage;
  if (options.positional.size() != 2) return Fail("map", kExitUsage, "usage: map FOLDER VERSION [-o FILE]");
  Inventory inventory;
  if (!TakeInventory("map", options.positional[0], inventory)) return kExitInput;
  const std::string& version = options.positional[1];
  const std::string text = options.Has("--root-layout")
                               ? SerializeRootLayout(inventory.files, version)
                               : core::SerializeVersionMap(inventory.files, version);
  if (!options.Has("--out")) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return kExitOk;
  }
  return WriteText("map", options.Get("--out"), text) ? kExitOk : kExitFailure;
}

int RunRelease(const std::vector<std::string>& args) {
  const char* command = "release";
  Options options;
  if (!ParseOptions(command, args, {"--launcher", "--root-layout"}, options)) return kExitUsage;
  const std::string newDir = options.Get("--new"), version = options.Get("--version");
  const std::string out = options.Get("--out"), oldDir = options.Get("--old");
  const std::string oldVersion = options.Get("--old-version");
  const std::string suffix = options.Get("--suffix", ".patch");
  const bool launcher = options.Has("--launcher");
  const int64_t maxPatch = std::atoll(options.Get("--max-patch-size", "0").c_str());
  if (newDir.empty() || version.empty() || out.empty() || !options.positional.empty() ||
      (oldDir.empty() != oldVersion.empty()) || (suffix != ".patch" && suffix != ".kvdiff")) {
    return Fail(command, kExitUsage,
                "usage: release --new DIR --version V -o OUT [--old DIR --old-version V]"
                " [--suffix .patch|.kvdiff] [--max-patch-size BYTES] [--launcher] [--root-layout]");
  }
  Inventory fresh;
  if (!TakeInventory(command, newDir, fresh)) return kExitInput;
  for (const auto& [name, path] : fresh.paths) {
    if (!Publish(path, util::JoinPath(out, name)))
      return Fail(command, kExitFailure, "cannot publish \"" + name + "\"");
  }
  const std::string mapName = launcher ? "launcher_version_map.txt" : "version_map.txt";
  const std::string mapText = options.Has("--root-layout")
                                  ? SerializeRootLayout(fresh.files, version)
                                  : core::SerializeVersionMap(fresh.files, version);
  if (!WriteText(command, util::JoinPath(out, mapName), mapText)) return kExitFailure;
  std::fprintf(stderr, "vlm-publish release: %zu files of version %s\n", fresh.files.size(),
               version.c_str());
  if (oldDir.empty()) return kExitOk;

  Inventory old;
  if (!TakeInventory(command, oldDir, old)) return kExitInput;
  std::string folderVersion = oldVersion;
  if (launcher) {
    for (char& c : folderVersion) {
      if (c == '.') c = '_';
    }
  }
  const std::string patchDir = util::JoinPath(util::JoinPath(out, "patchs"), folderVersion);
  core::VersionMap patches;
  auto makePatch = [&](const std::string& from, const std::string& to,
                       const std::string& target) -> bool {
    std::vector<uint8_t> a, b, container;
    if ((!from.empty() && !ReadBytes(from, a)) || (!to.empty() && !ReadBytes(to, b)) ||
        !MakePatch(a, b, container)) {
      Fail(command, kExitFailure, "cannot make a patch for \"" + target + "\"");
      return false;
    }
    return WriteText(command, target, std::string(container.begin(), container.end()));
  };
  for (const auto& [name, entry] : fresh.files) {
    auto before = old.files.find(name);
    if (before == old.files.end() || before->second.md5 == entry.md5) continue;
    if (maxPatch > 0 && entry.size > maxPatch) continue;  // published whole only
    const std::string target = util::JoinPath(patchDir, name + suffix);
    if (!makePatch(old.paths[name], fresh.paths[name], target)) return kExitFailure;
    std::ifstream in(target, std::ios::binary);
    std::string md5;
    int64_t size = 0;
    util::Md5OfStream(in, md5, size);
    patches[name] = core::FileEntry{md5, size};
  }
  // The launcher learns the family from a patch of the game program under this name.
  const std::string program = std::string("KORV") + platform::kExecutableSuffix;
  const std::string probe = util::JoinPath(patchDir, program + ".patch");
  if (!launcher && suffix == ".patch" && !util::FileExists(probe)) {
    auto from = old.paths.count(program) ? old.paths[program] : std::string();
    auto to = fresh.paths.count(program) ? fresh.paths[program] : std::string();
    if (!makePatch(from, to, probe)) return kExitFailure;
  }
  if (!WriteText(command, util::JoinPath(patchDir, "patch_list.txt"),
                 core::SerializeVersionMap(patches, oldVersion))) {
    return kExitFailure;
  }
  std::fprintf(stderr, "vlm-publish release: %zu patches from version %s\n", patches.size(),
               oldVersion.c_str());
  return kExitOk;
}

int RunGate(const std::vector<std::string>& args) {
  const char* command = "gate";
  Options options;
  if (!ParseOptions(command, args, {"--no-others"}, options)) return kExitUsage;
  if (options.All("--dlc").empty() || !options.Has("--out") || !options.positional.empty()) {
    return Fail(command, kExitUsage,
                "usage: gate --dlc URL [--dlc URL...] -o FILE [--cdn-map FILE]"
                " [--patch-option N] [--force-update-launcher TEXT] [--trans-to-game JSON]"
                " [--pre-dlc URL...] [--activity URL] [--no-others]");
  }
  Json::Value servers(Json::arrayValue);
  for (const std::string& url : options.All("--dlc")) servers.append(url);
  Json::Value root(Json::objectValue);
  root["DlcAddr"] = servers;
  if (options.Has("--cdn-map")) {
    std::string text;
    if (!util::ReadFileToString(options.Get("--cdn-map"), text))
      return Fail(command, kExitInput, "cannot read \"" + options.Get("--cdn-map") + "\"");
    root["CDN"] = text;
  }
  if (!options.Has("--no-others")) {
    Json::Value others(Json::objectValue);
    others["DlcAddr"] = servers;
    others["PatchOption"] = std::atoi(options.Get("--patch-option", "2").c_str());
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
    root["Others"] = Json::writeString(compact, others);
  }
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return WriteText(command, options.Get("--out"), Json::writeString(builder, root)) ? kExitOk
                                                                                    : kExitFailure;
}

// md5sum's output for each file, hashed the way the launcher verifies downloads.
int RunMd5(const std::vector<std::string>& args) {
  if (args.empty()) return Fail("md5", kExitUsage, "expected FILE...");
  for (const std::string& path : args) {
    std::ifstream in(path, std::ios::binary);
    std::string md5;
    int64_t size = 0;
    if (!in || !util::Md5OfStream(in, md5, size)) return Fail("md5", kExitInput, "cannot read \"" + path + "\"");
    std::printf("%s  %s\n", md5.c_str(), path.c_str());
  }
  return kExitOk;
}

}  // namespace

std::vector<PublishCommand> ReleaseCommands() {
  return {
      {"map", "FOLDER VERSION [-o FILE]", "the version map of a folder", RunMap},
      {"release", "--new DIR --version V -o OUT [--old DIR --old-version V]",
       "a content-server tree: map, files, patches from the old version", RunRelease},
      {"gate", "--dlc URL -o FILE [--cdn-map MAP]", "the gate server's answer for get/urls",
       RunGate},
      {"md5", "FILE...", "MD5 of files as the launcher hashes them", RunMd5, true},
  };
}

}  // namespace vlm::publish
