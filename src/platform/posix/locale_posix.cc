/*
 * Maps the user's POSIX locale setting to a Windows locale identifier and a country code. The name
 * comes from the first non-empty of three environment variables, is split into language and
 * country, then looked up in a fixed table: an exact "ll_CC" match first, then the bare language,
 * then a default.
 */
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

struct LocaleEntry {
  std::string_view name;  // "ll_CC" or a bare language as the fallback for its country
  uint32_t id;
};

// Windows locale identifiers for the POSIX locale names we meet; a bare language is
// used when the country is not listed.
constexpr LocaleEntry kLocales[] = {
    {"ar_SA", 1025}, {"ar_IQ", 2049},  {"ar_EG", 3073},  {"ar_LY", 4097},  {"ar_DZ", 5121},
    {"ar_MA", 6145}, {"ar_KW", 13313}, {"ar_AE", 14337}, {"ar_BH", 15361}, {"ar_JO", 11265},
    {"ar_LB", 12289}, {"ar", 1025},
    {"de_DE", 1031}, {"de_CH", 2055},  {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},
    {"de", 1031},
    {"en_US", 1033}, {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},  {"en", 1033},
    {"es_ES", 3082}, {"es_MX", 2058},  {"es_GT", 4106},  {"es_CR", 5130},  {"es_PA", 6154},
    {"es_DO", 7178}, {"es_VE", 8202},  {"es_CO", 9226},  {"es_PE", 10250}, {"es_AR", 11274},
    {"es_EC", 12298}, {"es_CL", 13322}, {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394},
    {"es_SV", 17418}, {"es_HN", 18442}, {"es_NI", 19466}, {"es_PR", 20490}, {"es", 3082},
    {"fr_FR", 1036}, {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr", 1036},
    {"id_ID", 1057}, {"id", 1057},
    {"it_IT", 1040}, {"it_CH", 2064},  {"it", 1040},
    {"ja_JP", 1041}, {"ja", 1041},
    {"ko_KR", 1042}, {"ko", 1042},
    {"ms_MY", 1086}, {"ms_BN", 2110},  {"ms", 1086},
    {"pl_PL", 1045}, {"pl", 1045},
    {"pt_BR", 1046}, {"pt_PT", 2070},  {"pt", 1046},
    {"ru_RU", 1049}, {"ru", 1049},
    {"th_TH", 1054}, {"th", 1054},
    {"tr_TR", 1055}, {"tr", 1055},
    {"vi_VN", 1066}, {"vi", 1066},
    {"zh_CN", 2052}, {"zh_SG", 4100},  {"zh_TW", 1028},  {"zh_HK", 3076},  {"zh_MO", 5124},
    {"zh", 2052},
};

// The same identifier the table gives "en_US" and "en"; used for an empty or unlisted language
// such as "C".
constexpr uint32_t kDefaultLocale = 1033;

// The locale that decides the user's language: LC_ALL, then LC_MESSAGES, then LANG.
std::string UserLocaleName() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = GetEnv(var);
    if (!v.empty()) return v;
  }
  return {};
}

// "ja_JP.UTF-8@x" -> language "ja", country "JP".
void SplitLocale(const std::string& locale, std::string& language, std::string& country) {
  // Encoding and modifier are cut off first; "_" or "-" then splits the rest, so "en-GB" works
  // like "en_GB".
  std::string base = locale.substr(0, locale.find_first_of(".@"));
  size_t sep = base.find_first_of("_-");
  language = base.substr(0, sep);
  country = sep == std::string::npos ? std::string() : base.substr(sep + 1);
}

}  // namespace

uint32_t LocaleIdFromName(const std::string& locale) {
  std::string language, country;
  SplitLocale(locale, language, country);
  if (language.empty()) return kDefaultLocale;
  // With no country this is "ll_", which no entry matches, so the second pass decides.
  std::string full = language + "_" + country;
  for (const auto& e : kLocales)
    if (e.name == full) return e.id;
  // Two passes keep an exact entry ahead of its language wherever it sits in the table: "pt_AO" is
  // not listed and falls back to "pt", giving 1046.
  for (const auto& e : kLocales)
    if (e.name == language) return e.id;
  return kDefaultLocale;
}

uint32_t UserLocaleId() { return LocaleIdFromName(UserLocaleName()); }

std::string UserCountryCode() {
  std::string language, country;
  SplitLocale(UserLocaleName(), language, country);
  // The country is returned as written in the variable, with no case change, and empty when the
  // locale has none.
  return country;
}

}  // namespace vlm::platform
