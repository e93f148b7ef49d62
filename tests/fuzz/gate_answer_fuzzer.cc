// The gate server's answer, read by the pass that asked: the first byte picks the
// launcher pass (options in "Others") or the game pass (servers and the "CDN" map).

#include "core/launcher_context.h"
#include "core/version_map.h"
#include "fuzz_target.h"
#include "pipeline/prepare_state.h"

VLM_FUZZ_TARGET(gate_answer) {
  using namespace vlm;
  if (size < 1) return 0;
  auto& ctx = core::LauncherContext::Instance();
  ctx.launcherDir = fuzz::ScratchDir();
  const int pass = data[0] & 1 ? core::State::kGamePass : core::State::kLauncherPass;
  pipeline::PrepareState state(pass);
  state.remoteSlot = {core::SlotPass::kGame, core::SlotKind::kRemote};
  state.tmpMapPath = fuzz::ScratchDir() + "/tmp_version_map.txt";
  state.OnMemoryDone(0, "https://gate.invalid/get/urls", reinterpret_cast<const char*>(data + 1),
                     int(size - 1), "");
  return 0;
}
