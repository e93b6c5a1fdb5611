// The paper-scan page's recovery prompt: unsaved scan data of an earlier run were found;
// the operator starts a new scan or recovers, watches the loading animation while the page
// brings the papers back and confirms the count. The page hears of it through messages
// only: WM_RECOVER_START (wParam the dialog's window) when recovery is asked for,
// WM_RECOVER_CANCEL (the same wParam) when the operator gives up while it runs, and the
// dialog hears WM_RECOVER_DONE (wParam the count) back; a count for a closed dialog is lost.
// A recovery that could not run answers WM_RECOVER_DONE with lParam its failure (2 the exam,
// 3 the course no longer listed, else the loading's negated result).
#pragma once

#include <skinwindow.h>

#include <string>

class ContentBase;

namespace DuiLib {
class CControlUI;
}

class DlgRecoverInfo : public SkinWindow {
public:
  DlgRecoverInfo() : SkinWindow(5005) {}

  // Runs the dialog over the page's window; the answer goes to *pResult: 0 new scan,
  // 1 cancelled, 2 recovered and confirmed. The object deletes itself when its window goes.
  // The modal result, or -1 when the window could not be created.
  int DoModal(ContentBase *pParentPage, int nSkinId, const std::string &strExamName,
              const std::string &strCourseName, int *pResult);

  // A word on the platform's state beside the question and the count (none when empty):
  // shown in both, taller by its lines. Before DoModal.
  void SetNotice(const std::string &notice) { m_strNotice = notice; }

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;
  // The page's count of papers brought back: the done state.
  void OnRecoverDone(int nCount);
  // The end of a recovery that could not run: the reason, the cache kept.
  void OnRecoverFailed(int nFailure);

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("RecoverInfoDialog"); }
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

private:
  void Show(const char *name, bool bVisible);
  // The end state: title, icon (null keeps the skin's), and the note below.
  void ShowEnd(const char *title, const char *icon, const std::string &note);

  ContentBase *m_pParentPage = nullptr;
  DuiLib::CControlUI *m_pLabelExam = nullptr;
  DuiLib::CControlUI *m_pLabelCourse = nullptr;
  DuiLib::CControlUI *m_pLabelInfo = nullptr;
  DuiLib::CControlUI *m_pLabelLoad = nullptr;
  DuiLib::CControlUI *m_pLableMsg = nullptr;
  DuiLib::CControlUI *m_pLabelInfoImg = nullptr;
  DuiLib::CControlUI *m_pLableCount = nullptr;
  DuiLib::CControlUI *m_pNewBtn = nullptr;
  DuiLib::CControlUI *m_pRecoverBtn = nullptr;
  DuiLib::CControlUI *m_pOkBtn = nullptr;
  DuiLib::CControlUI *m_pCancelBtn = nullptr;
  std::string m_strExamName;
  std::string m_strCourseName;
  std::string m_strNotice;
  int *m_pResultOut = nullptr;
  bool m_bLoading = false;
};
