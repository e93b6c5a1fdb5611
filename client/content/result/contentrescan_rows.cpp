// The rescan page's rows: a paper in its examinee's rescan row or a row of its own, their
// colours and order, taking papers out again, deleting the checked ones and clearing all.
#include <content/result/contentrescan.h>

#include <content/result/examnocheck.h>
#include <content/result/paperbits.h>
#include <content/result/paperrows.h>
#include <content/result/rowcolours.h>
#include <windowmessages.h>

#include <ui/markup_text.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace DuiLib;

namespace {

// Set by AddResultRow on a paper whose exam number is not in the rescan list.
constexpr std::uint32_t kNotRescannedBit = 0x20;

} // namespace

// The pointer leads into m_lsRescan and is good only until ApplyRescanList replaces the list;
// sorting does not move the entries.
const _STUDENT_INFO *ContentRescan::FindRescanEntry(const std::string &examNo) const {
  for (const _STUDENT_INFO &entry : m_lsRescan)
    if (entry.examNo == examNo)
      return &entry;
  return nullptr;
}

// A leading underscore marks a row made for one paper, while the platform's items are named by
// exam number. RemoveResultNode relies on this to tell rows it may remove from rows it must
// restore.
bool ContentRescan::IsUniqueRow(const CControlUI *row) {
  const std::string name = row->GetName();
  return !name.empty() && name.front() == '_';
}

void ContentRescan::RestoreRescanRow(CListTextElementUI *row) const {
  // Back to the rescan item as the platform listed it.
  row->SetBkColor(kRowPlaceholder);
  for (int column = kColumnStatus; column <= kColumnSeat; ++column)
    row->SetText(column, "");
  // If the entry has left the list since, the row gets no values back.
  if (const _STUDENT_INFO *entry = FindRescanEntry(std::string(row->GetName()))) {
    row->SetText(kColumnExamNo, ("<a>" + DuiLib::EscapeMarkup(entry->examNo) + "</a>").c_str());
    row->SetText(kColumnName, DuiLib::EscapeMarkup(entry->name).c_str());
    row->SetText(kColumnRoom, DuiLib::EscapeMarkup(entry->examRoomNo).c_str());
  }
}

CListTextElementUI *ContentRescan::NewRow(_RESULT_NODE *pNode) {
  CListTextElementUI *row = NewPaperRow(UniqueRowName(pNode));
  m_pListResult->AddAt(row, 0);
  row->SetText(kColumnCheck, kRowCheckCell);
  row->SetText(kColumnSerial, "-1");
  return row;
}

// Shows a paper in its examinee's rescan row if that row is free, else in a new row at the top.
// Returns the row's index, or -1 without a list.
int ContentRescan::AddResultRow(_RESULT_NODE *pNode) {
  if (!m_pListResult)
    return -1;
  const DataLock lock(m_hmData);
  const std::string &examNo = pNode->answer.examNo;
  // A paper without an exam number is not marked, since there is nothing to look up.
  if (!examNo.empty() && !FindRescanEntry(examNo))
    pNode->errorMask |= kNotRescannedBit;
  CListTextElementUI *row = FindRowNamed(m_pListResult, examNo);
  // A row that shows another paper keeps it: both papers stay in view.
  if (row && PaperOfRow(row) && PaperOfRow(row) != pNode)
    row = nullptr;
  if (!row)
    row = NewRow(pNode);
  // The tag ties the row to the paper by a plain pointer, so the row must let go of it before the
  // paper is freed.
  row->SetTag(reinterpret_cast<UINT_PTR>(pNode));
  FillPaperCells(m_pListResult, row, *pNode, true);
  RefreshRows();
  // Asked for only after RefreshRows, which may have changed the order.
  return m_pListResult->GetItemIndex(row);
}

void ContentRescan::RefreshRows() {
  // AddResultRow calls this while holding the same lock, so m_hmData has to let one thread take it
  // twice.
  const DataLock lock(m_hmData);
  RefreshPaperRows(m_pListResult, RefreshRules{});
}

