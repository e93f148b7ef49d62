#pragma once

// The launcher's worker and UI threads folded onto the test thread, with the real
// download engine against a real nginx, a recording main window and a dialog recorder.
// Releases are made by the real publisher tool.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/message_loop.h"
#include "core/dialog_presenter.h"
#include "core/message_sink.h"
#include "game_fixture.h"
#include "testkit/nginx_server.h"

namespace vlm::game_test {

struct UiMessage {
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
  bool operator==(const UiMessage&) const = default;
};

class RecordingWindow : public core::MessageSink {
 public:
  int64_t Send(uint32_t message, uint64_t wparam, int64_t lparam) override;
  // The messages numbered `message`, in order.
  std::vector<UiMessage> Of(uint32_t message) const;
  bool Has(uint32_t message, uint64_t wparam, int64_t lparam) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<UiMessage> messages_;
};

class RecordingDialogs : public core::DialogPresenter {
 public:
  void ShowMessageBox(const core::MessageBoxRequest& request) override { boxes.push_back(request); }
  void ShowOptionsBox(const core::OptionsBoxRequest& request) override {}
  // The content key, or the literal content when there is no key.
  std::string ContentOf(size_t i) const;
  std::vector<core::MessageBoxRequest> boxes;
};

class PipelineTest : public GameTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs posted work, the current and the pre-download state, and the engine once.
  void Tick();
  bool TickUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 30s);

  // Makes a release of folder `newDir` (below the temp folder) as content-server tree
  // `out` (below the served folder), with patches from `oldDir` when given.
  void Publish(const std::string& newDir, const std::string& version, const std::string& out,
               const std::string& oldDir = {}, const std::string& oldVersion = {});
  // Writes the gate's answer "get/urls" naming the content servers below the served
  // folder; `preDlc` adds the pre-download servers the gate knows.
  void WriteGate(const std::string& cdn, const std::string& preDlc = {});
  // The pre-download service's answer naming `folder` below the served folder.
  void WritePredownloadAnswer(const std::string& folder);
  // Copies a release tree into the game folder as the installed version.
  void InstallRelease(const std::string& tree, const std::string& sourceDir);
  std::string Url(const std::string& folder) const { return nginx_->HttpUrl() + folder + "/"; }
  std::string Served(const std::string& name) const { return dir_.Path("www/" + name); }
  // URIs nginx was asked for, in order.
  std::vector<std::string> Requests() const;

  base::MessageLoop loop_;
  RecordingWindow window_;
  RecordingDialogs dialogs_;
  std::unique_ptr<testkit::NginxServer> nginx_;
  std::string nginxLimitRate_;
  // Maps in the older layout (entries at the root); false: the layout vlm-publish and
  // make_version write by default.
  bool rootLayout_ = true;
};

}  // namespace vlm::game_test
