// Dialog 1130: the notice that the scanner vendor's driver is old, with "暂不升级" (2) and
// "立即升级" (1).
#pragma once

#include <skinwindow.h>

#include <win/types.h>

#include <optional>

inline constexpr int kDriverNoticeSkin = 1130;

// The point that centres a window of that size on the primary screen.
POINT ScreenCentreOrigin(int nWidth, int nHeight);

// The dialog's procedure: WM_INITDIALOG moves the window to the POINT lParam points to;
// WM_COMMAND 1 or 2 ends it with that code; a WM_CLOSE that carries no answer ends it with
// 2. The code the dialog ends with, or nothing.
std::optional<int> DriverNoticeProc(DuiLib::CWindowWnd &dialog, UINT uMsg, WPARAM wParam,
                                    LPARAM lParam);

class DlgDriverNotice : public SkinWindow {
public:
  // Runs the notice modally over the owner: 1 upgrade, 2 not now (also when closed), -1
  // when it could not be shown.
  static int Run(HWND hWndOwner);

  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DlgDriverNotice() : SkinWindow(kDriverNoticeSkin) {}
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("DlgDriverNotice"); }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
  POINT m_origin{};
};
