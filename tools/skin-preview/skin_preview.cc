// Renders a layout of the skin package to a PNG, off screen, in any language, with
// sample texts in the named controls: for reviewing the skin without the launcher.
//
//   vlm-skin-preview --layout main/skin.xml --language ja --out main_ja.png
//   vlm-skin-preview --layout msgbox/skin.xml --over main/skin.xml --language th --out box.png

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "embedded_skin.h"
#include "kit/box.h"
#include "kit/button.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/qt/qt_convert.h"
#include "kit/window_impl_base.h"

namespace {

using vlm::kit::GlobalManager;

// It splits the layout path at the last "/": "msgbox/skin.xml" gives folder "msgbox" and file
// "skin.xml", and a bare "skin.xml" gives an empty folder. It only tells the base class where the
// skin is and which class name to use.
class PreviewWindow : public vlm::kit::WindowImplBase {
 public:
  explicit PreviewWindow(const std::string& layout) {
    auto slash = layout.rfind('/');
    folder_ = slash == std::string::npos ? "" : layout.substr(0, slash);
    file_ = slash == std::string::npos ? layout : layout.substr(slash + 1);
  }
  std::string GetSkinFolder() override { return folder_; }
  std::string GetSkinFile() override { return file_; }
  std::string GetWindowClassName() const override { return "Preview"; }

