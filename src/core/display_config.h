#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/launcher_context.h"
#include "core/string_table.h"

namespace vlm::core {

// Names inside the skin package's theme folder: the channel's own file wins.
inline constexpr const char* kChannelDisplayConfigFile = "common_config_CHANNEL_JP.json";
inline constexpr const char* kDisplayConfigFile = "common_config.json";

// Applies a display configuration text: "OverwriteStrings" go into `strings` (may be
// null), titles, links and the link bar are rebuilt for `languageCode` (falling back to
// "en", then to the section itself). On a parse error nothing is touched.
[[nodiscard]] bool ParseDisplayConfig(const std::string& text, const std::string& languageCode,
                                      StringTable* strings,
                                      std::map<std::string, std::string>& titles,
                                      std::map<std::string, std::string>& links,
                                      std::vector<MenuLink>& menuLinks);

}  // namespace vlm::core
