#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vlm::core {

// A text of a dialog: a language identifier wins over the literal text when non-empty.
struct DialogText {
  std::string key;
  std::string literal;
  bool empty() const { return key.empty() && literal.empty(); }
};

struct MessageBoxRequest {
  uint64_t owner = 0;  // 0: the main window
  DialogText title;
  DialogText content;
  DialogText detail;
  std::string logFile;  // where the detail is kept, shown with it; empty: none
  DialogText noButton;   // empty: button hidden
  DialogText yesButton;  // empty: button hidden
  std::function<void(int)> onClose;  // 1 yes, 0 otherwise
  bool swapEmphasis = false;
};

struct OptionsBoxRequest {
  std::string contentKey;
  std::string groupName;
  std::vector<std::string> optionKeys;
  std::string buttonKey;
  std::function<void(int)> onClose;  // index of the chosen option
};

// Builds and shows dialogs on the UI thread. The GUI implements it with its windows,
// tests with a recorder, the headless driver with terminal questions.
class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  virtual void ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual void ShowOptionsBox(const OptionsBoxRequest& request) = 0;
};

}  // namespace vlm::core