// Takes the paper out of the batch, the editor's list and the rows before freeing it, so nothing
// still points to it. With bFree false the node lives on and the caller must look after it.
int ContentRescan::RemoveResultNode(_RESULT_NODE *pNode, bool bFree) {
  {
    const DataLock lock(m_hmData);
    ForgetBatchPaper(pNode, m_lsResult, m_mapRoomPapers);
    m_lsEditorPapers.remove(pNode);
    // The callback returns true for a row that should go with its paper. A rescan item's row is
    // reset and stays, ready for another sheet.
    CControlUI *removed = ReleasePaperRows(m_pListResult, pNode, [this](CListTextElementUI *row) {
      if (IsUniqueRow(row))
        return true;
      RestoreRescanRow(row);
      return false;
    });
    if (removed) {
      if (m_pEditRow == removed)
        m_pEditRow = nullptr;
      m_pListResult->Remove(removed);
    }
    if (bFree)
      DeleteNode(pNode);
  }
  // A wParam of 0 makes OnUploadProgress refresh the counters and rows later.
  PostMessage(m_hWnd, WM_UPLOAD_PROGRESS, 0, 0);
  return 0;
}

void ContentRescan::ForgetBatch() {
  {
    const DataLock lock(m_hmData);
    // OnImageMatchT picks a folder and room only when these are empty, so clearing them starts a
    // new batch with the next paper.
    m_strBatchFolder.clear();
    m_strRoomNo.clear();
  }
  ClearResults(0, 0);
  if (m_pListResult)
    m_pListResult->RemoveAll();
}

int ContentRescan::ClearResults(int bReload, int nMode) {
  {
    const DataLock lock(m_hmData);
    // These pointers refer to papers freed just below, so they go first.
    m_lsEditorPapers.clear();
    // Page files stay: after a submit they are the saved batch.
    for (_RESULT_NODE *node : TakeBatchPapers(m_lsResult, m_mapRoomPapers))
      FreeNode(node);
  }
  LoadQuestionTypes();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  m_pEditRow = nullptr;
  return Reset(bReload != 0, nMode);
}

void ContentRescan::DeleteChecked() {
  if (!m_pListResult)
    return;
  // The rows are gathered first because removing papers changes the list that the loop walks.
  std::vector<CControlUI *> checked;
  for (int i = 0; i < m_pListResult->GetCount(); ++i)
    if (CControlUI *row = m_pListResult->GetItemAt(i); row->GetUserData() == "1")
      checked.push_back(row);
  if (checked.empty()) {
    ::MessageBox(m_hWnd, "请先选中要删除的数据！", "提示", MB_OK);
    return;
  }
  if (::MessageBox(m_hWnd, "是否删除选中的扫描数据？", "提示", MB_YESNO) != IDYES)
    return;
  for (auto row = checked.rbegin(); row != checked.rend(); ++row) {
    // A rescan item's row outlives its paper and RestoreRescanRow does not touch the tick, so it
    // is taken off here.
    if (m_nCheckMode == 2)
      ToggleRowCheck(*row);
    _RESULT_NODE *paper = PaperOfRow(*row);
    // A rescan item without a paper has nothing to delete: the command ends there.
    if (!paper)
      return;
    RemoveResultNode(paper, true);
  }
  RefreshRows();
}

void ContentRescan::ClearAll() {
  if (CountPapers() > 0 &&
      ::MessageBox(m_hWnd, "是否清除未保存的扫描数据？", "提示", MB_YESNO) != IDYES)
    return;
  CControlUI *clear = FindSubControl("ButtonClear");
  if (clear)
    clear->SetEnabled(false);
  ShowLoading(0, "正在清空...");
  RunAsync(
      0,
      [this](int) {
        PauseUploads();
        return 0;
      },
      [this, clear](int, int) {
        ShowLoading(-1, nullptr);
        // The papers are freed only after PauseUploads has returned on the pool.
        ForgetBatch();
        if (m_hePause)
          ResetEvent(m_hePause);
        if (clear)
          clear->SetEnabled(true);
      });
}
