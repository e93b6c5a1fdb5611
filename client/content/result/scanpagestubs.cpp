// The scan pages' shape: skins, hierarchy and activation; their pipeline comes with them.
#include <content/result/contentpattern.h>
#include <content/result/contentrescan.h>
#include <content/result/examnoeditor.h>

// What the duplicate editor's answers do to the papers comes with the list commands; until
// then the editor only closes.
void ContentPattern::OnLocalDuplicateConfirm(DuiLib::TNotifyUI &) {
  m_pExamNoEditor->Clear();
  HideDuplicateEditor();
}

void ContentPattern::OnServerDuplicateConfirm(DuiLib::TNotifyUI &) {
  m_pExamNoEditor->Clear();
  HideDuplicateEditor();
}

ContentRescan::ContentRescan(WindowTask *pTask) : ContentResult(pTask) { m_nXmlId = 617; }

bool ContentRescan::Activate() {
  ContentBase::Activate();
  LoadExams(1);
  return true;
}

int ContentRescan::OnTemplateLoaded(UINT) { return 0; }
int ContentRescan::OnImageMatchT(_RESULT_NODE *, int, _IMAGE_EVENT *) { return -1; }
int ContentRescan::OnResultNode(_RESULT_NODE *, int) { return 0; }
int ContentRescan::ShowProgress(int, int) { return 0; }
int ContentRescan::OnUploadFinished() { return 0; }
