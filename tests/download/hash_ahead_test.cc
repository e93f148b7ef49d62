// Hashing a file while it arrives: the verifier's answer must be the whole file's MD5 in
// every case, and only the bytes written after the last report are read at the end.
#include <chrono>
#include <filesystem>
#include <thread>

#include "download/file_verifier.h"
#include "download_test_env.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"

namespace vlm::download::test {
namespace {

constexpr size_t kSize = 9 * 1000 * 1000;  // a few of the verifier's pieces

// Waits until `done` holds (a guard against hangs, not a speed check).
template <class F>
bool WaitFor(F done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

FileVerifier::Result Check(FileVerifier& verifier, const std::string& path,
                           const std::string& md5) {
  const uint64_t job = verifier.Submit(path, md5);
  std::vector<FileVerifier::Result> results;
  EXPECT_TRUE(WaitFor([&] {
    results = verifier.TakeResults();
    return !results.empty();
  }));
  EXPECT_EQ(results.size(), 1u);
  if (results.empty()) return {};
  EXPECT_EQ(results[0].job, job);
  return results[0];
}

TEST(FileVerifierTest, HashingAheadAlwaysGivesTheWholeFilesAnswer) {
  enum class Then { kNothing, kRewriteAndForget, kRewriteUnannounced, kTruncate, kRemove };
  struct Case {
    const char* name;
    int64_t followed;  // bytes announced as written; -1: never followed
    Then then;         // what happens to the file after the hash ahead caught up
    bool wrongMd5;
    bool matched;
    int64_t readAtEnd;  // -1: not checked
  };
  const int64_t size = int64_t(kSize), half = size / 2;
  const Case cases[] = {
      {"never followed", -1, Then::kNothing, false, true, size},
      {"followed to the end", size, Then::kNothing, false, true, 0},
      {"followed half way", half, Then::kNothing, false, true, size - half},
      {"followed past the end", size + 100, Then::kNothing, false, true, size},
      {"wrong md5", size, Then::kNothing, true, false, -1},
      {"rewritten after Forget", half, Then::kRewriteAndForget, false, true, size},
      // A rewrite nobody announced: the partial hash mismatches, the whole file decides.
      {"rewritten unannounced", half, Then::kRewriteUnannounced, false, true, size - half + size},
      {"cut below the hashed part", size, Then::kTruncate, false, true, -1},
      {"removed", half, Then::kRemove, false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vlm::test::TempDir dir;
    const std::string path = dir.Path("f.bin");
    std::string content = testkit::RandomBytes(kSize, 7);
    dir.Write("f.bin", content);
    FileVerifier verifier;
    verifier.Start();
    if (c.followed >= 0) {
      verifier.Follow(path, c.followed);
      // Past the end a piece cannot be read, and the file is no longer followed.
      const int64_t expected = c.followed <= size ? c.followed : -1;
      ASSERT_TRUE(WaitFor([&] { return verifier.HashedAhead(path) == expected; }));
    }
    switch (c.then) {
      case Then::kNothing:
        break;
      case Then::kRewriteAndForget:
      case Then::kRewriteUnannounced:
        content[10] ^= 1;
        dir.Write("f.bin", content);
        if (c.then == Then::kRewriteAndForget) verifier.Forget(path);
        break;
      case Then::kTruncate:
        content.resize(kSize / 3);
        dir.Write("f.bin", content);
        break;
      case Then::kRemove:
        std::filesystem::remove(path);
        break;
    }
    const std::string md5 = c.wrongMd5 ? std::string(32, '0') : testkit::Md5Hex(content);
    const FileVerifier::Result r = Check(verifier, path, md5);
    EXPECT_EQ(r.matched, c.matched);
    EXPECT_EQ(r.actual, c.then == Then::kRemove ? "" : testkit::Md5Hex(content));
    if (c.readAtEnd >= 0) {
      EXPECT_EQ(r.readAtEnd, c.readAtEnd);
    }
    EXPECT_EQ(verifier.HashedAhead(path), -1);  // a check ends the following
  }
}

TEST(FileVerifierTest, CancelDropsWhatWasHashedAhead) {
  vlm::test::TempDir dir;
  const std::string path = dir.Write("f.bin", testkit::RandomBytes(kSize, 8));
  FileVerifier verifier;
  verifier.Start();
  verifier.Follow(path, int64_t(kSize));
  ASSERT_TRUE(WaitFor([&] { return verifier.HashedAhead(path) == int64_t(kSize); }));
  verifier.CancelAll();
  EXPECT_EQ(verifier.HashedAhead(path), -1);
  const FileVerifier::Result r = Check(verifier, path, testkit::Md5Hex(dir.Read("f.bin")));
  EXPECT_TRUE(r.matched);
  EXPECT_EQ(r.readAtEnd, int64_t(kSize));
}

// Through the engine: a single-segment file and a two-segment one whose second segment
// ends first, from a throttled nginx so the bytes arrive over a few seconds.
class HashAheadDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(testkit::WriteRandomFile(root_.Path("one.bin"), 20000000, 21));
    ASSERT_TRUE(testkit::WriteRandomFile(root_.Path("two.bin"), 36000000, 22));
    nginx_ = std::make_unique<testkit::NginxServer>(root_.path(), "16m");
    std::string error;
    ASSERT_TRUE(nginx_->Start(&error)) << error;
    manager().activeServers = {nginx_->HttpUrl()};
    manager().CancelAll(0);
  }
  vlm::test::TempDir root_;
  std::unique_ptr<testkit::NginxServer> nginx_;
};

TEST_F(HashAheadDownloadTest, OnlyTheTailIsHashedAfterTheLastByte) {
  int64_t total = 0;
  for (const auto& [name, size] : {std::pair{"one.bin", 20000000}, {"two.bin", 36000000}}) {
    manager().DownloadFile(name, Local(name), testkit::Md5HexOfFile(root_.Path(name)), size,
                           &RecordFile, nullptr, 5);
    total += size;
  }
  manager().StartJob(total);
  const int64_t before = manager().bytesHashedAtEnd;
  ASSERT_TRUE(PollUntilFiles(2));
  for (const auto& r : results().files) EXPECT_EQ(r.code, 0) << r.path << ": " << r.message;
  for (const char* name : {"one.bin", "two.bin"})
    EXPECT_EQ(testkit::Md5HexOfFile(Local(name)), testkit::Md5HexOfFile(root_.Path(name)));
  // Hashing only after the last byte would read all 56 MB here.
  EXPECT_LT(manager().bytesHashedAtEnd - before, total / 2);
}

}  // namespace
}  // namespace vlm::download::test
