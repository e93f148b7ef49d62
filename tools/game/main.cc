// KORV: a small game client that behaves towards the launcher like the real one. It holds
// the game's instance lock, marks its window, announces itself to the launcher, answers
// and sends the protocol's messages, and prints everything it sees, one flushed line per
// event, so scripts and tests can follow it.
//
//   KORV [launcher arguments...] [--notify TITLE TEXT] [--sound PATH] [--query]
//        [--exit-after-ms N] [--announce-ms N]
//
// Exit codes: 0 normal end, 2 another instance runs, 1 no message port.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/utf.h"
#include "core/game_client.h"
#include "platform/platform.h"

namespace {

using namespace std::chrono_literals;
namespace core = vlm::core;
namespace platform = vlm::platform;

std::mutex g_print_mutex;

void Say(const std::string& line) {
  std::lock_guard lock(g_print_mutex);
  std::fputs(("KORV " + line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Options {
  std::vector<std::string> launcherArgs;  // what the launcher put on the command line
  bool notify = false;
  std::string title, text, sound;
  bool query = false;
  long exitAfterMs = -1;
  long announceMs = 10000;  // how long to look for a launcher window
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string value;
    if (a == "--notify") {
      if (!next(o.title) || !next(o.text)) return false;
      o.notify = true;
    } else if (a == "--sound") {
      if (!next(o.sound)) return false;
    } else if (a == "--query") {
      o.query = true;
    } else if (a == "--exit-after-ms") {
      if (!next(value)) return false;
      o.exitAfterMs = std::strtol(value.c_str(), nullptr, 10);
    } else if (a == "--announce-ms") {
      if (!next(value)) return false;
      o.announceMs = std::strtol(value.c_str(), nullptr, 10);
    } else {
      o.launcherArgs.push_back(a);
    }
  }
  return true;
}

std::string MessageName(uint32_t msg) {
  switch (msg) {
    case core::kMsgPreDlcState: return "PreDlcState";
    case core::kMsgPreDlcProgress: return "PreDlcProgress";
    case core::kMsgPreDlcSpeed: return "PreDlcSpeed";
    case core::kMsgGamePing: return "Ping";
    case platform::kMsgActivate: return "Activate";
    case platform::kMsgFlash: return "Flash";
    default: return "other";
  }
}

void ReportStartFiles() {
  std::string save = platform::CurrentDir() + "/save/";
  std::string gid;
  if (FILE* f = std::fopen((save + "gid.txt").c_str(), "rb")) {
    char buf[256];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    gid.assign(buf, n);
    std::fclose(f);
    Say("gid " + gid);
  } else {
    Say("gid missing");
  }
  FILE* t = std::fopen((save + "TransToGame").c_str(), "rb");
  Say(std::string("TransToGame ") + (t ? "present" : "missing"));
  if (t) std::fclose(t);
}

// The launcher's windows; retried for a while because a game may start before the
// launcher window exists (or the launcher restarts behind it).
std::vector<platform::WindowHandle> FindLauncher(long waitMs, const std::atomic<bool>& stop) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    auto found = platform::FindMarkedWindows(core::kLauncherMarker);
    if (!found.empty() || stop || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(100ms);
  }
}

void SendToLaunchers(const std::vector<platform::WindowHandle>& launchers,
                     const platform::WindowMessage& m) {
  for (auto w : launchers) {
    bool ok = platform::PostWindowMessage(w, m);
    Say("sent " + std::to_string(m.msg) + " " + std::to_string(m.wparam) + " " +
        std::to_string(m.lparam) + (ok ? "" : " failed"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: KORV [args] [--notify TITLE TEXT] [--sound PATH] [--query] "
                         "[--exit-after-ms N] [--announce-ms N]\n");
    return 64;
  }

  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::atomic<bool> stopping{false};
  auto finish = [&] {
    stopping = true;
    std::lock_guard l(done_mutex);
    done = true;
    done_cv.notify_all();
  };
  // Before any thread starts, so that no other thread takes the signals.
  platform::WatchStopRequests([&](int sig) {
    Say("signal " + std::to_string(sig));
    finish();
  });

  std::string line = "args";
  for (const auto& a : options.launcherArgs) line += " " + a;
  Say(line);
  Say("argc " + std::to_string(options.launcherArgs.size()));
  Say("cwd " + platform::CurrentDir());
  Say("pid " + std::to_string(getpid()));

  auto lock = platform::InstanceLock::TryAcquire(core::kGameInstanceName);
  if (!lock) {
    Say("already running");
    return 2;
  }
  ReportStartFiles();

  auto port = platform::MessagePort::Open(
      {core::kGameWindowMarker, core::kGameWindowClass},
      [](const platform::WindowMessage& m) -> int64_t {
        std::string text = "received " + std::to_string(m.msg) + " " + std::to_string(m.wparam) +
                           " " + std::to_string(m.lparam) + " " + MessageName(m.msg);
        if (!m.payload.empty()) text += " payload " + std::to_string(m.payload.size());
        Say(text);
        // A ping is answered with itself, so the launcher can tell a live client.
        if (m.msg == core::kMsgGamePing) return core::kMsgGamePing;
        return m.msg == platform::kMsgActivate ? 1 : 0;
      });
  if (!port) {
    Say("no message port");
    return 1;
  }
  Say("window " + std::to_string(port->handle()));


  std::thread talker([&] {
    auto launchers = FindLauncher(options.announceMs, stopping);
    if (launchers.empty()) {
      Say("no launcher window");
      return;
    }
    SendToLaunchers(launchers, {core::kMsgGameRegister, 0, static_cast<int64_t>(port->handle()), {}});
    if (options.query) {
      for (uint32_t q : {core::kMsgGameQueryPreDlcState, core::kMsgGameQueryPreDlcProgress,
                         core::kMsgGameQueryPreDlcSpeed, core::kMsgGamePing})
        SendToLaunchers(launchers, {q, 0, 0, {}});
    }
    if (options.notify) {
      core::GameNotification n;
      n.title = vlm::base::Utf8ToUtf16(options.title);
      n.text = vlm::base::Utf8ToUtf16(options.text);
      n.soundPath = vlm::base::Utf8ToUtf16(options.sound);
      n.flashWindow = port->handle();
      // The copy-data record's dwData is 0; wParam names the sender as on Windows.
      SendToLaunchers(launchers, {platform::kMsgCopyData, port->handle(), 0, n.Serialize()});
    }
  });


  {
    std::unique_lock l(done_mutex);
    if (options.exitAfterMs >= 0)
      done_cv.wait_for(l, std::chrono::milliseconds(options.exitAfterMs), [&] { return done; });
    else
      done_cv.wait(l, [&] { return done; });
  }
  stopping = true;
  talker.join();
  port.reset();
  lock.reset();
  Say("exit");
  return 0;
}
