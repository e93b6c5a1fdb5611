// The paper rows of the paper-scan page: one row of ListResult per paper, the room's
// placeholder rows, their colours and order, and taking papers out of the page.
#include <content/result/contentpattern.h>

#include <content/result/answertexts.h>
#include <content/result/examnocheck.h>
#include <content/result/rowcolours.h>
#include <windowmessages.h>

#include <win/message_queue.h>
#include <win/sync.h>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace DuiLib;

namespace {

constexpr int kRowHeight = 36;
constexpr char kRowCheckImage[] =
    "file='image\\CTRL_CHECK3_FORE.png' dest='13,11,27,25' source='0,0,14,14'";
constexpr char kRowCheckCell[] = "<a>  </a>";
constexpr char kSetAbsentLink[] = "<a>设置</a>";
constexpr std::uint32_t kDuplicateBit = 0x40;
// Exceptions that leave a room examinee's placeholder to the paper even with CheckRepeat.
constexpr std::uint32_t kRoomExceptionBits =
    0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 | 0x80000;
// Rows that stay in view while the correct ones move to the end.
constexpr int kScrollKeep = 8;

// Columns of the paper-scan layout.
enum Column {
  kCheck = 0,
  kSerial = 1,
  kExamNo = 2,
  kName = 3,
  kRoom = 4,
  kStatus = 5,
  kAbsent = 6,
  kOffender = 7,
  kObjective = 8,
  kChosen = 9,
  kClass = 10,
  kSeat = 11,
};

_RESULT_NODE *PaperOf(const CControlUI *row) {
  return reinterpret_cast<_RESULT_NODE *>(row->GetTag());
}

std::string UniqueRowName(const _RESULT_NODE *node) {
  char name[32];
  std::snprintf(name, sizeof name, "__%p", static_cast<const void *>(node));
  return name;
}

std::string Unlinked(std::string text) {
  if (text.size() >= 4 && text.rfind("<a>", 0) == 0) {
    text.erase(0, 3);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "</a>") == 0)
      text.erase(text.size() - 4);
  }
  return text;
}

} // namespace

CListTextElementUI *ContentPattern::NewRow(const std::string &name) {
  auto *row = new CListTextElementUI;
  row->SetName(name.c_str());
  row->SetFixedHeight(kRowHeight);
  row->SetPadding({16, 0, 0, 0});
  row->SetBkImage(kRowCheckImage);
  row->SetUserData("0");
  return row;
}

CListTextElementUI *ContentPattern::FindRow(const std::string &name) const {
  if (!m_pListResult || name.empty())
    return nullptr;
  for (int i = 0; i < m_pListResult->GetCount(); ++i) {
    CControlUI *row = m_pListResult->GetItemAt(i);
    if (row->GetName() == name.c_str())
      return dynamic_cast<CListTextElementUI *>(row);
  }
  return nullptr;
}

int ContentPattern::FillRoomRows(const std::string &strRoom) {
  const auto room = m_mapRoomStudents.find(strRoom);
  if (room == m_mapRoomStudents.end() || !m_pListResult)
    return 1;
  m_nRoomTotal = static_cast<int>(room->second.students.size());
  int serial = 1;
  for (const _STUDENT_INFO *student : room->second.students) {
    CListTextElementUI *row = NewRow(student->examNo);
    row->SetBkColor(kRowPlaceholder);
    m_pListResult->Add(row);
    row->SetText(kCheck, kRowCheckCell);
    row->SetText(kSerial, std::to_string(serial++).c_str());
    row->SetText(kExamNo, student->examNo.c_str());
    row->SetText(kName, student->name.c_str());
    row->SetText(kRoom, student->examRoomNo.c_str());
    row->SetText(kAbsent, kSetAbsentLink);
  }
  return serial;
}

void ContentPattern::FillRowCells(CListTextElementUI *pRow, const _RESULT_NODE &node) {
  RESULT_DATA data;
  AnswerToResultData(data, node.answer);
  std::string examNo = data.examNo.empty() ? std::string("error") : data.examNo;
  if (!node.answer.scanPlace.empty() || (node.errorMask & 0x2))
    examNo = "<a>" + examNo + "</a>";
  pRow->SetText(kExamNo, examNo.c_str());
  pRow->SetText(kName, node.student.name.c_str());
  pRow->SetText(kRoom, node.student.examRoomNo.c_str());
  pRow->SetText(kStatus, RowStatusText(node.errorMask).c_str());
  pRow->SetText(kAbsent, data.isAbsent ? "是" : "");
  pRow->SetText(kOffender, data.isOffender ? "是" : "");
  pRow->SetText(kObjective, data.objectiveAnswerStr.c_str());
  pRow->SetText(kChosen, data.chooseQuestionNo.c_str());
  pRow->SetText(kClass, node.student.className.c_str());
  pRow->SetText(kSeat, node.student.seatNo.c_str());
  pRow->SetBkColor(RowColour(node.errorMask));
  if (node.errorMask != 0)
    m_pListResult->SetItemIndex(pRow, 0);
}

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
    const bool toPlaceholder = !m_bRepeatCheck || IsCorrectMask(mask) ||
                               ((mask & kRoomExceptionBits) && !(mask & kDuplicateBit));
    if (toPlaceholder)
      row = FindRow(examNo);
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
    row->SetText(bNoCheckColumn ? 0 : kCheck, bNoCheckColumn ? "" : kRowCheckCell);
    row->SetText(bNoCheckColumn ? 0 : kSerial, std::to_string(serial).c_str());
  }
  row->SetTag(reinterpret_cast<UINT_PTR>(pNode));
  if (bFill && !bNoCheckColumn)
    FillRowCells(row, *pNode);
  RefreshRows(bNoCheckColumn);
  return m_pListResult->GetItemIndex(row);
}

