// No browser runtime ships with the Windows build: the web controls stay inert areas.

#include "kit/web_runtime.h"

namespace vlm::kit {

void CefManager::PrepareApplication(const std::string&) {}
bool CefManager::Initialize(const std::string&, const std::string&) { return false; }
bool CefManager::initialized() { return false; }
std::unique_ptr<WebViewBackend> CefManager::CreateView(void*) { return nullptr; }
void CefManager::Shutdown() {}

}  // namespace vlm::kit
