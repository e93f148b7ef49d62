/*
 * Passes the download engine's results to the pipeline states. The Route functions deliver only
 * when the current state's TypeId equals the id the request carried. Otherwise they drop the
 * result, so a late answer cannot reach a state that has already moved on. The PreDownload
 * functions ignore the id and deliver to the pre-download state whenever one exists. Sizes are
 * narrowed to the int that the state handlers take.
 */
#include "pipeline/routing.h"

#include <climits>

#include "core/launcher_context.h"
#include "download/download_manager.h"

namespace vlm::pipeline {
namespace {

core::State* CurrentWithType(int id) {
  auto& ctx = core::LauncherContext::Instance();
  core::State* current = ctx.CurrentState();
  // With no current state, or one of another type, the result is dropped.
  return current && current->TypeId() == id ? current : nullptr;
}

// A size above INT_MAX is capped. A 3 GiB body, for example, reaches the state as 2147483647 bytes
// from the same data pointer, so the handler sees only that prefix.
int ClampSize(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

void RouteMemoryDone(int id, int code, const std::string& url, const char* data, size_t size,
                     const std::string& message) {
  if (core::State* state = CurrentWithType(id))
    state->OnMemoryDone(code, url, data, ClampSize(size), message);
}

void RouteProbeDone(int id, int code, const std::string& url, bool found,
                    const std::string& message) {
  if (core::State* state = CurrentWithType(id)) state->OnProbeDone(code, url, found, message);
}

void RouteFileDone(int id, int code, const std::string& path, const std::string& message) {
  if (core::State* state = CurrentWithType(id)) state->OnFileDone(code, path, message);
}

void RouteSpeed(int id, double bytesPerSecond) {
  core::State* state = CurrentWithType(id);
  // Samples for a matching state of any other type are discarded, so the speed shown reflects only
  // file downloads.
  if (state && state->TypeId() == core::State::kDownloadFiles)
    download::DownloadManager::Instance().AddSpeedSample(bytesPerSecond);
}

void PreDownloadMemoryDone(int id, int code, const std::string& url, const char* data,
                           size_t size, const std::string& message) {
  auto& ctx = core::LauncherContext::Instance();
  // When no pre-download state exists the result is dropped; the id is never looked at.
  if (core::State* pre = ctx.PreDownload())
    pre->OnMemoryDone(code, url, data, ClampSize(size), message);
}

void PreDownloadProbeDone(int id, int code, const std::string& url, bool found,
                          const std::string& message) {
  auto& ctx = core::LauncherContext::Instance();
  if (core::State* pre = ctx.PreDownload()) pre->OnProbeDone(code, url, found, message);
}

void PreDownloadFileDone(int id, int code, const std::string& path, const std::string& message) {
  auto& ctx = core::LauncherContext::Instance();
  if (core::State* pre = ctx.PreDownload()) pre->OnFileDone(code, path, message);
}

void PreDownloadSpeed(int id, double bytesPerSecond) {
  auto& ctx = core::LauncherContext::Instance();
  // Unlike RouteSpeed, this hands the sample to the state itself rather than to the download
  // manager.
  if (core::State* pre = ctx.PreDownload()) pre->OnSpeedSample(bytesPerSecond);
}

}  // namespace vlm::pipeline
