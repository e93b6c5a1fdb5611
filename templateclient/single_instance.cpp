#include "single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr char kShow[] = "show";
constexpr char kShown[] = "ok";
constexpr qint64 kLongestLine = 64; // a request longer than this is no request of ours

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, std::string_view name)
    : m_socketPath(folder / (std::string(name) + ".socket")), m_lock(folder, name) {}

SingleInstance::~SingleInstance() {
  if (m_server)
    m_server->close();
}

bool SingleInstance::serve(std::function<void()> show) {
  if (!isFirst())
    return false;
  const QString path = QString::fromStdString(m_socketPath.string());
  QLocalServer::removeServer(path); // left behind by an instance that died
  m_server = std::make_unique<QLocalServer>();
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) {
    m_server.reset();
    return false;
  }
  QLocalServer *server = m_server.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, show] {
    while (QLocalSocket *socket = server->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, show] {
        while (socket->canReadLine()) {
          const QByteArray request = socket->readLine(kLongestLine).trimmed();
          if (request != kShow) {
            socket->abort();
            return;
          }
          show();
          socket->write(QByteArray(kShown) + "\n");
        }
        if (socket->bytesAvailable() > kLongestLine)
          socket->abort();
        socket->flush();
      });
    }
  });
  return true;
}

bool SingleInstance::askFirstToShow(int timeoutMilliseconds) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(m_socketPath.string()));
  if (!socket.waitForConnected(timeoutMilliseconds))
    return false;
  socket.write(QByteArray(kShow) + "\n");
  if (!socket.waitForBytesWritten(timeoutMilliseconds))
    return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeoutMilliseconds))
      return false;
  return socket.readLine().trimmed() == kShown;
}
