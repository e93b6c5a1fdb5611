// The scan pages' shape: skins, hierarchy and activation; their pipeline comes with them.
#include <content/result/contentpattern.h>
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
