// Language files ("KEY = value" lines) from a replacement skin.

#include <cstdlib>

#include "fuzz_target.h"
#include "kit/language_strings.h"

VLM_FUZZ_TARGET(language_file) {
  vlm::kit::LanguageStrings strings;
  const size_t count = strings.Load(std::string_view(reinterpret_cast<const char*>(data), size));
  if (count != strings.size()) std::abort();
  for (const char* key : {"STRING_LANG_EN", "STRING_A", "", "A"}) (void)strings.Get(key);
  return 0;
}
