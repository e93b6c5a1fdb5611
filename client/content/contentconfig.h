// The settings page.
#pragma once

#include <content/contentbase.h>

class ContentConfig : public ContentBase {
public:
  explicit ContentConfig(WindowTask *pTask);
  // Handles nothing and leaves the base's messages alone.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
};
