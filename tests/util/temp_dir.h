/*
 * Gives each test its own folder under /tmp and removes the folder and everything in it when the
 * object goes out of scope.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vlm::util::test {

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/vlm-util-XXXXXX";
    // mkdtemp fills in the X's of tmpl in place; on failure the path stays empty.
    path_ = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    // Owner rights are added back first so that contents a test made read-only or unreadable can
    // still be deleted. Errors are kept in ec and ignored.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vlm::util::test
