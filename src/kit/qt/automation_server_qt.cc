// The automation channel's transport on Linux: a local socket of the user's only; the
// commands are automation_commands.cc.
#include "kit/automation_server.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>

#include <cstdlib>

namespace vlm::kit {
namespace {

std::unique_ptr<QLocalServer> g_server;

}  // namespace

void AutomationServer::StartFromEnvironment() {
  const char* path = std::getenv(kEnvironmentVariable);
  if (path && *path) Start(path);
}

bool AutomationServer::Start(const std::string& path) {
  Stop();
  // Only a socket left by an earlier run is ours to clear; anything else at the path
  // (a file, a folder, a link) belongs to someone and stays, and the channel stays off.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) return false;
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
