#pragma once

#include <functional>
#include <string>

namespace vlm::kit {

class Window;

// Lets the user pick a folder without stopping the UI loop: the call returns at once and
// the answer (picked or not, and the path) arrives later. An answer for an owner that
// has gone away meanwhile is dropped.
void ShowFolderDialog(Window* owner, const std::string& title,
                      std::function<void(bool picked, const std::string& path)> result);

// For the automation channel: whether a folder picker is open, and answering it as a
// person would (a picked folder, or cancel).
bool FolderDialogOpen();
void AnswerFolderDialog(bool picked, const std::string& path);

}  // namespace vlm::kit
