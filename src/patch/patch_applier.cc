#include "patch/patch_applier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "patch/patch_file.h"
#include "patch/patch_io.h"

namespace vlm {
namespace {

// Adds `count` diff bytes to old bytes modulo 256, eight at a time: the low seven bits
// of each byte add without carrying into the next byte, the top bits by exclusive or.
inline void AddBytes(uint8_t* out, const uint8_t* diff, const uint8_t* old, size_t count) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, diff + i, 8);
    std::memcpy(&b, old + i, 8);
    const uint64_t sum = ((a & ~kHigh) + (b & ~kHigh)) ^ ((a ^ b) & kHigh);
    std::memcpy(out + i, &sum, 8);
  }
  for (; i < count; ++i) out[i] = uint8_t(diff[i] + old[i]);
}

// Pieces are computed and written in slices of this size so the work stays in cache and
// only the first slice of the work buffer is ever touched.
constexpr size_t kSliceSize = size_t(256) << 10;

// The old file seen through the start of the second work buffer: a few pages, filled on
// demand and kept by position, so a patch that steps back and forth a little does not
// reread, while a sequential pass touches only a few megabytes of memory (first touches
// of fresh memory cost more than the reads themselves).
class OldFileCache {
 public:
  static constexpr size_t kPageSize = size_t(256) << 10;
  static constexpr size_t kPages = 16;

  OldFileCache(std::FILE* file, int64_t size, uint8_t* buffer, size_t capacity)
      : file_(file), size_(size), buffer_(buffer) {
    page_size_ = std::min(capacity, kPageSize);
    slots_.assign(std::clamp<size_t>(capacity / page_size_, 1, kPages), -1);
  }

  // Points `data` at the old bytes from `pos` (inside the file) to the end of its page.
  bool Fetch(int64_t pos, const uint8_t*& data, size_t& available) {
    int64_t page = pos / int64_t(page_size_);
    size_t slot = size_t(page % int64_t(slots_.size()));
    uint8_t* base = buffer_ + slot * page_size_;
    int64_t page_start = page * int64_t(page_size_);
    size_t page_len = size_t(std::min<int64_t>(int64_t(page_size_), size_ - page_start));
    if (slots_[slot] != page) {
      slots_[slot] = -1;
      if (!patch_io::SeekTo(file_, page_start) ||
          !patch_io::ReadExactly(file_, base, page_len)) {
        return false;
      }
      slots_[slot] = page;
    }
    size_t offset = size_t(pos - page_start);
    data = base + offset;
    available = page_len - offset;
    return true;
  }

 private:
  std::FILE* file_;
  int64_t size_;
  uint8_t* buffer_;
  size_t page_size_ = 0;
  std::vector<int64_t> slots_;
};

class StreamingPatcher {
 public:
  StreamingPatcher(const PatchBody& body, std::FILE* old_file, int64_t old_size,
                   std::FILE* new_file, const PatchApplyOptions& options)
      : body_(body), old_file_(old_file), old_size_(old_size), new_file_(new_file),
        options_(options), chunk_(std::max<size_t>(1, options.chunk_size)) {}

  int Run(int& detail) {
    PatchHeader header;
    if (!ParsePatchHeader(body_.data(), body_.size(), header)) return kPatchHeaderRecheckFailed;
    const int64_t body_end = int64_t(body_.size());
    if (body_end < int64_t(kPatchHeaderSize)) return kPatchBodyTooShort;
    const int64_t diff_start = int64_t(kPatchHeaderSize) + header.control_length;
    if (body_end < diff_start) return kPatchControlBeyondBody;
    const int64_t extra_start = diff_start + header.diff_length;
    if (body_end < extra_start) return kPatchDiffBeyondBody;

    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[chunk_]);
    // (Only the first slice of it is used; see kSliceSize.)
    if (!work) return kPatchNoWorkBuffer;
    std::unique_ptr<uint8_t[]> old_buffer(new (std::nothrow) uint8_t[chunk_]);
    if (!old_buffer) return kPatchNoOldBuffer;
    work_ = work.get();
    OldFileCache cache(old_file_, old_size_, old_buffer.get(), chunk_);
    cache_ = &cache;

