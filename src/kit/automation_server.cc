/*
 * Runs a local-socket server that reads newline-terminated JSON requests, answers each by its
 * "cmd" field against the live kit windows and controls, and writes back one compact JSON object
 * per request. Start replaces any earlier server and keeps the new one in g_server. Each
 * connection's readyRead feeds whole lines to Handle, which parses the line and calls Dispatch.
 * Dispatch handles the commands that need no window first, then resolves a window with FindWindow
 * and lays it out, then resolves a control by name and optional scope for the remaining commands.
 * Every reply carries "ok", and failures add an "error" text.
 */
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

// Start calls Stop before storing a new server here, so at most one socket listens at a time.
std::unique_ptr<QLocalServer> g_server;

// Order is x, y, width, height; a 200 by 100 rect at (10, 20) becomes [10, 20, 200, 100].
QJsonArray RectOf(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonObject Error(const QString& what) { return QJsonObject{{"ok", false}, {"error", what}}; }

// Kit windows the registry leaves out (a combo's drop-down), after the registered ones.
std::vector<Window*> AllWindows() {
  // Registered windows come first in registry order, so the "index" values from the "windows"
  // command are the numbers FindWindow accepts.
  std::vector<Window*> all = GlobalManager::Instance().windows();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* w = dynamic_cast<Window*>(top);
    // Extras must be visible and not closing, and the find keeps a registered window from
    // appearing twice.
    if (w && w->isVisible() && !w->closing() && std::find(all.begin(), all.end(), w) == all.end()) all.push_back(w);
  }
  return all;
}

// A window by class name (the newest of that class), "newest", or its number in the list.
Window* FindWindow(const QJsonValue& which) {
  auto windows = AllWindows();
  auto& registered = GlobalManager::Instance().windows();
  if (windows.empty()) return nullptr;
  // JSON numbers arrive as doubles; an index outside the list yields null rather than being
  // clamped.
  if (which.isDouble()) {
    int i = which.toInt();
    return i >= 0 && i < static_cast<int>(windows.size()) ? windows[static_cast<size_t>(i)] : nullptr;
  }
  QString name = which.toString();
  // Only the registry answers "newest", so an unregistered drop-down is never picked this way.
  if (name.isEmpty() || name == "newest") return registered.empty() ? nullptr : registered.back();
  // The reverse walk returns the last match in AllWindows order. Registered windows are not
  // filtered for closing, hence the check here.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (QString::fromStdString((*it)->className()) == name && !(*it)->closing()) return *it;
  return nullptr;
}

// The casts are independent checks, so a control gets the extra fields of every type it converts
// to.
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
    // Keys are added only when non-empty, so an absent "textid" or "textcolor" means none is set.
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

// The static_cast relies on every visible top-level widget named "FolderDialog" being a
// QFileDialog.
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
    // With the drop-down open, the drop window is laid out and the item scrolled into view before
    // the click, so the click lands on a real item rectangle.
    if (ListBox* list = combo->dropList()) {
      Window* drop = combo->dropWindow();
      drop->EnsureLayout();
      list->EnsureVisible(static_cast<size_t>(index));
      return drop->ClickControl(list->GetItemAt(static_cast<size_t>(index)));
    }
    // No click happens on this path, so the hidden and disabled checks that a click would apply
    // are made here.
    if (!c->IsVisibleInTree() || !c->IsEnabledInTree() || !w->isEnabled()) return false;
    return combo->SelectItem(index);
  }
  if (auto* list = dynamic_cast<ListBox*>(c)) {
    if (index < 0 || index >= static_cast<int>(list->count())) return false;
    list->EnsureVisible(static_cast<size_t>(index));
    return w->ClickControl(list->GetItemAt(static_cast<size_t>(index)));
  }
  return false;
}

// Exact, case-sensitive match against the table; an unknown name gives 0, which Dispatch still
// accepts when "text" is given.
int KeyCode(const QString& name) {
  static const std::pair<const char*, int> keys[] = {
      {"Escape", Qt::Key_Escape}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter},
      {"Tab", Qt::Key_Tab},       {"Backtab", Qt::Key_Backtab}, {"Space", Qt::Key_Space},
      {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete},
      {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right}, {"Home", Qt::Key_Home}, {"End", Qt::Key_End}};
  for (const auto& [n, k] : keys)
    if (name == n) return k;
  return 0;
}

