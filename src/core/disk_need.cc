/*
 * Estimates the free space a pass needs. PlanWrites sums, over the files of the update, the bytes
 * to download, what remains of them, the largest patch output, the placed files and the aliased
 * copies; NeedOf turns that sum into a need per volume.
 */
#include "core/disk_need.h"

#include <algorithm>

namespace vlm::core {
namespace {

uint64_t Bytes(int64_t size) { return size > 0 ? static_cast<uint64_t>(size) : 0; }

}  // namespace

DiskNeed NeedOf(const PassWrites& writes, bool oneVolume) {
  // With 2 files the slack is 32 MiB plus 8192 bytes; the staging need adds what is left to fetch
  // and room for one patch output.
  const uint64_t slack = kNeedMarginBytes + writes.files * kNeedBytesPerFile;
  const uint64_t staging = writes.fetchLeft + writes.largestOutput + slack;
  // On one volume a move replaces in place: only the game's second copies come on top.
  if (oneVolume) return {staging + writes.copies, staging + writes.copies};
  return {staging, writes.placed + writes.copies + slack};
}

PassWrites PlanWrites(const VersionMap& update, const VersionMap* patches, const std::string& patchSuffix,
                      const std::map<std::string, std::string>& aliases, const StagedBytesFn& onDisk) {
  PassWrites writes;
  writes.known = true;
  for (const auto& [name, entry] : update) {
    if (name == kVersionEntryName) continue;
    const auto patch = patches ? patches->find(name) : VersionMap::const_iterator();
    const bool patched = patches && patch != patches->end();
    const FileEntry& fetched = patched ? patch->second : entry;
    const uint64_t size = Bytes(fetched.size);
    // Capped at the fetched size so fetchLeft never goes below zero; a patched file is looked up
    // by its name plus patchSuffix.
    const uint64_t staged = onDisk ? std::min(onDisk(patched ? name + patchSuffix : name, fetched), size) : 0;
    writes.fetch += size;
    writes.fetchLeft += size - staged;
    if (patched) writes.largestOutput = std::max(writes.largestOutput, Bytes(entry.size));
    writes.placed += Bytes(entry.size);
    if (aliases.count(name)) writes.copies += Bytes(entry.size);
    writes.files += 1;
  }
  return writes;
}

}  // namespace vlm::core
