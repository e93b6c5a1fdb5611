/*
 * Carries out three window calls through Qt: the pointer is read from QCursor, while the other two
 * ask the window by message for its host widget and act on that widget.
 */
#include <ui/foreground.h>
#include <ui/window_impl.h>

#include <win/message_queue.h>

#include <QCursor>
#include <QWidget>

BOOL GetCursorPos(POINT *point) {
  if (!point)
    return FALSE;
  QPoint pos = QCursor::pos();
  point->x = pos.x();
  point->y = pos.y();
  return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
  if (!window || !IsWindow(window))
    return FALSE;
  auto *host = reinterpret_cast<QWidget *>(::SendMessage(window, DuiLib::WM_UI_GETHOST, 0, 0));
  if (!host)
    return FALSE;
  host->raise();
  host->activateWindow();
  return TRUE;
}

BOOL ClientToScreen(HWND window, POINT *point) {
  if (!point || !window || !IsWindow(window))
    return FALSE;
  auto *host = reinterpret_cast<QWidget *>(::SendMessage(window, DuiLib::WM_UI_GETHOST, 0, 0));
  if (!host)
    return FALSE;
  // The point is both input and output; it is written only once a host is found, so a FALSE result
  // leaves it unchanged.
  const QPoint global = host->mapToGlobal(QPoint(point->x, point->y));
  point->x = global.x();
  point->y = global.y();
  return TRUE;
}
