#pragma once

// Small file helpers shared by the POSIX implementations; not part of the platform
// interface.

#include <string>

namespace vlm::platform::posix {

// Creates `dir` and its missing parents; the last level gets `mode`. For private
// folders (mode 0700) an existing folder must be ours and not a symlink, and is
// tightened to `mode`, so another user cannot pre-create it in a shared /tmp.
bool EnsureDir(const std::string& dir, unsigned mode, bool private_dir);

bool ReadSmallFile(const std::string& path, std::string& out);
// Temp file beside `path`, fsync, rename: readers see the old or the new content.
bool WriteFileReplacing(const std::string& path, const std::string& data, unsigned mode);

std::string Trim(const std::string& s);

}  // namespace vlm::platform::posix
