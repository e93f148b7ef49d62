#include "app/ui_shell.h"

namespace vlm::app {

std::unique_ptr<UiShell> CreateUiShell() { return CreatePlainUiShell(); }

}  // namespace vlm::app
