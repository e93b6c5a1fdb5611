// The agreement window: a child window laid over the sign-in dialog (the same size), with the
// agreement's title and its text in a read-only box. Only its own close button ends it.
#pragma once

#include "skinwindow.h"

#include <string>

class FrameAgreement : public SkinWindow {
public:
  // Creates and runs the window over the parent; its modal result.
  static int Run(HWND hWndParent, const std::string &strTitle, const std::string &strText);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  FrameAgreement(std::string strTitle, std::string strText);
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("AgreementWindow"); }
  // Every system command is swallowed: no system menu, Alt+F4 or system move.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
  std::string m_strTitle;
  std::string m_strText;
};
