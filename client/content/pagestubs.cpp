// The pages that only choose an exam and a course so far; what each does with them comes
// with the page itself.
#include <content/contentconfig.h>
#include <content/contentexam.h>
#include <content/contentexcept.h>
#include <content/contentlocal.h>
#include <content/contentprint.h>
#include <content/contentprogress.h>
#include <content/contentstatist.h>
#include <content/contenttemplate.h>

#include <globals.h>
#include <windowmessages.h>

ContentExam::ContentExam(WindowTask *pTask) : ContentBase(2001, pTask) {}

BOOL ContentExam::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT &, DWORD) {
  return FALSE;
}

ContentConfig::ContentConfig(WindowTask *pTask) : ContentBase(603, pTask) {}

BOOL ContentConfig::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT &, DWORD) {
  return FALSE;
}

ContentTemplate::ContentTemplate(WindowTask *pTask) : ContentBase(606, pTask) {}

bool ContentTemplate::Activate() {
  ContentBase::Activate();
  LoadExams(1);
  return true;
}

ContentExcept::ContentExcept(WindowTask *pTask) : ContentBase(608, pTask) {}

bool ContentExcept::Activate() {
  ContentBase::Activate();
  LoadExams(0);
  return true;
}

ContentProgress::ContentProgress(WindowTask *pTask) : ContentBase(613, pTask) {}

bool ContentProgress::Activate() {
  ContentBase::Activate();
  m_bConfirmChange = 0;
  LoadExams(0);
  return true;
}

ContentStatist::ContentStatist(WindowTask *pTask) : ContentBase(604, pTask) {}

bool ContentStatist::Activate() {
  ContentBase::Activate();
  m_bConfirmChange = 0;
  m_strFourthId = g_strChosenIds[3];
  g_strChosenIds[3].clear();
  LoadExams(0);
  return true;
}

ContentPrint::ContentPrint(WindowTask *pTask) : ContentBase(610, pTask) {}

bool ContentPrint::Activate() {
  ContentBase::Activate();
  m_bConfirmChange = 0;
  LoadExams(1);
  return true;
}

ContentLocal::ContentLocal(WindowTask *pTask, std::string preScanId)
    : ContentBase(631, pTask), m_strPreScanId(std::move(preScanId)) {}

BOOL ContentLocal::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT &lResult,
                                        DWORD dwMsgMapID) {
  if (dwMsgMapID != 0 || uMsg != WM_BROWSER_NAVIGATE)
    return FALSE;
  lResult = 0;
  return TRUE;
}

int ContentLocal::CreateContent(DuiLib::CContainerUI *pParent) {
  ContentBase::CreateContent(pParent);
  m_jsonParams["pre_scan_id"] = m_strPreScanId;
  return 0;
}

bool ContentLocal::Activate() {
  ContentBase::Activate();
  m_bConfirmChange = 0;
  LoadExams(1);
  return true;
}

int ContentLocal::ReloadScans() {
  if (m_strExamId.empty())
    return 0;
  m_jsonParams["data"] = Json::Value(Json::arrayValue);
  return 0;
}
