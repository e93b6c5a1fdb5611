// One client per user: the first instance holds a lock file in the user's runtime folder
// and answers on a local socket beside it, through which a later instance asks whether a
// visible main window is there ("probe") and has it come forward ("restore").
#pragma once

#include <win/instance_channel.h>
#include <win/instance_lock.h>
#include <win/types.h>

#include <filesystem>

class SingleInstance {
public:
  // Takes the lock in the folder: $XDG_RUNTIME_DIR, else a private folder under the
  // temporary folder.
  explicit SingleInstance(std::filesystem::path folder = RuntimeFolder());
  ~SingleInstance();
  SingleInstance(const SingleInstance &) = delete;
  SingleInstance &operator=(const SingleInstance &) = delete;

  // This process holds the lock.
  bool IsFirst() const { return m_lock.IsHeld(); }
  // First instance: answers other instances for this window from now on (on the UI
  // thread's event loop). False when the socket cannot be opened.
  bool Serve(HWND hWnd);
  // Later instance: has the first instance's main window come forward; true when a visible
  // one answered.
  bool ActivateRunningInstance(int nTimeoutMs = 3000);

  static std::filesystem::path RuntimeFolder();
  std::filesystem::path SocketPath() const { return m_folder / "varnel.socket"; }

private:
  std::filesystem::path m_folder;
  win::InstanceLock m_lock;
  win::InstanceChannel m_channel;
};