    new_size_ = header.new_size;
    int64_t control = int64_t(kPatchHeaderSize);
    diff_pos_ = diff_start;
    diff_end_ = extra_start;
    extra_pos_ = extra_start;
    int64_t old_pos = 0;
    detail = kPatchDetailNone;
    while (new_pos_ < new_size_) {
      // Triples run from offset 32 up to the end of the body, whatever the control length says.
      if (body_end - control < int64_t(3 * kPatchNumberSize)) {
        detail = kPatchDetailTruncatedControl;
        break;
      }
      const int64_t x = DecodePatchNumber(body_.data() + size_t(control));
      const int64_t y = DecodePatchNumber(&body_[size_t(control) + 8]);
      const int64_t z = DecodePatchNumber(&body_[size_t(control) + 16]);
      control += 3 * kPatchNumberSize;
      if (x < 0 || y < 0 || new_pos_ + x > new_size_) {
        detail = kPatchDetailBadLengths;
        break;
      }
      if (!DiffStep(old_pos, x)) {
        detail = kPatchDetailDiffStepFailed;
        break;
      }
      if (new_pos_ + y > new_size_) {
        detail = kPatchDetailExtraBeyondNewSize;
        break;
      }
      if (!ExtraStep(y)) {
        detail = kPatchDetailExtraStepFailed;
        break;
      }
      if (AbortRequested()) {
        detail = kPatchDetailAborted;
        break;
      }
      old_pos += x + z;  // 64-bit: a hostile z can push it anywhere without overflow
    }
    // Buffered bytes that cannot be written fail the last write.
    if (detail >= 0 && std::fflush(new_file_) != 0) detail = kPatchDetailDiffStepFailed;
    return detail >= 0 ? kPatchOk : kPatchApplyFailed;
  }

 private:
  bool AbortRequested() const {
    return options_.abort_requested && options_.abort_requested->load(std::memory_order_relaxed);
  }

  // Counts a finished piece: progress, and whether an abort may stop the step here.
  bool PieceDone(size_t count) {
    new_pos_ += int64_t(count);
    if (options_.progress) options_.progress(new_pos_, new_size_);
    return !(count == chunk_ && AbortRequested());
  }

  // new[newPos + i] = diff + old[oldPos + i] for x bytes, a piece at a time.
  bool DiffStep(int64_t old_pos, int64_t x) {
    while (x > 0) {
      const size_t n = size_t(std::min<int64_t>(x, int64_t(chunk_)));
      if (diff_end_ - diff_pos_ < int64_t(n)) return false;
      for (size_t done = 0; done < n;) {
        const size_t slice = std::min(n - done, kSliceSize);
        if (!AddOld(body_.data() + diff_pos_ + done, old_pos + int64_t(done), slice) ||
            !patch_io::WriteExactly(new_file_, work_, slice)) {
          return false;
        }
        done += slice;
      }
      diff_pos_ += int64_t(n);
      old_pos += int64_t(n);
      x -= int64_t(n);
      if (!PieceDone(n)) return false;
    }
    return true;
  }

  // work[0, n) = diff + the old bytes from `old_pos`; outside the old file they count as 0.
  bool AddOld(const uint8_t* diff, int64_t old_pos, size_t n) {
    size_t i = 0;
    while (i < n) {
      const int64_t pos = old_pos + int64_t(i);
      if (pos < 0 || pos >= old_size_) {
        const size_t run = pos < 0 ? size_t(std::min<int64_t>(-pos, int64_t(n - i))) : n - i;
        std::memcpy(work_ + i, diff + i, run);
        i += run;
        continue;
      }
      const uint8_t* old = nullptr;
      size_t available = 0;
      if (!cache_->Fetch(pos, old, available)) return false;
      const size_t run = std::min(available, n - i);
      AddBytes(work_ + i, diff + i, old, run);
      i += run;
    }
    return true;
  }

  bool ExtraStep(int64_t y) {
    const int64_t body_end = int64_t(body_.size());
    while (y > 0) {
      const size_t n = size_t(std::min<int64_t>(y, int64_t(chunk_)));
      if (body_end - extra_pos_ < int64_t(n)) return false;
      if (!patch_io::WriteExactly(new_file_, body_.data() + extra_pos_, n)) return false;
      extra_pos_ += int64_t(n);
      y -= int64_t(n);
      if (!PieceDone(n)) return false;
    }
    return true;
  }

  const PatchBody& body_;
  std::FILE* old_file_;
  int64_t old_size_;
  std::FILE* new_file_;
  const PatchApplyOptions& options_;
  const size_t chunk_;
  uint8_t* work_ = nullptr;
  OldFileCache* cache_ = nullptr;
  int64_t new_size_ = 0;
  int64_t new_pos_ = 0;
  int64_t diff_pos_ = 0;
  int64_t diff_end_ = 0;
  int64_t extra_pos_ = 0;
};