void ContentPattern::RefreshRows(int bNoCheckColumn) {
  if (!m_pListResult)
    return;
  const auto MoveRow = [this](CListTextElementUI *row, int index) {
    if (row->GetIndex() != index)
      m_pListResult->SetItemIndex(row, index);
  };
  const DataLock lock(m_hmData);
  const int serialColumn = bNoCheckColumn ? 0 : kSerial;
  const int statusColumn = bNoCheckColumn ? 3 : kStatus;
  const int count = m_pListResult->GetCount();
  std::vector<CControlUI *> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    rows.push_back(m_pListResult->GetItemAt(i));

  // Rows to look at gather at the top and correct ones at the end, each group keeping its
  // order, so that a refresh never shuffles rows that did not change.
  int toTop = 0;
  int toEnd = 0;
  for (CControlUI *control : rows) {
    auto *row = dynamic_cast<CListTextElementUI *>(control);
    if (!row)
      continue;
    const _RESULT_NODE *node = PaperOf(row);
    if (node && !IsCorrectMask(node->errorMask)) {
      row->SetBkColor(RowColour(node->errorMask));
      row->SetText(statusColumn, RowStatusText(node->errorMask).c_str());
    } else if (row->GetBkColor() != kRowPlaceholder) {
      row->SetBkColor(kRowCorrect);
      row->SetText(statusColumn, "");
      if (m_nCheckMode == 2) {
        MoveRow(row, count - 1);
        ++toEnd;
      }
    }
    const DWORD colour = row->GetBkColor();
    if (colour == kRowError || colour == kRowException)
      MoveRow(row, toTop++);
  }
  // Moved to the end: the rows still to look at stay in view.
  if (toEnd > 0) {
    const SIZE range = m_pListResult->GetScrollRange();
    if (range.cy > 0) {
      SIZE pos = m_pListResult->GetScrollPos();
      pos.cy = count - toTop - toEnd < kScrollKeep ? 0 : range.cy - range.cy / count * (toEnd - 1);
      m_pListResult->SetScrollPos(pos);
    }
  }
  for (int i = 0; i < count; ++i)
    if (auto *row = dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(i)))
      row->SetText(serialColumn, std::to_string(i + 1).c_str());
}

int ContentPattern::RemoveResultNode(_RESULT_NODE *pNode, int bFree, int bForce) {
  {
    const DataLock lock(m_hmData);
    // Erased by value: the paper may have been renumbered since it was filed.
    std::erase_if(m_mapRoomPapers, [pNode](const auto &entry) { return entry.second == pNode; });
    m_lsResult.remove(pNode);

    CControlUI *removed = nullptr;
    std::vector<_RESULT_NODE *> twins;
    const bool duplicate = pNode->errorMask & kDuplicateBit;
    for (int i = 0; m_pListResult && i < m_pListResult->GetCount(); ++i) {
      auto *row = dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(i));
      if (!row)
        continue;
      _RESULT_NODE *paper = PaperOf(row);
      if (paper == pNode) {
        row->SetTag(0);
        const DWORD colour = row->GetBkColor();
        const bool roomRow = m_nCheckMode == 2 &&
                             (!m_bRepeatCheck || colour == kRowCorrect || colour == kRowException);
        const std::string name = row->GetName();
        if (!roomRow || name.rfind('_', 0) == 0 || bForce) {
          removed = row;
        } else {
          row->SetBkColor(kRowPlaceholder);
          for (int column = kStatus; column <= kSeat; ++column)
            row->SetText(column, "");
          row->SetText(kExamNo, Unlinked(row->GetText(kExamNo)).c_str());
          row->SetText(kAbsent, kSetAbsentLink);
        }
      } else if (duplicate && paper && !paper->student.examNo.empty() &&
                 paper->student.examNo == pNode->student.examNo) {
        twins.push_back(paper);
      }
    }
    // The last paper of a pair is no longer a duplicate.
    if (twins.size() == 1)
      twins.front()->errorMask &= ~kDuplicateBit;
    if (removed) {
      if (m_pEditRow == removed)
        m_pEditRow = nullptr;
      m_pListResult->Remove(removed);
    }
    if (bFree)
      DeleteNode(pNode);
  }
  PostMessage(m_hWnd, WM_UPLOAD_PROGRESS, 0, 0);
  return 0;
}

int ContentPattern::ClearResults(int bReload, int nMode) {
  {
    const DataLock lock(m_hmData);
    // A paper may be in both containers (CheckRepeat) or only in the map: each goes once.
    std::set<_RESULT_NODE *> papers(m_lsResult.begin(), m_lsResult.end());
    for (const auto &[examNo, node] : m_mapRoomPapers)
      papers.insert(node);
    m_mapRoomPapers.clear();
    m_lsResult.clear();
    for (_RESULT_NODE *node : papers)
      FreeNode(node);
  }
  LoadObjectiveQuestions();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  m_pEditRow = nullptr;
  m_nRoomTotal = 0;
  return Reset(bReload != 0, nMode);
}
