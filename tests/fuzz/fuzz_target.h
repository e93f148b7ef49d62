#pragma once

// One source per parser of outside input. Built with -DVLM_LIBFUZZER each file is a
// libFuzzer target on its own; in the normal build all of them register into one table,
// and the test suite replays the kept inputs (tests/fuzz/corpus/<name>/) through them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlm::fuzz {

using FuzzFunction = int (*)(const uint8_t* data, size_t size);

bool Register(const char* name, FuzzFunction function);

// A private scratch folder for targets that must read their input from a file; made once.
const std::string& ScratchDir();

// Writes `size` bytes to `path`, replacing it; aborts when that fails (the harness, not
// the code under test, is broken then).
void WriteFileOrDie(const std::string& path, const uint8_t* data, size_t size);

}  // namespace vlm::fuzz

#ifdef VLM_LIBFUZZER
#define VLM_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define VLM_FUZZ_TARGET(name)                                                       \
  static int name##_Fuzz(const uint8_t* data, size_t size);                         \
  [[maybe_unused]] static const bool name##_registered =                            \
      ::vlm::fuzz::Register(#name, name##_Fuzz);                                    \
  static int name##_Fuzz(const uint8_t* data, size_t size)
#endif
