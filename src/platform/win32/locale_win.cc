#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

constexpr uint32_t kDefaultLocale = 1033;

// "ja_JP.UTF-8@x" -> "ja-JP", the form the system's own table takes.
std::wstring SystemLocaleName(const std::string& locale) {
  std::string base = locale.substr(0, locale.find_first_of(".@"));
  for (char& c : base)
    if (c == '_') c = '-';
  return win32::Wide(base);
}

// Unknown names map to 0, and on newer systems to the "custom, unspecified" identifier.
uint32_t KnownLocaleId(const std::wstring& name) {
  LCID id = LocaleNameToLCID(name.c_str(), 0);
  return id == LOCALE_CUSTOM_UNSPECIFIED ? 0 : static_cast<uint32_t>(id);
}

}  // namespace

uint32_t LocaleIdFromName(const std::string& locale) {
  std::wstring name = SystemLocaleName(locale);
  if (name.empty()) return kDefaultLocale;
  if (uint32_t id = KnownLocaleId(name)) return id;
  // An unknown country: the language's main locale ("es" -> "es-ES").
  std::wstring language = name.substr(0, name.find(L'-'));
  wchar_t resolved[LOCALE_NAME_MAX_LENGTH];
  if (ResolveLocaleName(language.c_str(), resolved, LOCALE_NAME_MAX_LENGTH) > 1)
    if (uint32_t id = KnownLocaleId(resolved)) return id;
  return kDefaultLocale;
}

uint32_t UserLocaleId() { return static_cast<uint32_t>(GetUserDefaultLCID()); }

std::string UserCountryCode() {
  wchar_t country[16];
  int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME, country, 16);
  if (n <= 1) return {};
  return win32::Narrow(country, static_cast<size_t>(n - 1));
}

}  // namespace vlm::platform
