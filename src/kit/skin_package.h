#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vlm::kit {

// The archive every window reads its layouts, images and words from: a zip file, a zip
// held in memory (the copy embedded in the launcher), or a plain folder for development.
// Paths are "/"-separated and relative to the archive root ("resources/lang/en.ini").
class SkinPackage {
 public:
  virtual ~SkinPackage() = default;

  static std::unique_ptr<SkinPackage> OpenZipFile(const std::string& path,
                                                  const std::string& password = {});
  // The bytes are copied; the caller's buffer may go away.
  static std::unique_ptr<SkinPackage> OpenZipMemory(std::span<const uint8_t> bytes,
                                                    const std::string& password = {});
  static std::unique_ptr<SkinPackage> OpenFolder(const std::string& dir);

  virtual bool Read(const std::string& path, std::string& out) const = 0;
  virtual bool Exists(const std::string& path) const = 0;
  virtual std::vector<std::string> List() const = 0;
};

// Folds "." and ".." segments and backslashes: "a/b/../c.png" -> "a/c.png". Leading ".."
// that would leave the root are dropped, so a layout cannot reach outside the archive.
std::string NormalizePackagePath(const std::string& path);

}  // namespace vlm::kit
