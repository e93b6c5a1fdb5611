/*
 * Keeps one process-wide table of window records and builds the window calls on it. A call looks
 * its handle up under the table's mutex, copies or changes what it needs and lets go of the lock
 * before a window procedure runs, because procedures call back into these same functions. Creation
 * puts the record in the table before WM_CREATE is delivered, and destruction takes it out only
 * after WM_NCDESTROY, so a procedure can query its own window during both. Code that works on
 * several windows collects their handles first and then acts on them without the lock.
 */
#include <win/last_error.h>
#include <win/message_queue.h>
#include <win/thread.h>
#include <win/thread_queue.h>
#include <win/window.h>
#include <win/window_registry.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

using namespace win_detail;

namespace {

struct WindowTable {
  std::mutex mutex;
  std::map<UINT_PTR, std::shared_ptr<WindowRecord>> windows; // oldest first
  // Grows by 0x10 with each window (0x10010, 0x10020, ...), so map order is creation order and a
  // stale handle misses instead of hitting a newer window.
  UINT_PTR next = 0x10010;
};

// Not being deleted, the table can still be used by static destructors that run at process exit.
WindowTable &Table() {
  static WindowTable *table = new WindowTable; // lives until the process ends
  return *table;
}

UINT_PTR Key(HWND window) { return reinterpret_cast<UINT_PTR>(window); }

// Runs `change` on the live record under the table lock; false when the window is gone.
template <class Change> bool WithRecord(HWND window, Change &&change) {
  auto &table = Table();
  std::lock_guard lock(table.mutex);
  auto found = table.windows.find(Key(window));
  if (found == table.windows.end())
    return false;
  // Runs with the mutex held, so it must not call a procedure or another table function: the mutex
  // is not recursive.
  change(*found->second);
  return true;
}

// FALSE is 0, so callers that return a length or a thread id can pass this on as their failure
// value.
BOOL InvalidWindow() {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

int CopyText(const std::string &text, LPSTR buffer, int bufferSize) {
  if (!buffer || bufferSize <= 0)
    return 0;
  // One byte is kept for the terminator: "Window" into a buffer of 5 copies "Wind" and returns 4.
  int length = std::min<int>(static_cast<int>(text.size()), bufferSize - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(length));
  buffer[length] = '\0';
  return length;
}

} // namespace

namespace win_detail {

bool IsWindowAlive(HWND window) {
  return window && WithRecord(window, [](WindowRecord &) {});
}

std::shared_ptr<const WindowRecord> SnapshotWindow(HWND window) {
  std::shared_ptr<const WindowRecord> copy;
  WithRecord(window,
             [&](WindowRecord &record) { copy = std::make_shared<const WindowRecord>(record); });
  return copy;
}

std::shared_ptr<const WindowRecord> KeepWindowRecord(HWND window) {
  std::shared_ptr<const WindowRecord> kept;
  // Shares the table's own record instead of copying it, so a closeResult written later shows
  // through this pointer, unlike through a snapshot.
  WithRecord(window, [&](WindowRecord &record) { kept = record.shared_from_this(); });
  return kept;
}

LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Holding the shared pointer keeps the callable alive while it runs, even if the procedure
  // destroys its own window and the record goes.
  std::shared_ptr<const WindowProc> proc;
  if (!WithRecord(window, [&](WindowRecord &record) {
        proc = record.proc;
        if (message == WM_CLOSE)
          record.closeResult = wParam;
      }))
    return 0;
  // The pointer can hold an empty std::function, which would throw when called, so both are
  // tested.
  if (proc && *proc)
    return (*proc)(window, message, wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

void ForgetWindowsOfThread(DWORD threadId) {
  auto &table = Table();
  // Declared before the lock, so destroyed after it: releasing a record also destroys what its
  // procedure captured, and those destructors may call window functions that take the lock.
  std::vector<std::shared_ptr<WindowRecord>> forgotten; // released after the lock
  std::lock_guard lock(table.mutex);
  for (auto it = table.windows.begin(); it != table.windows.end();) {
    if (it->second->threadId == threadId) {
      forgotten.push_back(std::move(it->second));
      it = table.windows.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace win_detail

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, HWND owner,
                    WindowProc proc, LPVOID createParam) {
  if (owner && !IsWindowAlive(owner)) {
    InvalidWindow();
    return nullptr;
  }
  auto queue = ThreadQueue::ForCurrentThread();
  auto record = std::make_shared<WindowRecord>();
  record->className = className ? className : "";
  record->title = windowName ? windowName : "";
  record->owner = owner;
  record->threadId = queue->ThreadId();
  // Visibility lives in `visible`, which starts false; ShowWindow at the end then sees a real
  // change and sends WM_SHOWWINDOW.
  record->style = style & ~WS_VISIBLE;
  record->exStyle = exStyle;
  record->enabled = (style & WS_DISABLED) == 0;
  record->proc = std::make_shared<const WindowProc>(std::move(proc));
  HWND window;
  {
    auto &table = Table();
    std::lock_guard lock(table.mutex);
    window = reinterpret_cast<HWND>(table.next);
    table.next += 0x10;
    record->handle = window;
    table.windows.emplace(Key(window), record);
  }
  CREATESTRUCT create{
      createParam, owner, style, exStyle, record->title.c_str(), record->className.c_str()};
  // The error is set after DestroyWindow, whose handlers could otherwise overwrite it.
  if (CallWindowProcedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(window);
    SetLastError(ERROR_CANCELLED);
    return nullptr;
  }
  if (style & WS_VISIBLE)
    ShowWindow(window, SW_SHOW);
  SetLastError(ERROR_SUCCESS);
  return window;
}

BOOL DestroyWindow(HWND window) {
  auto snapshot = SnapshotWindow(window);
  if (!snapshot)
    return InvalidWindow();
  const DWORD self = GetCurrentThreadId();
  if (snapshot->threadId != self) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool alreadyGoing = false;
  // Tests and sets the mark in one locked step, so a nested call, say from a WM_DESTROY handler,
  // answers TRUE without sending the messages twice.
  WithRecord(window,
             [&](WindowRecord &record) { alreadyGoing = std::exchange(record.destroying, true); });
  if (alreadyGoing)
    return TRUE;

  // Handles are gathered first because each nested DestroyWindow takes the lock and erases from
  // the map. Owned windows of other threads are left out, as this thread may not destroy them.
  std::vector<HWND> owned;
  {
    auto &table = Table();
    std::lock_guard lock(table.mutex);
    for (auto &[key, record] : table.windows)
      if (record->owner == window && record->threadId == self)
        owned.push_back(record->handle);
  }
  for (HWND child : owned)
    DestroyWindow(child);

  CallWindowProcedure(window, WM_DESTROY, 0, 0);
  CallWindowProcedure(window, WM_NCDESTROY, 0, 0);
  std::shared_ptr<WindowRecord> removed; // released after the lock
  {
    auto &table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.windows.find(Key(window));
    if (found != table.windows.end()) {
      removed = std::move(found->second);
      table.windows.erase(found);
    }
  }
  if (auto queue = ThreadQueue::CurrentIfAny()) {
    queue->Timers().KillAllFor(window);
    DropQueuedMessagesFor(window, self);
    queue->Wake(); // loops that wait for this window to go look again
  }
  return TRUE;
}

BOOL IsWindow(HWND window) { return IsWindowAlive(window) ? TRUE : FALSE; }

// The low four bits of wParam are masked off since they are not part of the system command.
// SC_CLOSE goes through SendMessage, not straight to DestroyWindow, so the window's own procedure
// can refuse to close.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE)
    DestroyWindow(window);
  else if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
    SendMessage(window, WM_CLOSE, 0, 0);
  return 0;
}

BOOL ShowWindow(HWND window, int command) {
  bool wasVisible = false;
  // Only SW_HIDE hides; every other command, SW_MINIMIZE included, counts as visible.
  bool visible = command != SW_HIDE;
  if (!WithRecord(window, [&](WindowRecord &record) {
        wasVisible = record.visible;
        record.visible = visible;
      }))
    return InvalidWindow();
  if (wasVisible != visible)
    SendMessage(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  bool visible = false;
  WithRecord(window, [&](WindowRecord &record) { visible = record.visible; });
  return visible ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  bool wasEnabled = false;
  if (!WithRecord(window, [&](WindowRecord &record) {
        wasEnabled = record.enabled;
        record.enabled = enable != FALSE;
      }))
    return InvalidWindow();
  if (wasEnabled != (enable != FALSE))
    SendMessage(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  // Enabling a window that is already enabled returns FALSE and sends nothing.
  return wasEnabled ? FALSE : TRUE;
}

BOOL IsWindowEnabled(HWND window) {
  bool enabled = false;
  WithRecord(window, [&](WindowRecord &record) { enabled = record.enabled; });
  return enabled ? TRUE : FALSE;
}

int GetClassName(HWND window, LPSTR buffer, int bufferSize) {
  auto snapshot = SnapshotWindow(window);
  if (!snapshot)
    return InvalidWindow();
  return CopyText(snapshot->className, buffer, bufferSize);
}

int GetWindowText(HWND window, LPSTR buffer, int bufferSize) {
  auto snapshot = SnapshotWindow(window);
  if (!snapshot)
    return InvalidWindow();
  return CopyText(snapshot->title, buffer, bufferSize);
}

int GetWindowTextLength(HWND window) {
  auto snapshot = SnapshotWindow(window);
  // 0 can mean an empty title or a window that is gone; only the second sets the last error here.
  return snapshot ? static_cast<int>(snapshot->title.size()) : InvalidWindow();
}

BOOL SetWindowText(HWND window, LPCSTR text) {
  // The message points at this local copy, so the text stays valid even if a handler sets the
  // title again.
  std::string title = text ? text : "";
  if (!WithRecord(window, [&](WindowRecord &record) { record.title = title; }))
    return InvalidWindow();
  SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(title.c_str()));
  return TRUE;
}

HWND GetWindow(HWND window, UINT command) {
  auto snapshot = SnapshotWindow(window);
  if (!snapshot) {
    InvalidWindow();
    return nullptr;
  }
  if (command != GW_OWNER) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // An owned window on another thread outlives its owner, so the stored handle may be stale and is
  // checked first.
  return IsWindowAlive(snapshot->owner) ? snapshot->owner : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD *processId) {
  auto snapshot = SnapshotWindow(window);
  if (!snapshot)
    return InvalidWindow();
  if (processId)
    *processId = GetCurrentProcessId();
  return snapshot->threadId;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Works on a copy so the callback may create and destroy windows: those destroyed meanwhile are
  // skipped, those created meanwhile are not visited.
  std::vector<HWND> windows;
  {
    auto &table = Table();
    std::lock_guard lock(table.mutex);
    for (auto &[key, record] : table.windows)
      windows.push_back(record->handle);
  }
  for (HWND window : windows)
    if (IsWindowAlive(window) && !callback(window, lParam))
      break;
  return TRUE;
}
