// "patch_list.txt" as the content server answers it, through the state that asks for it.

#include <cstdlib>

#include "core/launcher_context.h"
#include "core/release_rules.h"
#include "core/version_map.h"
#include "fuzz_target.h"
#include "pipeline/request_patch_state.h"

VLM_FUZZ_TARGET(patch_list) {
  using namespace vlm;
  auto& ctx = core::LauncherContext::Instance();
  pipeline::RequestPatchState state(core::State::kGamePass);
  state.patchSlot = {core::SlotPass::kGame, core::SlotKind::kPatch};
  ctx.ClearSlot(state.patchSlot);
  state.OnMemoryDone(0, "https://cdn.invalid/patch_list.txt", reinterpret_cast<const char*>(data),
                     int(size), "");
  if (state.status != 1) std::abort();  // a list that does not parse means no patches
  for (const auto& [path, entry] : ctx.Slot(state.patchSlot)) {
    if (path != core::kVersionEntryName && !core::IsSafeMapPath(path)) std::abort();
  }
  return 0;
}
