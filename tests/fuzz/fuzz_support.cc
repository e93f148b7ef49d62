/*
 * Keeps the name-to-function table that each target's static registration fills and the replay
 * test reads, plus a scratch folder and a file writer for targets that read their input from disk.
 * The table is a function-local static, so registrations made from other files' static
 * initialisers find it already built, whatever their order.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "fuzz_target.h"

namespace vlm::fuzz {

std::map<std::string, FuzzFunction>& Registry();

bool Register(const char* name, FuzzFunction function) {
  Registry()[name] = function;
  return true;
}

std::map<std::string, FuzzFunction>& Registry() {
  static std::map<std::string, FuzzFunction> registry;
  return registry;
}

const std::string& ScratchDir() {
  struct Scratch {
    Scratch()
        : path((std::filesystem::temp_directory_path() /
                ("vlm-fuzz-" + std::to_string(std::random_device{}()))).string()) {
      std::filesystem::create_directories(path);
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::string path;
  };
  static const Scratch scratch;
  return scratch.path;
}

void WriteFileOrDie(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

}  // namespace vlm::fuzz
