/*
 * Creates, places and runs small modal windows that own themselves. Objects must come from new,
 * because OnFinalMessage or a failed RunModal deletes them.
 */
#include "skinwindow.h"

#include <ui/screen_metrics.h>

using namespace DuiLib;

int SkinWindow::RunModal(HWND hWndParent, LPCTSTR pstrTitle, DWORD dwStyle, DWORD dwExStyle) {
  // This copy of the pointer outlives the object, so the flag can still be read after Create has
  // deleted it.
  std::shared_ptr<bool> alive = m_alive;
  if (!Create(hWndParent, pstrTitle, dwStyle, dwExStyle)) {
    if (*alive) // a window whose content failed has deleted itself already
      delete this;
    return -1;
  }
  return static_cast<int>(ShowModal());
}

void SkinWindow::PlaceBelowScreenCentre() {
  RECT rc = GetWindowRect();
  const int width = rc.right - rc.left;
  const int height = rc.bottom - rc.top;
  const int x = (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2;
  // With a height of 1040 and a window of 200, y is 420 + 60 = 480.
  const int y = (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2 + 60;
  MoveWindow(x, y, width, height, false);
}

CDuiString SkinWindow::GetSkinFile() {
  CDuiString file;
  file.Format("%d", m_nSkinId);
  return file;
}

LRESULT SkinWindow::ResponseDefaultKeyEvent(WPARAM wParam) {
  // Escape is swallowed: only the window's own buttons close it.
  return wParam == VK_ESCAPE ? 1 : 0;
}

void SkinWindow::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  delete this;
}
