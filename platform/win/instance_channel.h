// The local socket beside an instance lock: the first instance answers one line for each
// request line, and a later start asks it things (show your window, are you there).
#pragma once

#include <QByteArray>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace win {

class InstanceChannel {
public:
  // The answer line for a request (without its newline), or nothing to drop the caller.
  using Answer = std::function<std::optional<QByteArray>(const QByteArray &request)>;

  InstanceChannel();
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel &) = delete;
  InstanceChannel &operator=(const InstanceChannel &) = delete;

  // Listens on the socket, this user only, replacing one left by an instance that died;
  // answers on the UI thread's event loop. False when the socket cannot be opened.
  bool Listen(const std::filesystem::path &socket, Answer answer);

private:
  std::unique_ptr<QLocalServer> m_server;
};

// A later instance's connection to the first.
class InstanceCall {
public:
  explicit InstanceCall(int timeoutMilliseconds = 3000);
  ~InstanceCall();
  InstanceCall(const InstanceCall &) = delete;
  InstanceCall &operator=(const InstanceCall &) = delete;

  bool Connect(const std::filesystem::path &socket);
  // The answer line, trimmed; nothing when the first instance did not answer in time.
  std::optional<QByteArray> Ask(const QByteArray &request);

private:
  int m_timeoutMilliseconds;
  std::unique_ptr<QLocalSocket> m_socket;
};

} // namespace win