 private:
  std::string folder_, file_;
};

struct Options {
  std::string package;
  std::string layout = "main/skin.xml";
  std::string over;
  std::string language = "en";
  std::string imageLanguage = "ja";
  std::string platform = "JP";
  std::string out = "preview.png";
  std::string fonts;
  // Applied in build after the samples, so a --text or --literal for a sample control replaces the
  // sample.
  std::vector<std::pair<std::string, std::string>> keys;      // name=STRING_KEY
  std::vector<std::pair<std::string, std::string>> literals;  // name=text
  bool samples = true;
  bool requireImages = false;
  // Read with atoi, so a non-numeric value gives 0, which is passed on unchecked.
  int scale = 100;
};

void Usage(std::FILE* out = stderr) {
  std::fprintf(out,
               "usage: vlm-skin-preview [--package resources.zip|folder] [--layout main/skin.xml]\n"
               "         [--over main/skin.xml] [--language en] [--image-language ja] [--platform JP]\n"
               "         [--text name=STRING_KEY]... [--literal name=text]... [--no-samples]\n"
               "         [--fonts dir] [--scale 100|150|200] [--require-images] [--out preview.png]\n");
}

// It splits at the first "=", so "detail=a=b" gives name "detail" and text "a=b". Without "=" it
// returns false and main prints the usage.
bool SplitPair(const std::string& s, std::pair<std::string, std::string>& out) {
  auto eq = s.find('=');
  if (eq == std::string::npos) return false;
  out = {s.substr(0, eq), s.substr(eq + 1)};
  return true;
}

// The JP channel file is tried whatever --platform says, then the generic file. With neither, or
// with unparsable JSON, the result is an empty object.
QJsonObject DisplayConfig() {
  auto& gm = GlobalManager::Instance();
  std::string text;
  if (!gm.ReadFile(gm.ThemePath("common_config_CHANNEL_JP.json"), text) &&
      !gm.ReadFile(gm.ThemePath("common_config.json"), text))
    return {};
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Example: with {"ja": [...], "en": [...]} and language "th", the "en" value comes back. A section
// with neither key is returned whole, so a section not split by language is used as it is.
QJsonValue ForLanguage(const QJsonObject& section, const std::string& code) {
  QString c = QString::fromStdString(code);
  if (section.contains(c)) return section.value(c);
  if (section.contains("en")) return section.value("en");
  return section;
}

// The display configuration's effects on the main window, as the launcher applies them.
void ApplyDisplayConfig(vlm::kit::Window* w, const std::string& language) {
  QJsonObject config = DisplayConfig();
  auto& gm = GlobalManager::Instance();
  // String overrides are set before the titles below read any text. Entries without string "key"
  // and "value" are skipped.
  for (const auto& v : config.value("OverwriteStrings").toArray()) {
    QJsonObject o = v.toObject();
    if (o.value("key").isString() && o.value("value").isString())
      gm.strings().Set(o.value("key").toString().toStdString(), o.value("value").toString().toStdString());
  }
  // With no "Titles" the object is empty, so existing title labels are set to empty text.
  QJsonObject titles = ForLanguage(config.value("Titles").toObject(), language).toObject();
  if (auto* l = w->FindControlAs<vlm::kit::Label>("text_title_main"))
    l->SetText(titles.value("title_main").toString().toStdString());
  if (auto* l = w->FindControlAs<vlm::kit::Label>("text_title_sub"))
    l->SetText(titles.value("title_sub").toString().toStdString());
  // Without a "jump_links" box, no forum or FAQ buttons are added.
  auto* bar = w->FindControlAs<vlm::kit::Box>("jump_links");
  if (!bar) return;
  auto addLink = [&](const QJsonObject& o) {
    auto button = std::make_unique<vlm::kit::Button>();
    button->SetResourceDir("");
    button->SetWidthSpec(vlm::kit::SizeSpec::Auto());
    button->SetHeightSpec(vlm::kit::SizeSpec::Auto());
    button->SetBkImage(o.value("NormalImage").toString().toStdString());
    button->SetStateImage(vlm::kit::ControlState::kHot, o.value("HotImage").toString().toStdString());
    bar->Add(std::move(button));
  };
  // The forum links for the language come first, then the one FAQ link.
  for (const auto& v : ForLanguage(config.value("Forum").toObject(), language).toArray()) addLink(v.toObject());
  if (config.contains("FAQ")) addLink(config.value("FAQ").toObject());
}

// Only four layout paths get samples, compared as exact strings, so "./main/skin.xml" gets none.
// "key" sets a string id that is shown in the chosen language, and "literal" sets fixed text.
void ApplySamples(vlm::kit::Window* w, const std::string& layout) {
  auto key = [&](const char* name, const char* id) {
    if (auto* l = w->FindControlAs<vlm::kit::Label>(name)) l->SetTextId(id);
  };
  auto literal = [&](const char* name, const char* text) {
    if (auto* l = w->FindControlAs<vlm::kit::Label>(name)) l->SetText(text);
  };
  if (layout == "main/skin.xml") {
    literal("text_version", "1.4.2");
    key("btn_game", "STRING_GET_GAME");
  } else if (layout == "msgbox/skin.xml") {
    key("title", "STRING_NOTICE");
    key("content", "STRING_CLOSE_CONFIRM_FOR_DOWNLOAD");
    literal("detail", "");
    key("btn_yes", "STRING_CONFIRM");
    key("btn_no", "STRING_CANCEL");
  } else if (layout == "setup/skin.xml") {
    literal("text_set_path", "/home/player/Games/Velmora Game");
    literal("lable_need_space", "Required disk space:  4.00G");
    literal("lable_free_space", "Available disk space: 37.51G");
  } else if (layout == "predlc/skin.xml") {
    literal("text_size_value", " 2.37G");
    literal("text_space_value", "37.51G");
  }
}

// Every image a control of the window names, by package path, that the package lacks.
std::vector<std::string> MissingImages(vlm::kit::Window* w) {
  std::vector<std::string> missing;
  auto check = [&](vlm::kit::Control* c, const vlm::kit::ImageDesc& desc) {
    // A file named by several states or controls is reported once for each.
    if (!desc.empty() && !c->LoadImage(desc)) missing.push_back(c->ImagePackagePath(desc.file, false));
  };
  w->ForEachControl([&](vlm::kit::Control* c) {
    check(c, c->bkImage());
    for (auto s : {vlm::kit::ControlState::kNormal, vlm::kit::ControlState::kHot, vlm::kit::ControlState::kPushed,
                   vlm::kit::ControlState::kDisabled})
      check(c, c->stateImage(s));
    check(c, c->focusedImage());
  });
  return missing;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option missing its value prints the usage and exits with 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    std::pair<std::string, std::string> kv;
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      std::printf("\nRenders a layout of the skin to a PNG without a display.\n\nexample:\n"
                  "  vlm-skin-preview --layout main/skin.xml --language ja --out main.png\n");
      return 0;
    }
    if (a == "--package") o.package = next();
    else if (a == "--layout") o.layout = next();
    else if (a == "--over") o.over = next();
    else if (a == "--language") o.language = next();
    else if (a == "--image-language") o.imageLanguage = next();
    else if (a == "--platform") o.platform = next();
    else if (a == "--out") o.out = next();
    else if (a == "--fonts") o.fonts = next();
    else if (a == "--no-samples") o.samples = false;
    else if (a == "--require-images") o.requireImages = true;
    else if (a == "--scale") o.scale = std::atoi(next().c_str());
    else if (a == "--text" && SplitPair(next(), kv)) o.keys.push_back(kv);
    else if (a == "--literal" && SplitPair(next(), kv)) o.literals.push_back(kv);
    else {
      Usage();
      return 2;
    }
  }
  // It must be set before QApplication is built. A value already in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // The fonts the build copied beside the tools, unless told otherwise.
  QString fontDir = o.fonts.empty() ? QCoreApplication::applicationDirPath() + "/../fonts" : QString::fromStdString(o.fonts);
  // A missing font folder gives no entries and no error.
  for (const QFileInfo& f : QDir(fontDir).entryInfoList({"*.ttf", "*.ttc", "*.otf"}, QDir::Files))
    GlobalManager::AddFontFile(f.absoluteFilePath().toStdString());