// The in-memory applier's account of a failure, in the words its tool prints.
void Say(std::string& report, const char* text) { report += text; }

template <typename... Args>
void Say(std::string& report, const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return;
  std::string text(size_t(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(size_t(n));
  report += text;
}

// Applies the triples into `out` (new size bytes); says in `report` why it fails.
bool ApplyInMemory(const PatchBody& body, const PatchHeader& header,
                   const PatchBody& old, uint8_t* out, std::string& report) {
  const int64_t body_end = int64_t(body.size());
  const int64_t diff_start = int64_t(kPatchHeaderSize) + header.control_length;
  const int64_t extra_start = diff_start + header.diff_length;
  if (diff_start > body_end) {
    Say(report, "fseeko(%s, %lld)", "patchfile", static_cast<long long>(diff_start));
    return false;
  }
  if (extra_start > body_end) {
    Say(report, "fseeko(%s, %lld)", "patchfile", static_cast<long long>(extra_start));
    return false;
  }
  const int64_t old_size = int64_t(old.size());
  const int64_t new_size = header.new_size;
  int64_t control = int64_t(kPatchHeaderSize);
  int64_t diff_pos = diff_start;
  int64_t extra_pos = extra_start;
  int64_t new_pos = 0;
  int64_t old_pos = 0;
  while (new_pos < new_size) {
    if (body_end - control < int64_t(3 * kPatchNumberSize)) {
      Say(report, "Corrupt patch\n");
      return false;
    }
    const int64_t x = DecodePatchNumber(body.data() + size_t(control));
    const int64_t y = DecodePatchNumber(&body[size_t(control) + 8]);
    const int64_t z = DecodePatchNumber(&body[size_t(control) + 16]);
    control += 3 * kPatchNumberSize;
    if (x < 0 || y < 0 || new_pos + x > new_size || new_pos + x + y > new_size ||
        extra_start - diff_pos < x || body_end - extra_pos < y) {
      Say(report, "Corrupt patch\n");
      return false;
    }
    // Old bytes outside the old file count as 0: split x into before, inside and after.
    const uint8_t* diff = body.data() + size_t(diff_pos);
    uint8_t* dst = out + new_pos;
    const int64_t inside_begin = std::clamp<int64_t>(-old_pos, 0, x);
    const int64_t inside_end = std::clamp<int64_t>(old_size - old_pos, inside_begin, x);
    std::copy(diff, diff + inside_begin, dst);
    if (inside_end > inside_begin) {
      AddBytes(dst + inside_begin, diff + inside_begin, &old[size_t(old_pos + inside_begin)],
               size_t(inside_end - inside_begin));
    }
    std::copy(diff + inside_end, diff + x, dst + inside_end);
    const uint8_t* extra = body.data() + size_t(extra_pos);
    std::copy(extra, extra + y, dst + x);
    diff_pos += x;
    extra_pos += y;
    new_pos += x + y;
    old_pos += x + z;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, PatchBody& data) {
  patch_io::File f = patch_io::Open(path, "rb");
  if (!f) return false;
  int64_t size = patch_io::Size(f.get());
  if (size < 0) return false;
  try {
    data.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return patch_io::ReadExactly(f.get(), data.data(), data.size());
}

}  // namespace

int ApplyPatchStreaming(const std::string& old_file, const std::string& new_file,
                        const std::string& patch_file, int& detail,
                        const PatchApplyOptions& options) {
  detail = kPatchDetailNone;
  PatchBody body;
  int os_error = 0;
  PatchReadStatus status = ReadPatchFile(patch_file, body, &os_error);
  if (status == PatchReadStatus::kOpenFailed) detail = os_error;
  if (status != PatchReadStatus::kOk) return kPatchUnreadable;

  PatchHeader header;
  if (!ParsePatchHeader(body.data(), body.size(), header)) return kPatchBadHeader;

  patch_io::File old = patch_io::Open(old_file, "rb");
  if (!old) return kPatchOldFileFailed;
  const int64_t old_size = patch_io::Size(old.get());
  if (old_size < 0) return kPatchOldFileFailed;

  patch_io::File out = patch_io::OpenOutput(new_file, options.output_root);
  if (!out) return kPatchNewFileFailed;
  // Small triples make many small writes; a large stdio buffer keeps them cheap.
  std::setvbuf(out.get(), nullptr, _IOFBF, size_t(1) << 20);

  detail = kPatchDetailNone;
  int result = StreamingPatcher(body, old.get(), old_size, out.get(), options).Run(detail);
  if (std::fclose(out.release()) != 0 && result == kPatchOk) {
    detail = kPatchDetailDiffStepFailed;
    result = kPatchApplyFailed;
  }
  return result;
}

InMemoryPatchResult ApplyPatchInMemory(const std::string& old_file, const std::string& new_file,
                                       const std::string& patch_file,
                                       const std::string& output_root) {
  InMemoryPatchResult result;
  std::string& report = result.report;
  auto failed = [&result] {
    result.code = -1;
    return result;
  };
  PatchBody body;
  if (ReadPatchFile(patch_file, body) != PatchReadStatus::kOk) return failed();
  if (body.size() < kPatchHeaderSize) {
    Say(report, "fread(%s)", patch_file.c_str());
    return failed();
  }
  PatchHeader header;
  if (!ParsePatchHeader(body.data(), body.size(), header)) {
    Say(report, "Corrupt patch\n");
    return failed();
  }
  PatchBody old;
  if (!ReadWholeFile(old_file, old)) {
    Say(report, "old file: %s", old_file.c_str());
    return failed();
  }

  // Every new byte comes from the diff or the extra block, so a new size larger than both
  // together cannot be applied; such a patch fails as corrupt without a huge allocation.
  const int64_t body_end = int64_t(body.size());
  const int64_t diff_start = int64_t(kPatchHeaderSize) + header.control_length;
  const int64_t extra_start = diff_start + header.diff_length;
  const int64_t producible = std::max<int64_t>(0, std::min(extra_start, body_end) - diff_start) +
                             std::max<int64_t>(0, body_end - extra_start);
  std::unique_ptr<uint8_t[]> fresh;
  if (header.new_size <= producible) {
    fresh.reset(new (std::nothrow) uint8_t[size_t(header.new_size) + 1]);
    if (!fresh) {
      Say(report, "Failed to allocate memory for new");
      return failed();
    }
  }
  if (!fresh) {
    // Still report what the apply step would: a block start past the body, or corruption.
    if (diff_start > body_end || extra_start > body_end) {
      Say(report, "fseeko(%s, %lld)", "patchfile",
          static_cast<long long>(diff_start > body_end ? diff_start : extra_start));
    } else {
      Say(report, "Corrupt patch\n");
    }
    Say(report, "bapatch failed:");
    return failed();
  }
  if (!ApplyInMemory(body, header, old, fresh.get(), report)) {
    Say(report, "bapatch failed:");
    return failed();
  }
  body = {};
  old = {};

  patch_io::File out = patch_io::OpenOutput(new_file, output_root);
  if (!out) {
    Say(report, "failed to write new file: %s", new_file.c_str());
    return failed();
  }
  const size_t want = size_t(header.new_size);
  const size_t written = want ? std::fwrite(fresh.get(), 1, want, out.get()) : 0;
  const bool flushed = std::fclose(out.release()) == 0;
  if (written == 0 && want > 0) {
    Say(report, "failed to write to new file: %s", new_file.c_str());
    return failed();
  }
  if (written < want) {
    Say(report, "failed to write to new file: %s, diff size(%u:%u)", new_file.c_str(),
        static_cast<unsigned>(written), static_cast<unsigned>(want));
    return failed();
  }
  if (!flushed) {
    Say(report, "failed to write to new file: %s", new_file.c_str());
    return failed();
  }
  return result;
}

}  // namespace vlm
