#include "core/launcher_log.h"

#include <fstream>

#include "util/file_util.h"
#include "util/format.h"

namespace vlm::core {

std::string LauncherLogPath(const std::string& saveDir) {
  return util::JoinPath(saveDir, "launcher.log");
}

bool AppendLauncherLog(const std::string& saveDir, FailureKind kind, const std::string& text,
                       size_t cap) {
  if (!util::MakeDirs(saveDir)) return false;
  const std::string path = LauncherLogPath(saveDir);
  // A link at the log's name would take the entry elsewhere.
  util::RemoveIfLink(path);
  std::string date, time;
  util::UtcDateAndTime(date, time);
  std::string entry = date + " " + time + " " + FailureName(kind) + "\n";
  std::string body = CapDetail(RedactDetail(CapDetail(text, 2 * kDetailCap)));
  // Continuation lines are indented, so an entry starts wherever a line does not.
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    entry += "  " + body.substr(at, end - at) + "\n";
    at = end + 1;
  }
  const int64_t size = util::FileSize(path);
  if (size > 0 && static_cast<uint64_t>(size) + entry.size() > cap) {
    const std::string older = path + ".1";
    util::RemoveIfLink(older);
    util::RemoveFile(older);
    util::MoveFile(path, older);
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << entry;
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace vlm::core
