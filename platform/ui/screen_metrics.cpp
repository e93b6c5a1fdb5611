/*
 * Answers questions about the screen from Qt's primary screen, read anew on each call. The three
 * public functions go through PrimaryScreen, so they all cope with having no screen.
 */
#include <ui/screen_metrics.h>

#include <QGuiApplication>
#include <QScreen>

namespace {

// Null without an application object, or when it is a plain QCoreApplication, which has no
// screens.
QScreen *PrimaryScreen() {
  return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
             ? QGuiApplication::primaryScreen()
             : nullptr;
}

} // namespace

RECT GetWorkArea() {
  RECT rc;
  if (QScreen *screen = PrimaryScreen()) {
    QRect area = screen->availableGeometry();
    rc.left = area.left();
    rc.top = area.top();
    // QRect::right() would be one pixel short, as RECT's right edge is exclusive.
    rc.right = area.left() + area.width();
    rc.bottom = area.top() + area.height();
  }
  return rc;
}

int GetSystemMetrics(int nIndex) {
  QScreen *screen = PrimaryScreen();
  if (!screen)
    return 0;
  switch (nIndex) {
  case SM_CXSCREEN:
    return screen->geometry().width();
  case SM_CYSCREEN:
    return screen->geometry().height();
  // Frameless windows have no caption or borders to take off the work area.
  case SM_CXFULLSCREEN:
    return screen->availableGeometry().width();
  case SM_CYFULLSCREEN:
    return screen->availableGeometry().height();
  default:
    return 0;
  }
}

BOOL SystemParametersInfo(UINT uiAction, UINT, void *pvParam, UINT) {
  // The screen is checked before writing, so on failure the caller's RECT stays untouched.
  if (uiAction != SPI_GETWORKAREA || !pvParam || !PrimaryScreen())
    return FALSE;
  *static_cast<RECT *>(pvParam) = GetWorkArea();
  return TRUE;
}