// Order matters: "windows" and "folder" need no window, the next group needs a window only, and
// the rest need a control. A command name that is not handled anywhere therefore reports "no such
// control" unless "name" matches a control.
QJsonObject Dispatch(const QJsonObject& req) {
  const QString cmd = req.value("cmd").toString();
  if (cmd == "windows") {
    QJsonArray list;
    int i = 0;
    for (Window* w : AllWindows()) {
      list.append(QJsonObject{{"index", i++},
                              {"class", QString::fromStdString(w->className())},
                              {"title", w->windowTitle()},
                              {"visible", w->isVisible()},
                              {"enabled", w->isEnabled()},
                              {"active", w->isActiveWindow()},
                              {"rect", RectOf(w->geometry())},
                              {"frame", RectOf(w->FrameGeometry())}});
    }
    return QJsonObject{{"ok", true}, {"windows", list}};
  }
  if (cmd == "folder") {
    // Answers the open folder picker: a path picks it, "cancel" closes it.
    QFileDialog* picker = OpenFolderPicker();
    if (!picker) return Error("no folder picker is open");
    if (req.value("cancel").toBool()) {
      picker->reject();
      return QJsonObject{{"ok", true}};
    }
    QString path = req.value("path").toString();
    if (path.isEmpty()) return Error("no path");
    // The choice as the picker reports it, without its own resolving of the text field
    // against whatever folder it happens to show.
    emit picker->fileSelected(path);
    static_cast<QDialog*>(picker)->done(QDialog::Accepted);
    return QJsonObject{{"ok", true}};
  }
  Window* w = FindWindow(req.value("window"));
  if (!w) return Error("no such window");
  // Done before every window command so reported rects and clicked positions reflect the current
  // layout.
  w->EnsureLayout();
  if (cmd == "controls") {
    QJsonArray list;
    w->ForEachControl([&](Control* c) {
      // Unnamed controls are listed only when "all" is true.
      if (!c->name().empty() || req.value("all").toBool()) list.append(Describe(c));
    });
    return QJsonObject{{"ok", true}, {"class", QString::fromStdString(w->className())}, {"controls", list}};
  }
  if (cmd == "screenshot") {
    QString path = req.value("path").toString();
    if (path.isEmpty()) return Error("no path");
    // The image is always written as PNG, whatever extension the path has.
    if (!w->RenderToImage().save(path, "PNG")) return Error("cannot write the picture");
    return QJsonObject{{"ok", true}, {"path", path}};
  }
  if (cmd == "message") {
    // All three numbers pass through JSON doubles, so values beyond 2^53 lose precision, and the
    // result is sent back as a double as well.
    auto answer = w->SendMessage(static_cast<uint32_t>(req.value("msg").toInt()),
                                 static_cast<uint64_t>(req.value("wparam").toDouble()),
                                 static_cast<int64_t>(req.value("lparam").toDouble()));
    return QJsonObject{{"ok", true}, {"result", static_cast<double>(answer)}};
  }
  if (cmd == "key") {
    int key = KeyCode(req.value("key").toString());
    QString text = req.value("text").toString();
    // Either a known key name or some text is required: {"key":"Tab"} sends Key_Tab with empty
    // text, {"text":"a"} sends key 0 with "a".
    if (!key && text.isEmpty()) return Error("unknown key");
    Qt::KeyboardModifiers mods = Qt::NoModifier;
    // Shift is the only modifier this command can add.
    if (req.value("shift").toBool()) mods |= Qt::ShiftModifier;
    w->TypeKey(key, text, mods);
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "clicktext") {
    // For controls made at run time without a name (options of a box, link buttons).
    std::string text = req.value("text").toString().toStdString();
    Control* found = nullptr;
    w->ForEachControl([&](Control* c) {
      // Exact text equality; the first visible match in ForEachControl order wins.
      if (!found && c->GetText() == text && c->IsVisibleInTree()) found = c;
    });
    if (!found) return Error("no control with that text");
    if (!w->ClickControl(found)) return Error("control is hidden or disabled");
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "move") {
    // Where a person drags the window: its frame's top-left corner on the screen.
    w->MoveFrameTo(QPoint(req.value("x").toInt(), req.value("y").toInt()));
    return QJsonObject{{"ok", true}, {"frame", RectOf(w->FrameGeometry())}};
  }
  if (cmd == "leave") {
    w->HoverControl(nullptr);
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "close") {
    // The system's close request (close box, Alt+F4).
    w->close();
    return QJsonObject{{"ok", true}};
  }
  // "scope" names the page to look in when pages repeat names.
  std::string name = req.value("name").toString().toStdString();
  std::string scope = req.value("scope").toString().toStdString();
  Control* c = scope.empty() ? w->FindControl(name) : w->FindControlIn(scope, name);
  // Pages of tab boxes reuse names: the control on screen wins over a hidden namesake.
  if (c && scope.empty() && !c->IsVisibleInTree()) {
    w->ForEachControl([&](Control* other) {
      // Once c is visible the condition fails, so the first visible namesake in traversal order is
      // kept.
      if (other->name() == name && other->IsVisibleInTree() && !c->IsVisibleInTree()) c = other;
    });
  }
  if (!c) return Error("no such control");
  if (cmd == "hover") {
    if (!c->IsVisibleInTree()) return Error("control is hidden");
    w->HoverControl(c);
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "wheel") {
    // Delta defaults to -120 when absent. The offset is read back only for list boxes, and other
    // controls report 0.
    w->WheelOver(c, req.value("delta").toInt(-120));
    auto* list = dynamic_cast<ListBox*>(c);
    return QJsonObject{{"ok", true}, {"offset", list ? list->scrollOffset() : 0}};
  }
  if (cmd == "select") {
    // Index defaults to -1. When "text" is present, the index is searched only among combo items,
    // so text on a list box leaves -1 and SelectItem fails.
    int index = req.value("index").toInt(-1);
    if (req.contains("text")) {
      std::string text = req.value("text").toString().toStdString();
      index = -1;
      if (auto* combo = dynamic_cast<Combo*>(c)) {
        for (size_t i = 0; i < combo->itemCount() && index < 0; ++i)
          if (combo->ItemText(i) == text) index = static_cast<int>(i);
      }
    }
    if (!SelectItem(w, c, index)) return Error("cannot select that item");
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "click") {
    if (!w->ClickControl(c)) return Error("control is hidden or disabled");
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "settext") {
    std::string text = req.value("text").toString().toStdString();
    if (auto* edit = dynamic_cast<RichEdit*>(c)) {
      edit->SetText(text);
      // The change event follows the new text so listeners react as they would to typing; labels
      // get no event.
      edit->FireEvent(EventType::kTextChange);
    } else if (auto* label = dynamic_cast<Label*>(c)) {
      label->SetText(text);
    } else {
      return Error("control has no text");
    }
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "items") {
    auto* combo = dynamic_cast<Combo*>(c);
    if (!combo) return Error("control has no items");
    QJsonArray items;
    for (size_t i = 0; i < combo->itemCount(); ++i)
      items.append(QJsonObject{{"text", QString::fromStdString(combo->ItemText(i))},
                               {"data", QString::fromStdString(combo->ItemData(i))}});
    return QJsonObject{{"ok", true}, {"items", items}, {"selected", combo->currentSelection()}};
  }
  if (cmd == "control") return QJsonObject{{"ok", true}, {"control", Describe(c)}};
  return Error("unknown command");
}

}  // namespace

