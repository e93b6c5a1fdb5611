// The settings page: the stored settings of the basic tab, the label presets' margins, the
// log upload, the password change and the update check, one tab each.
#pragma once

#include <content/contentbase.h>
#include <control/labelsettings.h>

#include <ui/layouts.h>
#include <ui/list.h>

#include <vector>

class ContentConfig : public ContentBase {
public:
  explicit ContentConfig(WindowTask *pTask);
  // Handles nothing and leaves the base's messages alone.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;

  void OnPageSelect(DuiLib::TNotifyUI &msg);
  void OnLabelSizeSelect(DuiLib::TNotifyUI &msg);
  void OnCheckSystem(DuiLib::TNotifyUI &msg);
  void OnBrowse(DuiLib::TNotifyUI &msg);
  void OnSave(DuiLib::TNotifyUI &msg);
  void OnCheckUpdate(DuiLib::TNotifyUI &msg);
  void OnUploadLogs(DuiLib::TNotifyUI &msg);
  void OnChangePassword(DuiLib::TNotifyUI &msg);

  DUI_DECLARE_MESSAGE_MAP()

protected:
  void LoadBasicSettings();
  void SaveBasicSettings();
  void SaveLabelMargins();
  void ShowLabelMargins(int preset);
  // Runs the work on the pool under the overlay with the text, the button disabled.
  void RunUnderOverlay(const char *text, DuiLib::CControlUI *button, WindowTask::Work work,
                       WindowTask::Done done);

  DuiLib::CListUI *m_pListPage = nullptr;
  DuiLib::CTabLayoutUI *m_pTablePage = nullptr;
  std::vector<_LABEL_SIZE> m_vecLabelSizes;
};
