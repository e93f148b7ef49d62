/*
 * Gives each message to the main window its own fixed number; the uint32_t base matches the
 * `message` parameter of MessageSink::Send.
 */
#pragma once

#include <cstdint>

namespace vlm::core {

// Messages to the main window.
enum MainWindowMessage : uint32_t {
  // Receivers match these exact numbers, so renumbering an entry changes which message it is.
  kMsgTrayNotify = 2025,
  kMsgShowMainWindow = 2026,
  kMsgHideToTray = 2027,
  kMsgExitLauncher = 2028,
  kMsgRefreshMain = 2126,
  kMsgCheckProgress = 2127,
  kMsgDownloadSpeed = 2128,
  kMsgDownloadProgress = 2129,
  kMsgDownloadPaused = 2130,
  kMsgReloadAll = 2225,
  kMsgReloadContent = 2226,
  kMsgRefreshGameButton = 2325,
  kMsgPreDlcTab = 2326,
  kMsgUiTick = 2425,
  kMsgWindowActivated = 3025,
};

}  // namespace vlm::core
