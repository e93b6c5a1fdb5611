// The paper rows of the paper-scan page: one row of ListResult per paper, the room's
// placeholder rows, their colours and order, and taking papers out of the page.
#include <content/result/contentpattern.h>

#include <content/result/answertexts.h>
#include <content/result/examnocheck.h>
#include <content/result/paperbits.h>
#include <content/result/paperrows.h>
#include <content/result/rowcolours.h>
#include <windowmessages.h>

#include <ui/markup_text.h>

#include <win/message_queue.h>
#include <win/sync.h>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace DuiLib;

namespace {

// Exceptions that leave a room examinee's placeholder to the paper even with CheckRepeat.
constexpr std::uint32_t kRoomExceptionBits =
    0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000;

// Strips the link tags from a cell's text: "<a>1203</a>" gives "1203". The closing tag is looked
// for only after an opening one was removed, so plain text comes back unchanged, and so does a
// bare "<a>".
std::string Unlinked(std::string text) {
  if (text.size() >= 4 && text.rfind("<a>", 0) == 0) {
    text.erase(0, 3);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "</a>") == 0)
      text.erase(text.size() - 4);
  }
  return text;
}

} // namespace

CListTextElementUI *ContentPattern::NewRow(const std::string &name) { return NewPaperRow(name); }

CListTextElementUI *ContentPattern::FindRow(const std::string &name) const {
  return FindRowNamed(m_pListResult, name);
}

// Returns the next free serial, not the number of rows: 30 students give 31, while an unknown room
// or a page without a list gives 1 and leaves m_nRoomTotal as it was.
int ContentPattern::FillRoomRows(const std::string &strRoom) {
  const auto room = m_mapRoomStudents.find(strRoom);
  if (room == m_mapRoomStudents.end() || !m_pListResult)
    return 1;
  m_nRoomTotal = static_cast<int>(room->second.students.size());
  int serial = 1;
  for (const _STUDENT_INFO *student : room->second.students) {
    // The exam number becomes the row's name, which is how AddResultRow later finds the
    // placeholder for a scanned paper.
    CListTextElementUI *row = NewRow(student->examNo);
    row->SetBkColor(kRowPlaceholder);
    m_pListResult->Add(row);
    row->SetText(kColumnCheck, kRowCheckCell);
    row->SetText(kColumnSerial, std::to_string(serial++).c_str());
    row->SetText(kColumnExamNo, DuiLib::EscapeMarkup(student->examNo).c_str());
    row->SetText(kColumnName, DuiLib::EscapeMarkup(student->name).c_str());
    row->SetText(kColumnRoom, DuiLib::EscapeMarkup(student->examRoomNo).c_str());
    row->SetText(kColumnAbsent, kSetAbsentLink);
  }
  return serial;
}

void ContentPattern::FillRowCells(CListTextElementUI *pRow, const _RESULT_NODE &node) {
  FillPaperCells(m_pListResult, pRow, node, false);
}

// Puts a paper into its room placeholder or into a new top row and returns the row's index, or -1
// without a list. bFill has no effect when bNoCheckColumn is set.
int ContentPattern::AddResultRow(_RESULT_NODE *pNode, int nCheckMode, int bFill,
                                 int bNoCheckColumn) {
  if (!m_pListResult)
    return -1;
  const DataLock lock(m_hmData);
  const std::string &examNo = pNode->answer.examNo;
  const std::uint32_t mask = pNode->errorMask;
  CListTextElementUI *row = nullptr;
  std::string name = examNo;
  int serial = m_pListResult->GetCount() + 1;
  if (nCheckMode == 2) {
    // Without the repeat check every paper may take its placeholder. With it, a correct paper may,
    // and so may one with a room exception such as 0x4000, unless the duplicate bit is set too.
    const bool toPlaceholder = !m_bRepeatCheck || IsCorrectMask(mask) ||
                               ((mask & kRoomExceptionBits) && !(mask & kDuplicateBit));
    if (toPlaceholder)
      row = FindRow(examNo);
    // With the exam number check off, a paper that got no placeholder receives a generated name
    // and serial -1, so it can't pass for the student's own row. With the check on it keeps the
    // exam number and the next serial.
    if (!row && !(m_pCheckExamNo && m_pCheckExamNo->IsSelected())) {
      name.clear();
      serial = -1;
    }
  }
  if (!row) {
    if (name.empty())
      name = UniqueRowName(pNode);
    row = NewRow(name);
    m_pListResult->AddAt(row, 0);
    // Without the check column both writes go to column 0, so the serial must come second to
    // remain there.
    row->SetText(bNoCheckColumn ? 0 : kColumnCheck, bNoCheckColumn ? "" : kRowCheckCell);
    row->SetText(bNoCheckColumn ? 0 : kColumnSerial, std::to_string(serial).c_str());
  }
  // The tag is a bare pointer to the paper, so whoever frees the paper must deal with its row as
  // well.
  row->SetTag(reinterpret_cast<UINT_PTR>(pNode));
  if (bFill && !bNoCheckColumn)
    FillRowCells(row, *pNode);
  // Papers shown together are refreshed once, after the last of them.
  if (!m_bRowBatch)
    RefreshRows(bNoCheckColumn);
  // Asked for only after the refresh, which in check mode 2 is told to put correct rows at the
  // end. During a row batch the index may still change with the later refresh.
  return m_pListResult->GetItemIndex(row);
}

