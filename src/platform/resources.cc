/*
 * Keeps a process-wide table of embedded byte ranges keyed by type and id, filled by
 * RegisterResource and searched by FindResource under one mutex. Registering the same key again
 * replaces the earlier range.
 */
#include <map>
#include <mutex>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::pair<std::string, int>, std::span<const uint8_t>> items;
};

// Built on first use: resources register from static initialisers of other files.
Registry& Resources() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterResource(const std::string& type, int id, std::span<const uint8_t> bytes) {
  auto& r = Resources();
  std::lock_guard lock(r.mutex);
  r.items[{type, id}] = bytes;
}

std::optional<std::span<const uint8_t>> FindResource(const std::string& type, int id) {
  auto& r = Resources();
  std::lock_guard lock(r.mutex);
  auto it = r.items.find({type, id});
  if (it == r.items.end()) return std::nullopt;
  return it->second;
}

}  // namespace vlm::platform
