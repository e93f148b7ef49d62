// Content-address answers: "DlcAddr" (with "PreDlcAddr" from "Others") and the
// pre-download service's "info" document.

#include <cstdlib>

#include "core/address_lists.h"
#include "fuzz_target.h"

VLM_FUZZ_TARGET(address_answer) {
  using namespace vlm::core;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> dlc, preDlc, pc;
  std::string error;
  const bool ok = ParseDlcAddresses(text, dlc, preDlc, error, size % 2 == 0);
  (void)ParseJapanPcAddresses(text, pc, error);
  // An empty address would be fetched as a relative URL: lists never hold one.
  for (const auto* list : {&dlc, &preDlc, &pc})
    for (const std::string& address : *list)
      if (address.empty()) std::abort();
  if (ok && dlc.empty()) std::abort();
  return 0;
}
