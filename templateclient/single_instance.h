// One template client per user: the first instance holds a lock in the user's private runtime
// folder and listens on a local socket beside it, through which a later start asks it to show
// its window ("show", answered "ok").
#pragma once

#include <win/instance_channel.h>
#include <win/instance_lock.h>

#include <filesystem>
#include <functional>
#include <string_view>

class SingleInstance {
public:
  // Takes the lock "<name>.lock" in the folder; the socket is "<name>.socket".
  SingleInstance(std::filesystem::path folder, std::string_view name);
  ~SingleInstance();
  SingleInstance(const SingleInstance &) = delete;
  SingleInstance &operator=(const SingleInstance &) = delete;

  // This process holds the lock.
  bool isFirst() const { return m_lock.IsHeld(); }
  // First instance: calls show (on the UI thread's event loop) whenever a later start asks.
  // False when the socket cannot be opened.
  bool serve(std::function<void()> show);
  // Later instance: asks the first to show its window; true when it answered.
  bool askFirstToShow(int timeoutMilliseconds = 3000);

private:
  std::filesystem::path m_socketPath;
  win::InstanceLock m_lock;
  win::InstanceChannel m_channel;
};
