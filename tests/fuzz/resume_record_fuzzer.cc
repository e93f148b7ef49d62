// A resume record as found beside a partly downloaded file after a crash (or planted).

#include <cstdlib>
#include <filesystem>

#include "download/download_manager.h"
#include "fuzz_target.h"

VLM_FUZZ_TARGET(resume_record) {
  using vlm::download::DownloadManager;
  static const std::string file = vlm::fuzz::ScratchDir() + "/KORV_Data/big.bin";
  static const std::string md5 = "0123456789abcdef0123456789abcdef";
  static const bool made = [] {
    std::filesystem::create_directories(vlm::fuzz::ScratchDir() + "/KORV_Data");
    return true;
  }();
  (void)made;
  vlm::fuzz::WriteFileOrDie(file + ".cfg", data, size);
  auto& manager = DownloadManager::Instance();
  const auto entries = manager.ReadResumeRecord(file, md5);
  (void)manager.ResumeRecordMatches(file, md5);
  for (const auto& e : entries)
    if (e.end < e.begin) std::abort();
  // What we read, we write back in a form we read the same way.
  if (!entries.empty()) {
    const std::string again = DownloadManager::FormatResumeRecord(md5, entries);
    vlm::fuzz::WriteFileOrDie(file + ".cfg", reinterpret_cast<const uint8_t*>(again.data()), again.size());
    if (manager.ReadResumeRecord(file, md5) != entries) std::abort();
  }
  return 0;
}
