/*
 * Keeps the client to one running instance and lets a later one bring the first one's window
 * forward. The lock decides the role: its holder calls Serve, and another process calls
 * ActivateRunningInstance, which sends requests to the socket that Answer replies to.
 */
#include "singleinstance.h"

#include "windowmessages.h"

#include <ui/foreground.h>

#include <win/instance_lock.h>
#include <win/message_queue.h>
#include <win/window.h>

namespace {

// One request per line, one answer line each.
constexpr char kProbe[] = "probe";
constexpr char kRestore[] = "restore";

QByteArray Answer(HWND hWnd, const QByteArray &request) {
  // Needs both the window's own reply of 1 and a visible window.
  if (request == kProbe)
    return ::SendMessage(hWnd, WM_PROBE_INSTANCE, 0, 0) == 1 && IsWindowVisible(hWnd) ? "1"
                                                                                      : "0";
  if (request == kRestore && IsWindow(hWnd)) {
    ::SendMessage(hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ::SendMessage(hWnd, WM_RESTORE_INSTANCE, 0, 0);
    ShowWindow(hWnd, SW_SHOW);
    SetForegroundWindow(hWnd);
    return "ok";
  }
  return "?";
}

} // namespace

std::filesystem::path SingleInstance::RuntimeFolder() { return win::RuntimeFolder("varnel"); }

// The lock is built from m_folder, so that member must stay declared before m_lock.
SingleInstance::SingleInstance(std::filesystem::path folder)
    : m_folder(std::move(folder)), m_lock(m_folder, "varnel") {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Serve(HWND hWnd) {
  if (!IsFirst())
    return false;
  return m_channel.Listen(SocketPath(), [hWnd](const QByteArray &request) {
    return std::optional<QByteArray>(Answer(hWnd, request));
  });
}

bool SingleInstance::ActivateRunningInstance(int nTimeoutMs) {
  win::InstanceCall call(nTimeoutMs);
  // Each step runs only if the one before succeeded, so no restore is asked without a visible
  // window.
  return call.Connect(SocketPath()) && call.Ask(kProbe) == "1" && call.Ask(kRestore) == "ok";
}
