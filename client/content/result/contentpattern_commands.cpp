// The paper-scan list's commands: deleting the ticked papers, clearing the batch behind a
// pause of the upload workers, and opening the template check.
#include <content/result/contentpattern.h>

#include <content/controlstate.h>
#include <content/result/examnocheck.h>
#include <content/result/paperrows.h>
#include <content/template/dlgchecktemplate.h>
#include <texthelpers.h>

#include <win/desktop.h>
#include <win/sync.h>

using namespace DuiLib;

void ContentPattern::DeleteSelected() {
  if (!m_pListResult)
    return;
  bool anyTicked = false;
  for (int i = 0; i < m_pListResult->GetCount() && !anyTicked; ++i)
    anyTicked = IsRowTicked(m_pListResult->GetItemAt(i));
  if (!anyTicked) {
    ::MessageBox(m_hWnd, "请先选中要删除的数据！", "提示", MB_OK);
    return;
  }
  if (::MessageBox(m_hWnd, "是否删除选中的扫描数据？", "提示", MB_YESNO) != IDYES)
    return;

  for (int i = m_pListResult->GetCount() - 1; i >= 0; --i) {
    CControlUI *row = m_pListResult->GetItemAt(i);
    if (!IsRowTicked(row))
      continue;
    if (m_nCheckMode == 2)
      SetRowTicked(row, false);
    _RESULT_NODE *node = PaperOfRow(row);
    // A placeholder stops the command; rows handled before it stay deleted.
    if (!node)
      break;
    // Outside room mode the row goes with its paper.
    RemoveResultNode(node, 1, 0);
  }
  if (m_bRepeatCheck) {
    const DataLock lock(m_hmData);
    for (_RESULT_NODE *paper : m_lsResult)
      m_mapRoomPapers[paper->answer.examNo] = paper;
  }
  RefreshRows(0);
}

void ContentPattern::ClearAll() {
  if (CountPapers() > 0 &&
      ::MessageBox(m_hWnd, "是否清除未保存的扫描数据？", "提示", MB_YESNO) != IDYES)
    return;
  EnableControl(FindSubControl("ButtonClear"), false);
  ShowLoading(0, "正在清空...");
  if (RunAsync(
          0, [this](int) { return PauseUploads(); },
          [this](int, int result) { ClearDone(result); }) < 0)
    ClearDone(-1);
}

void ContentPattern::ClearDone(int) {
  ShowLoading(-1, nullptr);
  {
    const DataLock lock(m_hmData);
    m_strBatchFolder.clear();
    m_strRoomNo.clear();
    // The batch is discarded with its files; a paper still being put goes when its put ends.
    m_lsEditorPapers.clear();
    for (_RESULT_NODE *paper : TakeBatchPapers(m_lsResult, m_mapRoomPapers))
      DeleteNode(paper);
  }
  ReleaseTempCache();
  ClearResults(0, 0);
  if (m_pListResult)
    m_pListResult->RemoveAll();
  if (m_hePause)
    ResetEvent(m_hePause);
  m_pEditRow = nullptr;
  EnableControl(FindSubControl("ButtonClear"), true);
}

void ContentPattern::CheckTemplate() {
  // Runs modally: it returns once its window and its jobs have ended, after handing the
  // template it loaded or saved to this page.
  DlgCheckTemplate dialog(this, &m_scanner, m_strExamId, GetColonPart(m_strCourseId, 1),
                          GetColonPart(m_strTemplateId, 1), m_strDataDir);
}
