// The notification-area icon of a window: a QSystemTrayIcon whose clicks reach the window
// as its callback message (wParam = the icon id, lParam = WM_LBUTTONUP, WM_RBUTTONUP or
// WM_LBUTTONDBLCLK), as the programs handle them in their window procedures.
#pragma once

#include <ui/base.h>

#include <memory>

class QSystemTrayIcon;

namespace DuiLib {

class CTrayIcon {
public:
  CTrayIcon();
  // Removes the icon.
  ~CTrayIcon();
  CTrayIcon(const CTrayIcon &) = delete;
  CTrayIcon &operator=(const CTrayIcon &) = delete;

  // The icon is the program's resource `uIconIDResource` of type "ICON" (any image format
  // Qt reads), else the application's window icon. Replaces an icon made before.
  bool CreateTrayIcon(HWND hWnd, UINT uIconIDResource, LPCTSTR lpszToolTipText,
                      UINT uCallbackMessage);
  void DeleteTrayIcon();
  bool SetTooltipText(LPCTSTR lpszToolTipText);
  CDuiString GetTooltipText() const;
  bool IsCreated() const { return m_pIcon != nullptr; }

  // The Qt icon, for tests that click it (null before CreateTrayIcon).
  QSystemTrayIcon *GetSystemTrayIcon() const { return m_pIcon.get(); }

private:
  std::unique_ptr<QSystemTrayIcon> m_pIcon;
};

} // namespace DuiLib
