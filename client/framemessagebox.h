// The two-button confirmation box the template pages ask before saving a doubtful template
// (mode 2: "取消保存" answers 0, "继续保存" answers 1; the title bar's close answers 0).
#pragma once

#include "skinwindow.h"

#include <string>

namespace DuiLib {
class CButtonUI;
class CTextUI;
} // namespace DuiLib

class FrameMessageBox : public SkinWindow {
public:
  FrameMessageBox(std::string strMessage, int nMode);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;
  void OnButtonClick(DuiLib::TNotifyUI &msg);
  void SetInfoText(const std::string &strMessage);
  void ApplyMode(int nMode);
  int RunOver(HWND hWndParent);

  DUI_DECLARE_MESSAGE_MAP()

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("FrameMessageBox"); }

private:
  DuiLib::CTextUI *m_pLabelInfo = nullptr;
  DuiLib::CButtonUI *m_pButtonCancel = nullptr;
  DuiLib::CButtonUI *m_pButtonOK = nullptr;
  std::string m_strMessage;
  int m_nMode;
};

// Runs a FrameMessageBox over the parent: 1 for "继续保存", 0 for "取消保存" or the title
// bar's close. In other modes "确定" answers 1 and "取消" 0.
int ShowMessageBox(HWND hWndParent, const std::string &strMessage, int nMode);
