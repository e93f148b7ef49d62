// The document the gate answer carries as the string "Others": the input is that inner
// text, wrapped here in an answer that is otherwise well formed, so every mutation
// reaches the inner parse (the launcher pass's options and the pre-download addresses).

#include <json/json.h>

#include "core/address_lists.h"
#include "core/launcher_context.h"
#include "fuzz_target.h"
#include "pipeline/prepare_state.h"

VLM_FUZZ_TARGET(others) {
  using namespace vlm;
  Json::Value root(Json::objectValue);
  root["DlcAddr"].append("https://cdn.invalid/");
  root["Others"] = std::string(reinterpret_cast<const char*>(data), size);
  Json::StreamWriterBuilder writer;
  const std::string answer = Json::writeString(writer, root);

  std::vector<std::string> dlc, preDlc;
  std::string error;
  (void)core::ParseDlcAddresses(answer, dlc, preDlc, error, true);

  auto& ctx = core::LauncherContext::Instance();
  ctx.launcherDir = fuzz::ScratchDir();
  pipeline::PrepareState state(core::State::kLauncherPass);
  state.OnMemoryDone(0, "https://gate.invalid/get/urls", answer.data(), int(answer.size()), "");
  return 0;
}
