/*
 * Opens skin resources from a zip archive, given as a file or as bytes in memory and read with
 * libzip, or from a folder, behind the SkinPackage interface of Read, Exists and List. Every path
 * passes through NormalizePackagePath first, so both backends look up the same slash-separated
 * relative form. Zip archives have each entry checked by EntriesArePlausible before a package is
 * returned. ZipPackage serialises all libzip calls with a mutex. An in-memory archive keeps its
 * own copy of the bytes inside the package for libzip to read from.
 */
#include "kit/skin_package.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace vlm::kit {
namespace {

// A real skin is well under 1 MiB; the caps leave room for growth while keeping a
// hostile directory from sizing buffers (or a bomb from filling memory).
constexpr zip_uint64_t kMaxEntrySize = zip_uint64_t(16) << 20;
// The total cap allows at most four entries of the full per-entry size.
constexpr zip_uint64_t kMaxTotalSize = zip_uint64_t(64) << 20;
// Deflate cannot expand beyond about 1032:1; other methods get the same bound, since
// our skins are always deflated or stored.
constexpr zip_uint64_t kMaxExpansion = 1032;

// Checks every directory entry before anything is read, so no size an archive claims
// is ever trusted for an allocation.
bool EntriesArePlausible(zip_t* archive, zip_uint64_t archive_size) {
  zip_int64_t n = zip_get_num_entries(archive, 0);
  if (n < 0) return false;
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0) return false;
    const zip_uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((st.valid & need) != need) return false;
    // No entry can claim more compressed bytes than the whole archive holds.
    if (st.size > kMaxEntrySize || st.comp_size > archive_size) return false;
    // A stored entry must have equal sizes. A compressed one with comp_size 1000 may expand to at
    // most 1000 * 1032 + 64 = 1,032,064 bytes.
    if (st.comp_method == ZIP_CM_STORE ? st.size != st.comp_size
                                       : st.size > st.comp_size * kMaxExpansion + 64)
      return false;
    // Each size is at most 16 MiB and the loop stops past 64 MiB, so total cannot overflow.
    total += st.size;
    if (total > kMaxTotalSize) return false;
  }
  return true;
}

class ZipPackage : public SkinPackage {
 public:
  ZipPackage(zip_t* archive, std::vector<uint8_t> storage)
      : archive_(archive), storage_(std::move(storage)) {}
  ~ZipPackage() override { zip_discard(archive_); }

  // Reads the whole entry into out; on a short or failed read, out is cleared and false is
  // returned.
  bool Read(const std::string& path, std::string& out) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string name = NormalizePackagePath(path);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive_, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
    if (st.size > kMaxEntrySize) return false;  // checked at open; kept next to the resize
    zip_file_t* file = zip_fopen(archive_, name.c_str(), 0);
    if (!file) return false;
    out.resize(st.size);
    // A zero-size entry skips the read and succeeds with an empty string.
    zip_int64_t got = st.size ? zip_fread(file, out.data(), st.size) : 0;
    zip_fclose(file);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
      out.clear();
      return false;
    }
    return true;
  }

  bool Exists(const std::string& path) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Names are compared after normalising, so "a\\b" and "a/./b" both find "a/b".
    return zip_name_locate(archive_, NormalizePackagePath(path).c_str(), 0) >= 0;
  }

  std::vector<std::string> List() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    zip_int64_t n = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      // Names are returned as stored in the archive, without normalising; indexes with no name are
      // skipped.
      const char* name = zip_get_name(archive_, i, 0);
      if (name) names.emplace_back(name);
    }
    return names;
  }

 private:
  zip_t* archive_;
  std::vector<uint8_t> storage_;  // backs an in-memory archive
  mutable std::mutex mutex_;      // libzip handles are not thread-safe
};

class FolderPackage : public SkinPackage {
 public:
  explicit FolderPackage(std::filesystem::path root) : root_(std::move(root)) {}

  bool Read(const std::string& path, std::string& out) const override {
    // "a/../b" opens root/b, and a leading ".." is dropped, so "../x" opens root/x.
    std::ifstream in(root_ / NormalizePackagePath(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
  }
  bool Exists(const std::string& path) const override {
    std::error_code ec;
    return std::filesystem::is_regular_file(root_ / NormalizePackagePath(path), ec);
  }
  std::vector<std::string> List() const override {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // generic_string uses '/' separators, matching the form NormalizePackagePath produces.
      if (it->is_regular_file()) names.push_back(std::filesystem::relative(it->path(), root_).generic_string());
    }
    return names;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

// Splits on either slash, drops empty and "." segments, and lets ".." remove the previous segment:
// "a\\b/../c/./d" gives "a/c/d", "../x" gives "x", and "" gives "".
std::string NormalizePackagePath(const std::string& path) {
  std::vector<std::string> parts;
  std::string segment;
  auto flush = [&]() {
    if (segment == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!segment.empty() && segment != ".") {
      parts.push_back(segment);
    }
    segment.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') flush();
    else segment += c;
  }
  flush();
  std::string result;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) result += '/';
    result += parts[i];
  }
  return result;
}

std::unique_ptr<SkinPackage> SkinPackage::OpenZipFile(const std::string& path,
                                                      const std::string& password) {
  int err = 0;
  std::error_code ec;
  // The file size bounds each entry's compressed size; if the size cannot be read, null is
  // returned before libzip opens the file.
  const auto archive_size = std::filesystem::file_size(path, ec);
  if (ec) return nullptr;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!archive) return nullptr;
  if (!EntriesArePlausible(archive, archive_size)) {
    zip_discard(archive);
    return nullptr;
  }
  if (!password.empty()) zip_set_default_password(archive, password.c_str());
  // A file-backed archive reads from the file, so its storage stays empty.
  return std::make_unique<ZipPackage>(archive, std::vector<uint8_t>{});
}

std::unique_ptr<SkinPackage> SkinPackage::OpenZipMemory(std::span<const uint8_t> bytes,
                                                        const std::string& password) {
  std::vector<uint8_t> storage(bytes.begin(), bytes.end());
  zip_error_t error;
  zip_error_init(&error);
  // With flag 0, libzip does not free the buffer. Moving the vector into the package keeps the
  // same allocation, so the pointer stays valid for the archive's lifetime.
  zip_source_t* source = zip_source_buffer_create(storage.data(), storage.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return nullptr;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // The archive was not created, so the source is still owned here and must be freed.
    zip_source_free(source);
    return nullptr;
  }
  if (!EntriesArePlausible(archive, storage.size())) {
    zip_discard(archive);  // also frees the source
    return nullptr;
  }
  if (!password.empty()) zip_set_default_password(archive, password.c_str());
  return std::make_unique<ZipPackage>(archive, std::move(storage));
}

std::unique_ptr<SkinPackage> SkinPackage::OpenFolder(const std::string& dir) {
  std::error_code ec;
  // A missing path, or one that is not a directory, gives null; errors come back through ec, not
  // as exceptions.
  if (!std::filesystem::is_directory(dir, ec)) return nullptr;
  return std::make_unique<FolderPackage>(dir);
}

}  // namespace vlm::kit
