// diff / apply: binary patches in the launcher's container, and a driver for the
// in-memory applier used by the benchmark.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "patch/patch_applier.h"
#include "patch/patch_writer.h"
#include "publish_command.h"

namespace vlm::publish {
namespace {

bool ReadAll(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  std::error_code ec;
  // A folder is caught here with its own message, before fopen and fread can fail on it.
  if (std::filesystem::is_directory(path, ec)) {
    error = "\"" + path + "\" is a folder";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  data.clear();
  // The file is read in 64 KiB chunks and appended; the whole file ends up in memory.
  uint8_t buffer[1 << 16];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  // fread returns 0 both at end of file and on an error; ferror tells them apart.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read \"" + path + "\"";
  return ok;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot create \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  // An empty vector writes nothing and counts as written.
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose runs even after a failed write, so the handle is always closed; a failing close also
  // fails the write, since buffered bytes reach the file only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write \"" + path + "\"";
  return ok;
}

// Progress lines on stderr: one per stage start and then at most every half second.
class ProgressLine {
 public:
  explicit ProgressLine(const char* command)
      : command_(command), start_(std::chrono::steady_clock::now()) {}

  void Report(const char* stage, int64_t done, int64_t total) {
    auto now = std::chrono::steady_clock::now();
    // A new stage always prints. Within a stage, lines come at most every 500 ms while work is
    // unfinished, and the finishing line prints once. For example, reports at 0, 200, 600 and 700
    // ms (done at 700) print at 0, 600 and 700.
    bool new_stage = stage_ != stage;
    if (!new_stage && now - last_ < std::chrono::milliseconds(500) && done < total) return;
    if (!new_stage && done >= total && finished_) return;
    stage_ = stage;
    last_ = now;
    finished_ = done >= total;
    // A total of 0 counts as 100% and avoids dividing by zero; done 3 of 8 prints 37%.
    int percent = total > 0 ? int(done * 100 / total) : 100;
    double seconds = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "vlm-publish %s: %s %3d%% (%.1f s)\n", command_, stage, percent, seconds);
  }

 private:
  const char* command_;
  std::chrono::steady_clock::time_point start_;
  std::string stage_;
  std::chrono::steady_clock::time_point last_{};
  bool finished_ = false;
};

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Any error, such as a NEW that does not exist yet, counts as not the same file.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

int RunDiff(const Options& command_line) {
  const std::vector<std::string>& args = command_line.positional;
  if (args.size() != 3) return Fail("diff", kExitUsage, "expected OLD NEW PATCH");
  std::vector<uint8_t> old_data, new_data;
  std::string error;
  if (!ReadAll(args[0], old_data, error) || !ReadAll(args[1], new_data, error)) {
    return Fail("diff", kExitInput, error);
  }
  // Files of 2^31 bytes or more are refused before any patch work starts.
  if (old_data.size() >= 0x80000000ull || new_data.size() >= 0x80000000ull) {
    return Fail("diff", kExitInput, "files of 2 GiB or more cannot be patched");
  }
  ProgressLine progress("diff");
  MakePatchOptions options;
  // The lambda refers to progress by reference and is used only during MakePatch, while progress
  // is still alive.
  options.progress = [&](const char* stage, int64_t done, int64_t total) {
    progress.Report(stage, done, total);
  };
  std::vector<uint8_t> container;
  // A false result from MakePatch is reported as running out of memory.
  if (!MakePatch(old_data, new_data, container, options)) {
    return Fail("diff", kExitFailure, "out of memory while making the patch");
  }
  if (!WriteAll(args[2], container, error)) return Fail("diff", kExitFailure, error);
  std::fprintf(stderr, "vlm-publish diff: %zu -> %zu bytes, patch %zu bytes\n", old_data.size(),
               new_data.size(), container.size());
  return kExitOk;
}

// A readable reason for the streaming applier's codes.
std::string DescribeApplyFailure(int result, int detail) {
  switch (result) {
    case kPatchUnreadable:
      // For an unreadable patch, a nonzero detail is an errno from opening it; zero means the file
      // opened but is not a valid container.
      return detail ? std::string("cannot open the patch: ") + std::strerror(detail)
                    : "the patch is truncated or not a valid container";
    case kPatchBadHeader: return "the patch header is invalid";
    case kPatchOldFileFailed: return "cannot open the old file";
    case kPatchNewFileFailed: return "cannot create the new file";
    case kPatchNoWorkBuffer:
    case kPatchNoOldBuffer: return "out of memory";
    case kPatchApplyFailed:
      switch (detail) {
        case kPatchDetailTruncatedControl: return "the patch's control data is truncated";
        case kPatchDetailBadLengths: return "the patch has invalid lengths";
        case kPatchDetailDiffStepFailed: return "reading the old file, the diff data or writing failed";
        case kPatchDetailExtraBeyondNewSize: return "the patch overruns the new size";
        case kPatchDetailExtraStepFailed: return "the extra data ran out or writing failed";
        case kPatchDetailAborted: return "aborted";
      }
      return "applying failed";
    // Every other result code, including unknown ones, gets this text.
    default: return "the patch body does not match its header";
  }
}

// Faults in the patch's own data map to kExitInput and failures of the run (writing, memory,
// aborting) map to kExitFailure. Unknown codes and other headers fall to kExitInput, and unknown
// apply details to kExitFailure.
int ExitCodeFor(int result, int detail) {
  switch (result) {
    case kPatchOk: return kExitOk;
    case kPatchNewFileFailed:
    case kPatchNoWorkBuffer:
    case kPatchNoOldBuffer: return kExitFailure;
    case kPatchApplyFailed:
      return detail == kPatchDetailTruncatedControl || detail == kPatchDetailBadLengths ||
                     detail == kPatchDetailExtraBeyondNewSize
                 ? kExitInput
                 : kExitFailure;
    default: return kExitInput;
  }
}

int RunApply(const Options& command_line) {
  const std::vector<std::string>& args = command_line.positional;
  if (args.size() != 3) return Fail("apply", kExitUsage, "expected OLD PATCH NEW");
  const std::string& old_file = args[0];
  const std::string& patch_file = args[1];
  const std::string& new_file = args[2];
  // NEW is written while OLD and PATCH are read, so it must be neither of them; a NEW that does
  // not exist yet passes.
  if (SameFile(old_file, new_file) || SameFile(patch_file, new_file)) {
    return Fail("apply", kExitUsage, "NEW must differ from OLD and PATCH");
  }
  ProgressLine progress("apply");
  PatchApplyOptions options;
  options.progress = [&](int64_t done, int64_t total) { progress.Report("write", done, total); };
  int detail = 0;
  // The applier takes old, new, patch, unlike the command line's OLD PATCH NEW.
  int result = ApplyPatchStreaming(old_file, new_file, patch_file, detail, options);
  if (result != kPatchOk) {
    return Fail("apply", ExitCodeFor(result, detail),
                DescribeApplyFailure(result, detail) + " (code " + std::to_string(result) +
                    ", detail " + std::to_string(detail) + ")");
  }
  return kExitOk;
}

int RunApplyInMemory(const Options& command_line) {
  const std::vector<std::string>& args = command_line.positional;
  if (args.size() != 3) return Fail("apply-mem", kExitUsage, "expected OLD PATCH NEW");
  // Unlike apply, only PATCH is compared with NEW here.
  if (SameFile(args[1], args[2])) return Fail("apply-mem", kExitUsage, "NEW must differ from PATCH");
  // The same old, new, patch order as the streaming applier.
  const InMemoryPatchResult result = ApplyPatchInMemory(args[0], args[2], args[1]);
  if (result.code != 0) {
    // The applier's own report goes to stdout, and a short failure line follows on stderr.
    std::fputs(result.report.c_str(), stdout);
    std::fputc('\n', stdout);
    return Fail("apply-mem", kExitFailure, "applying failed (see the message above)");
  }
  return kExitOk;
}

}  // namespace

std::vector<PublishCommand> PatchCommands() {
  // apply-mem is hidden: it runs and answers --help but is not in the usage list, and it has no
  // example.
  return {
      {"diff", "OLD NEW PATCH", "write a binary patch that turns OLD into NEW", RunDiff, {},
       "vlm-publish diff v1/KORV.exe v2/KORV.exe KORV.exe.patch"},
      {"apply", "OLD PATCH NEW", "rebuild NEW from OLD and PATCH (streaming applier)", RunApply,
       {}, "vlm-publish apply v1/KORV.exe KORV.exe.patch KORV.exe.new"},
      {"apply-mem", "OLD PATCH NEW", "the same with the in-memory applier", RunApplyInMemory, {},
       "", true},
  };
}

}  // namespace vlm::publish
