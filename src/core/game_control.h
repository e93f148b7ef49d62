#pragma once

// Starting the game client, knowing whether it runs, finding and raising its windows,
// and forcing a repair of its installation. The launcher keeps no handle of the game
// process: every question is answered by probing its instance lock and its windows.

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vlm::core {

inline constexpr int kMaxGameInstances = 1;

// The name of slot `slot`'s instance lock; with one slot no index is added.
std::string GameInstanceName(int slot);

// The game program exists in `folder` (in gamePath when empty) and can be read.
bool GameExeExists(const std::string& folder = {});
bool IsGameRunning();
// Appends the free slots to `free`; returns the number of running instances.
int FreeGameInstanceSlots(std::list<int>& free);

// Rebuilds the context's gameWindows from the windows carrying the game's marker.
void FindGameWindows();
// Adds a window the game announced itself (message 2525); duplicates are ignored.
void AddGameWindow(platform::WindowHandle window);
// The same for a window announced from outside: registered windows that have gone are
// dropped first, and `window` is added only when it is a live window.
void AddLiveGameWindow(platform::WindowHandle window);
// A copy of gameWindows for threads other than the one that rebuilds it.
std::vector<platform::WindowHandle> GameWindowsSnapshot();
bool ActivateGameWindow();

// The arguments after the program: the start token ("empty" when none), then, for game
// versions from 10077 on (and unknown versions), the platform word and "<slot>|<max>".
std::vector<std::string> GameArguments(const std::string& startToken, int slot);
// The whole command line as it would be shown: program path, a space, the arguments.
std::string GameCommandLine(const std::string& startToken, int slot);
// Starts the game in `slot` (only slot 0 exists) from gamePath; a failed start is silent.
void RunGame(const std::string& startToken, int slot);
// Drops the files the game expects under other names and the local map, then runs the
// game pass again, which hashes every file and fetches what is missing.
void RepairGame();

// Filled by the telemetry module: the report sent after a start.
extern std::function<void()> onGameStarted;

}  // namespace vlm::core