// AddResultRow calls this with the data lock already held, so the lock must allow the same thread
// to take it twice.
void ContentPattern::RefreshRows(int bNoCheckColumn) {
  RefreshRules rules;
  rules.serialColumn = bNoCheckColumn ? 0 : kColumnSerial;
  rules.statusColumn = bNoCheckColumn ? 3 : kColumnStatus;
  rules.correctToEnd = m_nCheckMode == 2;
  const DataLock lock(m_hmData);
  RefreshPaperRows(m_pListResult, rules);
}

int ContentPattern::RemoveResultNode(_RESULT_NODE *pNode, int bFree, int bForce) {
  {
    const DataLock lock(m_hmData);
    ForgetBatchPaper(pNode, m_lsResult, m_mapRoomPapers);
    m_lsEditorPapers.remove(pNode);
    // The callback answers true for a row that has to go and false for one it has turned back into
    // a placeholder.
    CControlUI *removed = ReleasePaperRows(m_pListResult, pNode, [&](CListTextElementUI *row) {
      const DWORD colour = row->GetBkColor();
      // The colour stands in for the paper's error mask here: under the repeat check only correct
      // and exception rows count as room rows, in line with the choice AddResultRow makes.
      const bool roomRow = m_nCheckMode == 2 &&
                           (!m_bRepeatCheck || colour == kRowCorrect || colour == kRowException);
      const std::string name = row->GetName();
      if (!roomRow || name.rfind('_', 0) == 0 || bForce)
        return true;
      // Its room's placeholder again.
      row->SetBkColor(kRowPlaceholder);
      for (int column = kColumnStatus; column <= kColumnSeat; ++column)
        row->SetText(column, "");
      // FillRoomRows shows the number as plain text, so a link put around it for the paper is
      // taken off again.
      row->SetText(kColumnExamNo, Unlinked(row->GetText(kColumnExamNo)).c_str());
      row->SetText(kColumnAbsent, kSetAbsentLink);
      return false;
    });
    if (removed) {
      if (m_pEditRow == removed)
        m_pEditRow = nullptr;
      m_pListResult->Remove(removed);
    }
    // Freed last, because the lists and rows above are searched by this pointer. With bFree at 0
    // the paper stays with the caller.
    if (bFree)
      DeleteNode(pNode);
  }
  PostMessage(m_hWnd, WM_UPLOAD_PROGRESS, 0, 0);
  return 0;
}

// Frees the batch's papers under the lock, then drops the rows whose tags pointed at them and the
// edit row, and ends in Reset, whose result is returned.
int ContentPattern::ClearResults(int bReload, int nMode) {
  {
    const DataLock lock(m_hmData);
    m_lsEditorPapers.clear();
    for (_RESULT_NODE *node : TakeBatchPapers(m_lsResult, m_mapRoomPapers))
      FreeNode(node);
  }
  LoadObjectiveQuestions();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  m_pEditRow = nullptr;
  m_nRoomTotal = 0;
  return Reset(bReload != 0, nMode);
}
