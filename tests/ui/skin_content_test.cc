// What the delivered skin package must hold: complete language tables, images for every
// image a layout or class names, and texts the launcher's fonts can draw.

#include <gtest/gtest.h>

#include <QFont>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRawFont>
#include <QStringList>

#include <set>
#include <sstream>

#include "kit/global_manager.h"
#include "kit/image_desc.h"
#include "kit/xml_node.h"

namespace vlm::ui {
namespace {

// Eighteen codes; English is in the list too, so it is compared with itself and still has to pass
// the placeholder and font checks.
const std::vector<std::string> kCodes = {"en", "zh_CN", "ja", "ko", "zh_TW", "vi", "fr", "id", "it",
                                         "es", "tr",    "th", "pt_BR", "ar", "ru", "de", "pl", "ms"};

// A failed read marks the test failed but does not stop it; the caller then gets empty text.
std::string Read(const std::string& path) {
  std::string text;
  EXPECT_TRUE(kit::GlobalManager::Instance().ReadFile(path, text)) << path;
  return text;
}

// Keys and values in file order, as the kit's reader would see them.
std::vector<std::pair<std::string, std::string>> Entries(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Only lines beginning with STRING_ are entries; comments, section headers and blank lines are
    // skipped.
    if (line.rfind("STRING_", 0) != 0) continue;
    auto eq = line.find(" = ");
    if (eq == std::string::npos) eq = line.find('=');
    // The key ends at the first space or '=', so "STRING_OK = Fine" and "STRING_OK=Fine" both give
    // "STRING_OK".
    std::string key = line.substr(0, line.find_first_of(" =", 0));
    // The value is everything after the first '=' with leading spaces removed: "STRING_OK = Fine"
    // gives "Fine"; trailing text is kept as is.
    std::string value = line.substr(line.find('=') + 1);
    value.erase(0, value.find_first_not_of(' '));
    out.emplace_back(key, value);
  }
  return out;
}

TEST(SkinContent, EveryLanguageHasTheSameKeysInTheSameOrder) {
  auto& gm = kit::GlobalManager::Instance();
  // English is the reference: every other table is compared with it key by key and position by
  // position.
  auto english = Entries(Read(gm.ResourcePath("lang/en.ini")));
  // The delivered 111, the install dialog's long-path notice, the nine texts of a
  // paused download, the running game and a repair, and the eight of the failure box.
  ASSERT_EQ(english.size(), 129u);
  for (const auto& code : kCodes) {
    auto entries = Entries(Read(gm.ResourcePath("lang/" + code + ".ini")));
    // ASSERT stops at the first table of the wrong size, because the index loops below assume both
    // lists have the same length.
    ASSERT_EQ(entries.size(), english.size()) << code;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].first, english[i].first) << code;
      EXPECT_FALSE(entries[i].second.empty()) << code << " " << entries[i].first;
      // Keys beginning STRING_LANG_ must hold exactly the English value in every table.
      if (entries[i].first.rfind("STRING_LANG_", 0) == 0) EXPECT_EQ(entries[i].second, english[i].second) << code;
    }
    // Values that are formats keep their placeholders.
    for (size_t i = 0; i < entries.size(); ++i) {
      for (const char* ph : {"%ls", "%s", "{p1}", "{p2}"}) {
        bool inEnglish = english[i].second.find(ph) != std::string::npos;
        // "%ls" contains "%s", so when English has "%ls" the "%s" check is skipped; otherwise
        // "%ls" would be counted a second time as "%s".
        if (std::string(ph) == "%s" && english[i].second.find("%ls") != std::string::npos) continue;
        EXPECT_EQ(entries[i].second.find(ph) != std::string::npos, inEnglish) << code << " " << entries[i].first << " " << ph;
      }
    }
  }
  std::string zh = Read(gm.ResourcePath("lang/zh_CN.ini"));
  // The Simplified Chinese table must begin with a UTF-8 byte order mark followed directly by a
  // ';' comment line.
  EXPECT_EQ(zh.substr(0, 4), "\xEF\xBB\xBF;");
}

