// "apply_list.txt": the applied files of an interrupted update, read back at the next start.

#include <cstdlib>

#include "fuzz_target.h"
#include "pipeline/apply_update_state.h"

VLM_FUZZ_TARGET(apply_list) {
  using namespace vlm::pipeline;
  static const std::string path = vlm::fuzz::ScratchDir() + "/apply_list.txt";
  vlm::fuzz::WriteFileOrDie(path, data, size);
  ApplyList list;
  if (!ReadApplyList(path, list)) return 0;
  if (WriteApplyList(path, list)) {
    ApplyList again;
    if (!ReadApplyList(path, again) || again.version != list.version || again.applied != list.applied)
      std::abort();
  }
  return 0;
}
