/*
 * Applies the skin's display configuration to the launcher context. LoadDisplayConfig reads the
 * channel file, or else the common file, through readSkinFile. ParseDisplayConfig then picks,
 * section by section, the entry for the current language through ChooseLanguage and rebuilds
 * titles, links and the menu link bar, and overwrites entries of the string table.
 */
#include "core/display_config.h"

#include <json/json.h>

#include "util/file_util.h"

namespace vlm::core {

namespace {

// The entry of `section` for the language: its own, else English, else the section as a
// whole (a file may hold one value for every language).
const Json::Value& ChooseLanguage(const Json::Value& section, const std::string& languageCode) {
  // A string or array section holds one value for every language and is returned unchanged.
  if (!section.isObject()) return section;
  if (section.isMember(languageCode)) return section[languageCode];
  if (section.isMember("en")) return section["en"];
  return section;
}

// The member `key` of `object` when both are what they should be, else empty.
std::string StringMember(const Json::Value& object, const char* key) {
  if (!object.isObject()) return {};
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

bool ParseDisplayConfig(const std::string& text, const std::string& languageCode,
                        StringTable* strings, std::map<std::string, std::string>& titles,
                        std::map<std::string, std::string>& links,
                        std::vector<MenuLink>& menuLinks) {
  Json::Value parsed;
  if (!util::ParseJson(text, parsed) || !parsed.isObject()) return false;
  const Json::Value& root = parsed;  // const look-ups add no members
  // Once the text parses, these three outputs are rebuilt from scratch, so a section left out of
  // the new file removes its old entries; strings are only overwritten, never cleared.
  titles.clear();
  links.clear();
  menuLinks.clear();

  const Json::Value& overwrite = root["OverwriteStrings"];
  if (strings && overwrite.isArray()) {
    for (const Json::Value& pair : overwrite) {
      // Pairs whose key or value is not a string are skipped.
      if (!pair.isObject() || !pair["key"].isString() || !pair["value"].isString()) continue;
      strings->Set(pair["key"].asString(), pair["value"].asString());
    }
  }

  const Json::Value& chosenTitles = ChooseLanguage(root["Titles"], languageCode);
  for (const char* key : {"title_main", "title_sub"}) {
    if (chosenTitles.isObject() && chosenTitles[key].isString()) {
      titles[key] = chosenTitles[key].asString();
    }
  }

  for (const char* section : {"Privacy", "Service"}) {
    const Json::Value& chosen = ChooseLanguage(root[section], languageCode);
    if (chosen.isString()) links[section] = chosen.asString();
  }

  const Json::Value& forum = ChooseLanguage(root["Forum"], languageCode);
  if (forum.isArray()) {
    for (const Json::Value& item : forum) {
      const std::string name = StringMember(item, "name");
      // The link key is "Forum_" plus the name, e.g. "Forum_News"; an item without a name or
      // either image is dropped, but an empty url is still stored.
      MenuLink link{StringMember(item, "NormalImage"), StringMember(item, "HotImage"),
                    StringMember(item, "Tooltips"), "Forum_" + name};
      if (name.empty() || link.normalImage.empty() || link.hotImage.empty()) continue;
      links[link.linkKey] = StringMember(item, "url");
      menuLinks.push_back(std::move(link));
    }
  }

  const Json::Value& faq = root["FAQ"];
  if (faq.isObject()) {
    const Json::Value& chosen = ChooseLanguage(faq, languageCode);
    // The images come from the FAQ object itself and only the tooltip and url from the language
    // entry; with no matching language, those come from the object itself as well.
    MenuLink link{StringMember(faq, "NormalImage"), StringMember(faq, "HotImage"),
                  StringMember(chosen, "Tooltips"), "FAQ"};
    if (!link.normalImage.empty() && !link.hotImage.empty()) {
      links["FAQ"] = StringMember(chosen, "url");
      menuLinks.push_back(std::move(link));
    }
  }
  return true;
}

bool LauncherContext::LoadDisplayConfig() {
  if (!readSkinFile) return false;
  std::string text;
  // The channel file wins; the common file is read only when the channel file cannot be.
  if (!readSkinFile(kChannelDisplayConfigFile, text) && !readSkinFile(kDisplayConfigFile, text)) {
    return false;
  }
  return ParseDisplayConfig(text, languageCode, strings, titles, links, menuLinks);
}

}  // namespace vlm::core
