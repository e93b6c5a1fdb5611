/*
 * Exchanges single-line requests and replies between processes over a local socket. The listening
 * side works from Qt signals, so its thread must run an event loop after Listen; each complete
 * line goes to the answer function and its reply goes back with a newline. The calling side needs
 * no event loop: it blocks in Connect, then in Ask, up to its timeout.
 */
#include "instance_channel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace win {

namespace {

constexpr qint64 kLongestLine = 64; // a request longer than this is no request of ours

void AnswerLines(QLocalSocket *socket, const InstanceChannel::Answer &answer) {
  while (socket->canReadLine()) {
    const std::optional<QByteArray> reply = answer(socket->readLine(kLongestLine).trimmed());
    if (!reply) {
      socket->abort();
      return;
    }
    socket->write(*reply + "\n");
  }
  // What is left here is a line still without its newline; the limit keeps a peer from growing the
  // buffer by never ending it.
  if (socket->bytesAvailable() > kLongestLine)
    socket->abort();
  socket->flush();
}

} // namespace

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel() {
  if (m_server)
    m_server->close();
}

bool InstanceChannel::Listen(const std::filesystem::path &socket, Answer answer) {
  const QString path = QString::fromStdString(socket.string());
  // A socket file left by a process that crashed would make listen fail.
  QLocalServer::removeServer(path);
  m_server = std::make_unique<QLocalServer>();
  // Takes effect only when set before listen.
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(path)) {
    m_server.reset();
    return false;
  }
  QLocalServer *server = m_server.get();
  QObject::connect(server, &QLocalServer::newConnection, server, [server, answer] {
    while (QLocalSocket *connection = server->nextPendingConnection()) {
      QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
      QObject::connect(connection, &QLocalSocket::readyRead, connection,
                       [connection, answer] { AnswerLines(connection, answer); });
    }
  });
  return true;
}

InstanceCall::InstanceCall(int timeoutMilliseconds)
    : m_timeoutMilliseconds(timeoutMilliseconds), m_socket(std::make_unique<QLocalSocket>()) {}

InstanceCall::~InstanceCall() = default;

bool InstanceCall::Connect(const std::filesystem::path &socket) {
  m_socket->connectToServer(QString::fromStdString(socket.string()));
  return m_socket->waitForConnected(m_timeoutMilliseconds);
}

std::optional<QByteArray> InstanceCall::Ask(const QByteArray &request) {
  m_socket->write(request + "\n");
  if (!m_socket->waitForBytesWritten(m_timeoutMilliseconds))
    return std::nullopt;
  // The timeout counts for each wait, so a reply arriving in pieces may take longer altogether.
  while (!m_socket->canReadLine())
    if (!m_socket->waitForReadyRead(m_timeoutMilliseconds))
      return std::nullopt;
  return m_socket->readLine().trimmed();
}

} // namespace win