  auto& gm = GlobalManager::Instance();
  std::unique_ptr<vlm::kit::SkinPackage> package;
  // Without --package the package built into the tool is used; a folder path is opened as a folder
  // and anything else as a zip file.
  if (o.package.empty()) package = vlm::kit::SkinPackage::OpenZipMemory(vlm::EmbeddedSkinPackage());
  else if (QFileInfo(QString::fromStdString(o.package)).isDir()) package = vlm::kit::SkinPackage::OpenFolder(o.package);
  else package = vlm::kit::SkinPackage::OpenZipFile(o.package);
  if (!package) {
    std::fprintf(stderr, "cannot open the skin package %s\n", o.package.c_str());
    return 1;
  }
  gm.SetPackage(std::move(package));
  gm.SetPlatformTag(o.platform);
  gm.SetDisplayScale(o.scale);
  gm.SetImageLanguage(o.imageLanguage);
  // Startup failing is reported as a missing global.xml.
  if (!gm.Startup("resources\\", "themes\\default", o.language)) {
    std::fprintf(stderr, "the package has no global.xml\n");
    return 1;
  }

  // Windows are never deleted and live until the process exits. Text is applied in order: display
  // config, samples, --text, then --literal, so the last one wins. Missing images only warn unless
  // --require-images, which exits with 3.
  auto build = [&](const std::string& layout, vlm::kit::Window* owner) -> PreviewWindow* {
    auto* w = new PreviewWindow(layout);
    if (!w->CreateWindow(owner)) {
      std::fprintf(stderr, "cannot build %s: %s\n", layout.c_str(), w->buildError().c_str());
      std::exit(1);
    }
    ApplyDisplayConfig(w, o.language);
    if (o.samples) ApplySamples(w, layout);
    for (const auto& [name, id] : o.keys)
      if (auto* l = w->FindControlAs<vlm::kit::Label>(name)) l->SetTextId(id);
    for (const auto& [name, text] : o.literals)
      if (auto* l = w->FindControlAs<vlm::kit::Label>(name)) l->SetText(text);
    int missing = 0;
    for (const std::string& path : MissingImages(w)) {
      std::fprintf(stderr, "missing image: %s\n", path.c_str());
      ++missing;
    }
    if (missing && o.requireImages) std::exit(3);
    return w;
  };

  // Kit pictures to Qt images that own their pixels (the kit's go with their windows).
  auto toQt = [](const vlm::kit::Image& picture) {
    QImage copy = vlm::kit::qt::ToQImage(picture).copy();
    copy.setDevicePixelRatio(picture.devicePixelRatio());
    return copy;
  };
  QImage result;
  if (!o.over.empty()) {
    // The --over layout is built first as the owner, at the origin, and the chosen layout is built
    // on top of it.
    PreviewWindow* owner = build(o.over, nullptr);
    owner->Move(vlm::kit::Point(0, 0));
    PreviewWindow* top = build(o.layout, owner);
    result = toQt(owner->RenderToImage());
    QImage layer = toQt(top->RenderToImage());
    QPainter p(&result);
    vlm::kit::Point at = top->Geometry().topLeft() - owner->Geometry().topLeft();
    // When sizes differ, the layer is centred: owner 800x600 and top 400x200 give (200, 200).
    // Equal sizes use the difference of the two windows' positions.
    if (!(top->Geometry().size() == owner->Geometry().size()))
      at = vlm::kit::Point((owner->width() - top->width()) / 2, (owner->height() - top->height()) / 2);
    // The painter goes out of scope at the end of this block, so drawing is finished before result
    // is saved.
    p.drawImage(QPoint(at.x(), at.y()), layer);
  } else {
    result = toQt(build(o.layout, nullptr)->RenderToImage());
  }
  if (!result.save(QString::fromStdString(o.out), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
    return 1;
  }
  // Logical size: the same figure at every display scale.
  std::printf("%s: %dx%d\n", o.out.c_str(), qRound(result.width() / result.devicePixelRatio()),
              qRound(result.height() / result.devicePixelRatio()));
  return 0;
}
