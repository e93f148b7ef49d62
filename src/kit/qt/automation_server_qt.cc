#include "kit/automation_server.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>

#include <cstdlib>

#include "kit/box.h"
#include "kit/combo.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/list_box.h"
#include "kit/progress.h"
#include "kit/rich_edit.h"
#include "kit/window.h"

namespace vlm::kit {
namespace {

std::unique_ptr<QLocalServer> g_server;

QJsonArray RectOf(const Rect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonObject Error(const QString& what) { return QJsonObject{{"ok", false}, {"error", what}}; }

// Kit windows the registry leaves out (a combo's drop-down), after the registered ones.
std::vector<Window*> AllWindows() {
  std::vector<Window*> all = GlobalManager::Instance().windows();
  for (Window* w : Window::AllWindows()) {
    if (w->IsVisible() && !w->closing() && std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
  }
  return all;
}

// A window by class name (the newest of that class), "newest", or its number in the list.
Window* FindWindow(const QJsonValue& which) {
  auto windows = AllWindows();
  auto& registered = GlobalManager::Instance().windows();
  if (windows.empty()) return nullptr;
  if (which.isDouble()) {
    int i = which.toInt();
    return i >= 0 && i < static_cast<int>(windows.size()) ? windows[static_cast<size_t>(i)] : nullptr;
  }
  QString name = which.toString();
  if (name.isEmpty() || name == "newest") return registered.empty() ? nullptr : registered.back();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (QString::fromStdString((*it)->className()) == name && !(*it)->closing()) return *it;
  return nullptr;
}

QJsonObject Describe(Control* c) {
  QJsonObject d{{"name", QString::fromStdString(c->name())},
                {"kind", QString::fromStdString(c->GetType())},
                {"text", QString::fromStdString(c->GetText())},
                {"visible", c->IsVisibleInTree()},
                {"enabled", c->IsEnabledInTree()},
                {"selected", c->IsSelected()},
                {"focused", c->focused()},
                {"hot", c->hot()},
                {"rect", RectOf(c->rect())}};
  if (auto* label = dynamic_cast<Label*>(c)) {
    if (!label->textId().empty()) d["textid"] = QString::fromStdString(label->textId());
    std::string color = label->stateTextColor(ControlState::kNormal);
    if (!color.empty()) d["textcolor"] = QString::fromStdString(color);
  }
  if (auto* progress = dynamic_cast<Progress*>(c)) {
    d["value"] = progress->value();
    d["min"] = progress->minValue();
    d["max"] = progress->maxValue();
  }
  if (auto* list = dynamic_cast<ListBox*>(c)) {
    d["scroll"] = list->scrollOffset();
    d["scrollrange"] = list->scrollRange();
    d["selection"] = list->currentSelection();
    d["count"] = static_cast<int>(list->count());
  }
  if (auto* combo = dynamic_cast<Combo*>(c)) {
    d["selection"] = combo->currentSelection();
    d["count"] = static_cast<int>(combo->itemCount());
    d["dropped"] = combo->dropped();
  }
  return d;
}

QFileDialog* OpenFolderPicker() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "FolderDialog" && w->isVisible()) return static_cast<QFileDialog*>(w);
  return nullptr;
}

// Chooses item `index` the way a person would: in the open drop-down when there is one,
// else on the list itself; a closed combo takes the choice directly.
bool SelectItem(Window* w, Control* c, int index) {
  if (auto* combo = dynamic_cast<Combo*>(c)) {
    if (index < 0 || index >= static_cast<int>(combo->itemCount())) return false;
    if (ListBox* list = combo->dropList()) {
      Window* drop = combo->dropWindow();
      drop->EnsureLayout();
      list->EnsureVisible(static_cast<size_t>(index));
      return drop->ClickControl(list->GetItemAt(static_cast<size_t>(index)));
    }
    if (!c->IsVisibleInTree() || !c->IsEnabledInTree() || !w->IsEnabled()) return false;
    return combo->SelectItem(index);
  }
  if (auto* list = dynamic_cast<ListBox*>(c)) {
    if (index < 0 || index >= static_cast<int>(list->count())) return false;
    list->EnsureVisible(static_cast<size_t>(index));
    return w->ClickControl(list->GetItemAt(static_cast<size_t>(index)));
  }
  return false;
}

// ---- Commands ----------------------------------------------------------------------------
// Each command is one handler; the table says what it needs found first: nothing, the
// window named by "window", or that window's control named by "name".

QJsonObject Ok() { return QJsonObject{{"ok", true}}; }

struct Target {
  const QJsonObject& req;
  Window* window = nullptr;
  Control* control = nullptr;
};

QJsonObject ListWindows(const Target&) {
  QJsonArray list;
  int i = 0;
  for (Window* w : AllWindows()) {
    list.append(QJsonObject{{"index", i++},
                            {"class", QString::fromStdString(w->className())},
                            {"title", QString::fromStdString(w->title())},
                            {"visible", w->IsVisible()},
                            {"enabled", w->IsEnabled()},
                            {"active", w->IsActive()},
                            {"rect", RectOf(w->Geometry())},
                            {"frame", RectOf(w->FrameGeometry())}});
  }
  return QJsonObject{{"ok", true}, {"windows", list}};
}

// Answers the open folder picker: a path picks it, "cancel" closes it.
QJsonObject AnswerFolderPicker(const Target& t) {
  QFileDialog* picker = OpenFolderPicker();
  if (!picker) return Error("no folder picker is open");
  if (t.req.value("cancel").toBool()) {
    picker->reject();
    return Ok();
  }
  QString path = t.req.value("path").toString();
  if (path.isEmpty()) return Error("no path");
  // The choice as the picker reports it, without its own resolving of the text field
  // against whatever folder it happens to show.
  emit picker->fileSelected(path);
  static_cast<QDialog*>(picker)->done(QDialog::Accepted);
  return Ok();
}

QJsonObject ListControls(const Target& t) {
  QJsonArray list;
  t.window->ForEachControl([&](Control* c) {
    if (!c->name().empty() || t.req.value("all").toBool()) list.append(Describe(c));
  });
  return QJsonObject{{"ok", true}, {"class", QString::fromStdString(t.window->className())}, {"controls", list}};
}

QJsonObject Screenshot(const Target& t) {
  QString path = t.req.value("path").toString();
  if (path.isEmpty()) return Error("no path");
  if (!codec::SavePng(t.window->RenderToImage(), path.toStdString())) return Error("cannot write the picture");
  return QJsonObject{{"ok", true}, {"path", path}};
}

QJsonObject SendWindowMessage(const Target& t) {
  auto answer = t.window->SendMessage(static_cast<uint32_t>(t.req.value("msg").toInt()),
                                      static_cast<uint64_t>(t.req.value("wparam").toDouble()),
                                      static_cast<int64_t>(t.req.value("lparam").toDouble()));
  return QJsonObject{{"ok", true}, {"result", static_cast<double>(answer)}};
}

QJsonObject PressKey(const Target& t) {
  KeyEvent key;
  key.key = KeyFromName(t.req.value("key").toString().toStdString());
  key.text = t.req.value("text").toString().toStdString();
  if (key.key == Key::kOther && key.text.empty()) return Error("unknown key");
  key.shift = t.req.value("shift").toBool();
  t.window->TypeKey(key);
  return Ok();
}

// For controls made at run time without a name (options of a box, link buttons).
QJsonObject ClickByText(const Target& t) {
  std::string text = t.req.value("text").toString().toStdString();
  Control* found = nullptr;
  t.window->ForEachControl([&](Control* c) {
    if (!found && c->GetText() == text && c->IsVisibleInTree()) found = c;
  });
  if (!found) return Error("no control with that text");
  if (!t.window->ClickControl(found)) return Error("control is hidden or disabled");
  return Ok();
}

// Where a person drags the window: its frame's top-left corner on the screen.
QJsonObject MoveWindow(const Target& t) {
  t.window->MoveFrameTo(Point(t.req.value("x").toInt(), t.req.value("y").toInt()));
  return QJsonObject{{"ok", true}, {"frame", RectOf(t.window->FrameGeometry())}};
}

QJsonObject LeaveWindow(const Target& t) {
  t.window->HoverControl(nullptr);
  return Ok();
}

// The system's close request (close box, Alt+F4).
QJsonObject CloseWindow(const Target& t) {
  t.window->SystemClose();
  return Ok();
}

QJsonObject Hover(const Target& t) {
  if (!t.control->IsVisibleInTree()) return Error("control is hidden");
  t.window->HoverControl(t.control);
  return Ok();
}

QJsonObject Wheel(const Target& t) {
  t.window->WheelOver(t.control, t.req.value("delta").toInt(-120));
  auto* list = dynamic_cast<ListBox*>(t.control);
  return QJsonObject{{"ok", true}, {"offset", list ? list->scrollOffset() : 0}};
}

QJsonObject Select(const Target& t) {
  int index = t.req.value("index").toInt(-1);
  if (t.req.contains("text")) {
    std::string text = t.req.value("text").toString().toStdString();
    index = -1;
    if (auto* combo = dynamic_cast<Combo*>(t.control)) {
      for (size_t i = 0; i < combo->itemCount() && index < 0; ++i)
        if (combo->ItemText(i) == text) index = static_cast<int>(i);
    }
  }
  if (!SelectItem(t.window, t.control, index)) return Error("cannot select that item");
  return Ok();
}

QJsonObject Click(const Target& t) {
  if (!t.window->ClickControl(t.control)) return Error("control is hidden or disabled");
  return Ok();
}

QJsonObject SetText(const Target& t) {
  std::string text = t.req.value("text").toString().toStdString();
  if (auto* edit = dynamic_cast<RichEdit*>(t.control)) {
    edit->SetText(text);
    edit->FireEvent(EventType::kTextChange);
  } else if (auto* label = dynamic_cast<Label*>(t.control)) {
    label->SetText(text);
  } else {
    return Error("control has no text");
  }
  return Ok();
}

QJsonObject ListItems(const Target& t) {
  auto* combo = dynamic_cast<Combo*>(t.control);
  if (!combo) return Error("control has no items");
  QJsonArray items;
  for (size_t i = 0; i < combo->itemCount(); ++i)
    items.append(QJsonObject{{"text", QString::fromStdString(combo->ItemText(i))},
                             {"data", QString::fromStdString(combo->ItemData(i))}});
  return QJsonObject{{"ok", true}, {"items", items}, {"selected", combo->currentSelection()}};
}

QJsonObject DescribeControl(const Target& t) {
  return QJsonObject{{"ok", true}, {"control", Describe(t.control)}};
}

enum class Needs { kNothing, kWindow, kControl };
struct Command {
  const char* name;
  Needs needs;
  QJsonObject (*run)(const Target&);
};
constexpr Command kCommands[] = {
    {"windows", Needs::kNothing, ListWindows},    {"folder", Needs::kNothing, AnswerFolderPicker},
    {"controls", Needs::kWindow, ListControls},   {"screenshot", Needs::kWindow, Screenshot},
    {"message", Needs::kWindow, SendWindowMessage}, {"key", Needs::kWindow, PressKey},
    {"clicktext", Needs::kWindow, ClickByText},   {"move", Needs::kWindow, MoveWindow},
    {"leave", Needs::kWindow, LeaveWindow},       {"close", Needs::kWindow, CloseWindow},
    {"hover", Needs::kControl, Hover},            {"wheel", Needs::kControl, Wheel},
    {"select", Needs::kControl, Select},          {"click", Needs::kControl, Click},
    {"settext", Needs::kControl, SetText},        {"items", Needs::kControl, ListItems},
    {"control", Needs::kControl, DescribeControl},
};

// The control "name" names; "scope" names the page to look in when pages repeat names.
Control* FindNamedControl(Window* w, const QJsonObject& req) {
  std::string name = req.value("name").toString().toStdString();
  std::string scope = req.value("scope").toString().toStdString();
  Control* c = scope.empty() ? w->FindControl(name) : w->FindControlIn(scope, name);
  // Pages of tab boxes reuse names: the control on screen wins over a hidden namesake.
  if (c && scope.empty() && !c->IsVisibleInTree()) {
    w->ForEachControl([&](Control* other) {
      if (other->name() == name && other->IsVisibleInTree() && !c->IsVisibleInTree()) c = other;
    });
  }
  return c;
}

QJsonObject Dispatch(const QJsonObject& req) {
  const QString cmd = req.value("cmd").toString();
  const Command* command = nullptr;
  for (const Command& candidate : kCommands)
    if (cmd == candidate.name) command = &candidate;
  // An unknown command is looked up like a control command, so its errors read the same.
  const Needs needs = command ? command->needs : Needs::kControl;
  Target target{req};
  if (needs != Needs::kNothing) {
    target.window = FindWindow(req.value("window"));
    if (!target.window) return Error("no such window");
    target.window->EnsureLayout();
  }
  if (needs == Needs::kControl) {
    target.control = FindNamedControl(target.window, req);
    if (!target.control) return Error("no such control");
  }
  if (!command) return Error("unknown command");
  return command->run(target);
}

}  // namespace

std::string AutomationServer::Handle(const std::string& request) {
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request), &error);
  QJsonObject answer = doc.isObject() ? Dispatch(doc.object()) : Error("not a JSON object");
  return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

void AutomationServer::StartFromEnvironment() {
  const char* path = std::getenv(kEnvironmentVariable);
  if (path && *path) Start(path);
}

bool AutomationServer::Start(const std::string& path) {
  Stop();
  QLocalServer::removeServer(QString::fromStdString(path));
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(QString::fromStdString(path))) return false;
  // Only the user who started the launcher may drive it.
  ::chmod(path.c_str(), 0600);
  QLocalServer* raw = server.get();
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw]() {
    while (QLocalSocket* socket = raw->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket]() {
        while (socket->canReadLine()) {
          QByteArray line = socket->readLine().trimmed();
          if (line.isEmpty()) continue;
          std::string answer = Handle(line.toStdString()) + "\n";
          socket->write(answer.data(), static_cast<qint64>(answer.size()));
          socket->flush();
        }
      });
    }
  });
  g_server = std::move(server);
  return true;
}

void AutomationServer::Stop() {
  if (!g_server) return;
  QString name = g_server->fullServerName();
  g_server->close();
  g_server.reset();
  QLocalServer::removeServer(name);
}

}  // namespace vlm::kit
