// The editor panel of one recognised paper. Its process-wide part: the recognition template
// it remembers for re-recognition and question outlines.
#pragma once

#include <string>

#include "recogtemplate.h"

#include <win/types.h>

class PanelEditor {
public:
  virtual ~PanelEditor() = default;
  // The main window hands the editor its input keys and clicks; non-zero when handled.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT &lResult, DWORD dwMsgMapID = 0) {
    (void)hWnd, (void)uMsg, (void)wParam, (void)lParam, (void)lResult, (void)dwMsgMapID;
    return FALSE;
  }
  static void SetRecogTemplate(const std::string &config, int count, const HGLOBAL images[]) {
    ::SetRecogTemplate(config, count, images);
  }
  static RecogTemplate GetRecogTemplate() { return ::GetRecogTemplate(); }
};
