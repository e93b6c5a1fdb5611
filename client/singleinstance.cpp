#include "singleinstance.h"

#include "windowmessages.h"

#include <ui/foreground.h>

#include <win/instance_lock.h>
#include <win/message_queue.h>
#include <win/window.h>

#include <QLocalServer>
#include <QLocalSocket>

namespace {

// One request per line, one answer line each.
constexpr char kProbe[] = "probe";
constexpr char kRestore[] = "restore";

QByteArray Answer(HWND hWnd, const QByteArray &request) {
  if (request == kProbe)
    return ::SendMessage(hWnd, WM_PROBE_INSTANCE, 0, 0) == 1 && IsWindowVisible(hWnd) ? "1\n"
                                                                                      : "0\n";
  if (request == kRestore && IsWindow(hWnd)) {
    ::SendMessage(hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ::SendMessage(hWnd, WM_RESTORE_INSTANCE, 0, 0);
    ShowWindow(hWnd, SW_SHOW);
    SetForegroundWindow(hWnd);
    return "ok\n";
  }
  return "?\n";
}

} // namespace

std::filesystem::path SingleInstance::RuntimeFolder() { return win::RuntimeFolder("varnel"); }

SingleInstance::SingleInstance(std::filesystem::path folder)
    : m_folder(std::move(folder)), m_lock(m_folder, "varnel") {}

SingleInstance::~SingleInstance() {
  if (m_server) {
    m_server->close();
    m_server.reset();
  }
}

bool SingleInstance::Serve(HWND hWnd) {
  if (!IsFirst())
    return false;
  const QString path = QString::fromStdString(SocketPath().string());
  QLocalServer::removeServer(path); // left behind by an instance that died
  m_server = std::make_unique<QLocalServer>();
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) {
    m_server.reset();
    return false;
  }
  QLocalServer *server = m_server.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, hWnd] {
    while (QLocalSocket *socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, hWnd] {
        while (socket->canReadLine())
          socket->write(Answer(hWnd, socket->readLine().trimmed()));
        socket->flush();
      });
    }
  });
  return true;
}

bool SingleInstance::ActivateRunningInstance(int nTimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(SocketPath().string()));
  if (!socket.waitForConnected(nTimeoutMs))
    return false;
  auto ask = [&](const char *request) {
    socket.write(QByteArray(request) + "\n");
    if (!socket.waitForBytesWritten(nTimeoutMs))
      return QByteArray();
    while (!socket.canReadLine())
      if (!socket.waitForReadyRead(nTimeoutMs))
        return QByteArray();
    return socket.readLine().trimmed();
  };
  if (ask(kProbe) != "1")
    return false;
  return ask(kRestore) == "ok";
}
