// The batch-recognition page's question how the front and back image files of one sheet are
// named in a folder to import: 0 sequential numbers, 1 number suffixes, 2 letter suffixes.
#pragma once

#include <skinwindow.h>

class ContentBase;

class DlgThirdPartyStyle : public SkinWindow {
public:
  DlgThirdPartyStyle() : SkinWindow(629) {}

  // Runs the dialog over the page's window. *pStyle is 1 from the start and follows the
  // last option clicked, also when the operator then cancels; *pResult is 0 for "确定" and
  // 1 for "取消". The object deletes itself when its window goes; the modal result, or -1.
  int DoModal(ContentBase *pParentPage, int *pStyle, int *pResult);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("FileNameStyleWindow"); }

private:
  ContentBase *m_pParentPage = nullptr;
  int *m_pStyleOut = nullptr;
  int *m_pResultOut = nullptr;
};