TEST(SkinContent, TheLaunchersFontsDrawEveryText) {
  auto& gm = kit::GlobalManager::Instance();
  std::vector<QRawFont> fonts;
  // Each family is resolved through Qt's font matching at 16 pixels; a character passes if any one
  // of the three has a glyph for it.
  for (const char* family : {"Noto Sans CJK JP", "DejaVu Sans", "Loma"}) {
    QFont f(family);
    f.setPixelSize(16);
    fonts.push_back(QRawFont::fromFont(f));
  }
  for (const auto& code : kCodes) {
    for (const auto& [key, value] : Entries(Read(gm.ResourcePath("lang/" + code + ".ini")))) {
      for (char32_t c : QString::fromStdString(value).toUcs4()) {
        // Control characters below 0x20 need no glyph and are skipped.
        if (c < 0x20) continue;
        bool drawn = false;
        for (const auto& f : fonts) drawn = drawn || f.supportsCharacter(c);
        EXPECT_TRUE(drawn) << code << " " << key << " U+" << std::hex << static_cast<uint32_t>(c);
      }
    }
  }
}

// Walks the whole element tree and collects, as theme paths, every image file that is named but
// absent; layout-relative file names are resolved under the given folder.
void CheckImages(const kit::XmlNode& node, const std::string& folder, std::set<std::string>& missing) {
  auto& gm = kit::GlobalManager::Instance();
  for (const auto& [name, value] : node.attributes) {
    // The size check has to come first: for a name shorter than five characters, size() - 5 wraps
    // around and compare would throw.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, "image") != 0 || value.empty()) continue;
    kit::ImageDesc desc = kit::ImageDesc::Parse(value);
    std::string path = gm.ThemePath(folder + desc.file);
    if (!gm.FileExists(path)) missing.insert(path);
  }
  for (const auto& child : node.children) CheckImages(*child, folder, missing);
}

TEST(SkinContent, EveryImageALayoutOrClassNamesExists) {
  auto& gm = kit::GlobalManager::Instance();
  std::set<std::string> missing;
  for (const char* layout : {"main/skin.xml", "msgbox/skin.xml", "optionsbox/skin.xml"}) {
    auto doc = kit::ParseXml(Read(gm.ThemePath(layout)));
    ASSERT_NE(doc, nullptr) << layout;
    // The folder is the layout's first path segment with its slash, so "main/skin.xml" gives
    // "main/".
    std::string folder = std::string(layout).substr(0, std::string(layout).find('/') + 1);
    CheckImages(*doc, folder, missing);
  }
  // Class images are written relative to a layout folder one level below the theme.
  auto global = kit::ParseXml(Read(gm.ThemePath("global.xml")));
  ASSERT_NE(global, nullptr);
  for (const auto& node : global->children) {
    if (node->name != "Class") continue;
    kit::XmlNode cls;
    // A Class keeps its attributes as a list in its "value" attribute; parsing that list into a
    // fresh node lets CheckImages scan it like a layout element.
    cls.attributes = kit::ParseAttributeList(node->AttributeOr("value"));
    CheckImages(cls, "main/", missing);
  }
  // The link icons of the display configurations.
  for (const char* file : {"common_config.json", "common_config_CHANNEL_JP.json", "common_config_CHANNEL_CN.json",
                           "common_config_CHANNEL_KR.json", "common_config_CHANNEL_TW.json", "common_config_CHANNEL_VN.json"}) {
    std::string text = Read(gm.ThemePath(file));
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    ASSERT_TRUE(doc.isObject()) << file;
    // Splitting the raw text at double quotes turns every quoted JSON string into a piece; pieces
    // beginning "menu/" are taken as image paths, wherever they sit in the document.
    for (const QString& image : text.empty() ? QStringList() : QString::fromStdString(text).split('"')) {
      if (image.startsWith("menu/") && !gm.FileExists(gm.ThemePath(image.toStdString())))
        missing.insert(image.toStdString());
    }
  }
  // The lambda joins the missing paths into one failure message, so a single run lists all of
  // them.
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all;
    for (const auto& m : missing) all += m + " ";
    return all;
  }();
}

TEST(SkinContent, TheJapaneseConfigurationTitlesEveryLanguage) {
  auto& gm = kit::GlobalManager::Instance();
  QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(Read(gm.ThemePath("common_config_CHANNEL_JP.json")))).object();
  QJsonObject titles = root.value("Titles").toObject();
  for (const auto& code : kCodes) {
    QJsonObject t = titles.value(QString::fromStdString(code)).toObject();
    // Every language's main title has to contain a line break, and its subtitle has to be empty.
    EXPECT_TRUE(t.value("title_main").toString().contains('\n')) << code;
    EXPECT_EQ(t.value("title_sub").toString(), "") << code;
  }
}

}  // namespace
}  // namespace vlm::ui
