// The local-upload page: an embedded web page that uploads scans kept in the local store.
#pragma once

#include <content/contentbase.h>

#include <json/value.h>

class ContentLocal : public ContentBase {
public:
  // `preScanId` is the exam the main window hands over; it reaches the web page's launch
  // parameters as "pre_scan_id".
  ContentLocal(WindowTask *pTask, std::string preScanId = std::string());
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  // Re-reads the chosen exam's scans into the web page's parameters; 0, or -1 on failure.
  int ReloadScans();

  const Json::Value &WebParameters() const { return m_jsonParams; }

protected:
  std::string m_strPreScanId;
  Json::Value m_jsonParams;
};
