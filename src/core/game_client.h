#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlm::core {

// Markers of a running game client.
inline constexpr const char* kGameInstanceName = "_Korv_Instance_";
inline constexpr const char* kGameWindowMarker = "_VLM_GAME_JAPAN";
inline constexpr const char* kGameWindowClass = "UnityWndClass";
inline constexpr const char* kLauncherMarker = "_VLM_LAUNCHER_JAPAN";
inline constexpr const char* kLauncherWindowClass = "Launcher";

enum GameMessage : uint32_t {
  kMsgGameRegister = 2525,
  kMsgGameQueryPreDlcState = 2526,
  kMsgPreDlcState = 2527,
  kMsgGameQueryPreDlcProgress = 2528,
  kMsgPreDlcProgress = 2529,
  kMsgGameQueryPreDlcSpeed = 2530,
  kMsgPreDlcSpeed = 2531,
  kMsgGamePing = 2532,
};

enum PreDlcStateCode : int64_t {
  kPreDlcNone = 0,
  kPreDlcOffered = 1,
  kPreDlcPaused = 2,
  kPreDlcRunning = 3,
  kPreDlcFinished = 4,
};

// The copy-data record a game client sends for a balloon notification.
struct GameNotification {
  static constexpr size_t kTitleChars = 64;
  static constexpr size_t kTextChars = 256;
  static constexpr size_t kSoundChars = 1024;
  static constexpr size_t kSize = 2 * (kTitleChars + kTextChars + kSoundChars) + 8;  // 2696

  std::u16string title;
  std::u16string text;
  std::u16string soundPath;
  uint64_t flashWindow = 0;

  // Little-endian fixed layout; over-long texts are cut to leave the terminating zero.
  std::string Serialize() const;
  // nullopt when the payload is shorter than the record.
  static std::optional<GameNotification> Parse(const std::string& payload);
};

}  // namespace vlm::core
