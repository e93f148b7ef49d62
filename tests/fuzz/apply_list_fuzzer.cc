// "apply_list.txt": the applied files of an interrupted update, read back at the next start.

#include <cstdlib>

#include "base/utf.h"
#include "fuzz_target.h"
#include "pipeline/apply_update_state.h"

VLM_FUZZ_TARGET(apply_list) {
  using namespace vlm::pipeline;
  static const std::string path = vlm::fuzz::ScratchDir() + "/apply_list.txt";
  vlm::fuzz::WriteFileOrDie(path, data, size);
  ApplyList list;
  if (!ReadApplyList(path, list)) return 0;
  // Names come from version maps, which hold only UTF-8 (other bytes cannot survive the
  // JSON writer's escaping); a planted list with such bytes is garbage, as held.
  auto utf8 = [](const std::string& s) { return vlm::base::Utf16ToUtf8(vlm::base::Utf8ToUtf16(s)) == s; };
  bool all_utf8 = utf8(list.version);
  for (const std::string& name : list.applied) all_utf8 = all_utf8 && utf8(name);
  for (const std::string& name : list.moving) all_utf8 = all_utf8 && utf8(name);
  if (all_utf8 && WriteApplyList(path, list)) {
    ApplyList again;
    if (!ReadApplyList(path, again) || again.version != list.version || again.applied != list.applied ||
        again.moving != list.moving)
      std::abort();
  }
  return 0;
}
