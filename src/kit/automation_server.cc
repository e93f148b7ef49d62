#include "kit/automation_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>

#include <cstdlib>

#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/rich_edit.h"
#include "kit/window.h"

namespace vlm::kit {
namespace {

std::unique_ptr<QLocalServer> g_server;

QJsonArray RectOf(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

QJsonObject Error(const QString& what) { return QJsonObject{{"ok", false}, {"error", what}}; }

// A window by class name (the newest of that class), "newest", or its number in the list.
Window* FindWindow(const QJsonValue& which) {
  auto& windows = GlobalManager::Instance().windows();
  if (windows.empty()) return nullptr;
  if (which.isDouble()) {
    int i = which.toInt();
    return i >= 0 && i < static_cast<int>(windows.size()) ? windows[static_cast<size_t>(i)] : nullptr;
  }
  QString name = which.toString();
  if (name.isEmpty() || name == "newest") return windows.back();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (QString::fromStdString((*it)->className()) == name && !(*it)->closing()) return *it;
  return nullptr;
}

QJsonObject Describe(Control* c) {
  return QJsonObject{{"name", QString::fromStdString(c->name())},
                     {"kind", QString::fromStdString(c->GetType())},
                     {"text", QString::fromStdString(c->GetText())},
                     {"visible", c->IsVisibleInTree()},
                     {"enabled", c->IsEnabledInTree()},
                     {"selected", c->IsSelected()},
                     {"rect", RectOf(c->rect())}};
}

int KeyCode(const QString& name) {
  static const std::pair<const char*, int> keys[] = {
      {"Escape", Qt::Key_Escape}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter},
      {"Tab", Qt::Key_Tab},       {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete},
      {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right}, {"Home", Qt::Key_Home}, {"End", Qt::Key_End}};
  for (const auto& [n, k] : keys)
    if (name == n) return k;
  return 0;
}

QJsonObject Dispatch(const QJsonObject& req) {
  const QString cmd = req.value("cmd").toString();
  if (cmd == "windows") {
    QJsonArray list;
    int i = 0;
    for (Window* w : GlobalManager::Instance().windows()) {
      list.append(QJsonObject{{"index", i++},
                              {"class", QString::fromStdString(w->className())},
                              {"title", w->windowTitle()},
                              {"visible", w->isVisible()},
                              {"enabled", w->isEnabled()},
                              {"rect", RectOf(w->geometry())}});
    }
    return QJsonObject{{"ok", true}, {"windows", list}};
  }
  Window* w = FindWindow(req.value("window"));
  if (!w) return Error("no such window");
  w->EnsureLayout();
  if (cmd == "controls") {
    QJsonArray list;
    w->ForEachControl([&](Control* c) {
      if (!c->name().empty() || req.value("all").toBool()) list.append(Describe(c));
    });
    return QJsonObject{{"ok", true}, {"class", QString::fromStdString(w->className())}, {"controls", list}};
  }
  if (cmd == "screenshot") {
    QString path = req.value("path").toString();
    if (path.isEmpty()) return Error("no path");
    if (!w->RenderToImage().save(path, "PNG")) return Error("cannot write the picture");
    return QJsonObject{{"ok", true}, {"path", path}};
  }
  if (cmd == "message") {
    auto answer = w->SendMessage(static_cast<uint32_t>(req.value("msg").toInt()),
                                 static_cast<uint64_t>(req.value("wparam").toDouble()),
                                 static_cast<int64_t>(req.value("lparam").toDouble()));
    return QJsonObject{{"ok", true}, {"result", static_cast<double>(answer)}};
  }
  if (cmd == "key") {
    int key = KeyCode(req.value("key").toString());
    QString text = req.value("text").toString();
    if (!key && text.isEmpty()) return Error("unknown key");
    w->TypeKey(key, text);
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "clicktext") {
    // For controls made at run time without a name (options of a box, link buttons).
    std::string text = req.value("text").toString().toStdString();
    Control* found = nullptr;
    w->ForEachControl([&](Control* c) {
      if (!found && c->GetText() == text && c->IsVisibleInTree()) found = c;
    });
    if (!found) return Error("no control with that text");
    if (!w->ClickControl(found)) return Error("control is hidden or disabled");
    return QJsonObject{{"ok", true}};
  }
  // Pages of tab boxes reuse names: the control on screen wins over a hidden namesake.
  const std::string name = req.value("name").toString().toStdString();
  Control* c = w->FindControl(name);
  if (c && !c->IsVisibleInTree()) {
    w->ForEachControl([&](Control* other) {
      if (other->name() == name && other->IsVisibleInTree() && !c->IsVisibleInTree()) c = other;
    });
  }
  if (!c) return Error("no such control");
  if (cmd == "click") {
    if (!w->ClickControl(c)) return Error("control is hidden or disabled");
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "settext") {
    std::string text = req.value("text").toString().toStdString();
    if (auto* edit = dynamic_cast<RichEdit*>(c)) {
      edit->SetText(text);
      edit->FireEvent(EventType::kTextChange);
    } else if (auto* label = dynamic_cast<Label*>(c)) {
      label->SetText(text);
    } else {
      return Error("control has no text");
    }
    return QJsonObject{{"ok", true}};
  }
  if (cmd == "control") return QJsonObject{{"ok", true}, {"control", Describe(c)}};
  return Error("unknown command");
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