// A parse failure leaves doc empty, so it falls into the non-object error. Compact JSON holds no
// raw newlines, which keeps each answer on one line.
std::string AutomationServer::Handle(const std::string& request) {
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request), &error);
  QJsonObject answer = doc.isObject() ? Dispatch(doc.object()) : Error("not a JSON object");
  return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

void AutomationServer::StartFromEnvironment() {
  const char* path = std::getenv(kEnvironmentVariable);
  // An unset or empty variable starts nothing, and Start's result is discarded.
  if (path && *path) Start(path);
}

bool AutomationServer::Start(const std::string& path) {
  Stop();
  // Clears a socket file left at the path by an earlier run, which would otherwise make listen
  // fail.
  QLocalServer::removeServer(QString::fromStdString(path));
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(QString::fromStdString(path))) return false;
  // Only the user who started the launcher may drive it.
  ::chmod(path.c_str(), 0600);
  QLocalServer* raw = server.get();
  // The lambda's context object is the server itself, so the connection is dropped with it.
  QObject::connect(raw, &QLocalServer::newConnection, raw, [raw]() {
    while (QLocalSocket* socket = raw->nextPendingConnection()) {
      // Sockets delete themselves once the client disconnects.
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket]() {
        // Only complete lines are handled; a partial line stays buffered until a later readyRead
        // completes it. Empty lines get no reply.
        while (socket->canReadLine()) {
          QByteArray line = socket->readLine().trimmed();
          if (line.isEmpty()) continue;
          // The newline frames the reply for the client's line reader.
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
  // The name is read before reset because it comes from the live object; removing it afterwards
  // deletes the socket file.
  QString name = g_server->fullServerName();
  g_server->close();
  g_server.reset();
  QLocalServer::removeServer(name);
}

}  // namespace vlm::kit
