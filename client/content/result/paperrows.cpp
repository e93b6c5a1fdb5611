#include <content/result/paperrows.h>

#include <content/result/answertexts.h>
#include <content/result/paperbits.h>
#include <content/result/rowcolours.h>

#include <ui/markup_text.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

using namespace DuiLib;

namespace {

constexpr int kRowHeight = 36;
// Rows that stay in view while the correct ones move to the end.
constexpr int kScrollKeep = 8;

} // namespace

_RESULT_NODE *PaperOfRow(const CControlUI *row) {
  return reinterpret_cast<_RESULT_NODE *>(row->GetTag());
}

std::string UniqueRowName(const _RESULT_NODE *node) {
  char name[32];
  std::snprintf(name, sizeof name, "__%p", static_cast<const void *>(node));
  return name;
}

CListTextElementUI *NewPaperRow(const std::string &name) {
  auto *row = new CListTextElementUI;
  row->SetName(name.c_str());
  row->SetFixedHeight(kRowHeight);
  row->SetBkImage(kRowCheckImage);
  row->SetUserData("0");
  return row;
}

CListTextElementUI *FindRowNamed(CListUI *list, const std::string &name) {
  if (!list || name.empty())
    return nullptr;
  for (int i = 0; i < list->GetCount(); ++i) {
    CControlUI *row = list->GetItemAt(i);
    if (row->GetName() == name.c_str())
      return dynamic_cast<CListTextElementUI *>(row);
  }
  return nullptr;
}

void ToggleRowCheck(CControlUI *row) {
  const bool checked = row->GetUserData() == "1";
  row->SetUserData(checked ? "0" : "1");
  row->SetBkImage(checked ? kRowCheckImage : kRowCheckedImage);
}

void FillPaperCells(CListUI *list, CListTextElementUI *row, const _RESULT_NODE &node,
                    bool bLinkNumber) {
  RESULT_DATA data;
  AnswerToResultData(data, node.answer);
  // The list draws markup: what the sheet or the platform gave is escaped.
  std::string examNo =
      data.examNo.empty() ? std::string("error") : DuiLib::EscapeMarkup(data.examNo);
  if (bLinkNumber || !node.answer.scanPlace.empty() || (node.errorMask & 0x2))
    examNo = "<a>" + examNo + "</a>";
  row->SetText(kColumnExamNo, examNo.c_str());
  row->SetText(kColumnName, DuiLib::EscapeMarkup(node.student.name).c_str());
  row->SetText(kColumnRoom, DuiLib::EscapeMarkup(node.student.examRoomNo).c_str());
  row->SetText(kColumnStatus, RowStatusText(node.errorMask).c_str());
  row->SetText(kColumnAbsent, data.isAbsent ? "是" : "");
  row->SetText(kColumnOffender, data.isOffender ? "是" : "");
  row->SetText(kColumnObjective, data.objectiveAnswerStr.c_str());
  row->SetText(kColumnChosen, data.chooseQuestionNo.c_str());
  row->SetText(kColumnClass, DuiLib::EscapeMarkup(node.student.className).c_str());
  row->SetText(kColumnSeat, DuiLib::EscapeMarkup(node.student.seatNo).c_str());
  row->SetBkColor(RowColour(node.errorMask));
  if (node.errorMask != 0)
    list->SetItemIndex(row, 0);
}

namespace {

// What a refresh sets that is already so is left alone: each change repaints its row.
void SetRowText(CListTextElementUI *row, int column, const std::string &text) {
  if (row->GetText(column) != text.c_str())
    row->SetText(column, text.c_str());
}

void SetRowColour(CListTextElementUI *row, DWORD colour) {
  if (row->GetBkColor() != colour)
    row->SetBkColor(colour);
}

// The positions in `order` that keep their rows where they are: the longest run of rows
// whose list positions already increase in that order.
std::vector<bool> RowsInPlace(const std::vector<int> &positions) {
  std::vector<std::size_t> tails; // the last entry of the best run of each length
  std::vector<std::ptrdiff_t> back(positions.size(), -1);
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto at =
        std::lower_bound(tails.begin(), tails.end(), i, [&](std::size_t tail, std::size_t next) {
          return positions[tail] < positions[next];
        });
    if (at != tails.begin())
      back[i] = static_cast<std::ptrdiff_t>(*(at - 1));
    if (at == tails.end())
      tails.push_back(i);
    else
      *at = i;
  }
  std::vector<bool> kept(positions.size(), false);
  for (std::ptrdiff_t i = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); i >= 0;
       i = back[static_cast<std::size_t>(i)])
    kept[static_cast<std::size_t>(i)] = true;
  return kept;
}

// A row and where it stood when the refresh began.
struct PlacedRow {
  CControlUI *row;
  int position;
};

// Puts the list's rows into the order with as few moves as can be (each move renumbers the
// rows after it): the rows that already stand in that order stay, each other one goes
// right after the row before it.
void ArrangeRows(CListUI *list, const std::vector<PlacedRow> &order) {
  std::vector<int> positions;
  positions.reserve(order.size());
  for (const PlacedRow &placed : order)
    positions.push_back(placed.position);
  const std::vector<bool> kept = RowsInPlace(positions);
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (kept[i])
      continue;
    int target = 0;
    if (i > 0) {
      const int before = list->GetItemIndex(order[i - 1].row);
      target = list->GetItemIndex(order[i].row) < before ? before : before + 1;
    }
    list->SetItemIndex(order[i].row, target);
  }
}

} // namespace

void RefreshPaperRows(CListUI *list, const RefreshRules &rules) {
  if (!list)
    return;
  const int count = list->GetCount();
  // Rows to look at gather at the top and correct ones at the end, each group keeping its
  // order, so that a refresh never shuffles rows that did not change.
  std::vector<PlacedRow> top;
  std::vector<PlacedRow> middle;
  std::vector<PlacedRow> end;
  for (int i = 0; i < count; ++i) {
    CControlUI *control = list->GetItemAt(i);
    auto *row = dynamic_cast<CListTextElementUI *>(control);
    if (!row) {
      middle.push_back({control, i});
      continue;
    }
    const _RESULT_NODE *node = PaperOfRow(row);
    bool toEnd = false;
    if (node && !IsCorrectMask(node->errorMask)) {
      SetRowColour(row, RowColour(node->errorMask));
      SetRowText(row, rules.statusColumn, RowStatusText(node->errorMask));
    } else if (row->GetBkColor() != kRowPlaceholder) {
      SetRowColour(row, kRowCorrect);
      SetRowText(row, rules.statusColumn, "");
      toEnd = rules.correctToEnd;
    }
    const DWORD colour = row->GetBkColor();
    if (toEnd)
      end.push_back({row, i});
    else if (colour == kRowError || colour == kRowException)
      top.push_back({row, i});
    else
      middle.push_back({row, i});
  }
  const int toTop = static_cast<int>(top.size());
  const int toEnd = static_cast<int>(end.size());
  std::vector<PlacedRow> order = std::move(top);
  order.insert(order.end(), middle.begin(), middle.end());
  order.insert(order.end(), end.begin(), end.end());
  ArrangeRows(list, order);

  // Moved to the end: the rows still to look at stay in view.
  if (toEnd > 0) {
    const SIZE range = list->GetScrollRange();
    if (range.cy > 0) {
      SIZE pos = list->GetScrollPos();
      pos.cy = count - toTop - toEnd < kScrollKeep ? 0 : range.cy - range.cy / count * (toEnd - 1);
      list->SetScrollPos(pos);
    }
  }
  for (int i = 0; i < count; ++i)
    if (auto *row = dynamic_cast<CListTextElementUI *>(list->GetItemAt(i)))
      SetRowText(row, rules.serialColumn, std::to_string(i + 1));
}

CListTextElementUI *ReleasePaperRows(CListUI *list, _RESULT_NODE *node,
                                     const std::function<bool(CListTextElementUI *)> &goes) {
  CListTextElementUI *removed = nullptr;
  std::vector<_RESULT_NODE *> twins;
  const bool duplicate = node->errorMask & kDuplicateBit;
  for (int i = 0; list && i < list->GetCount(); ++i) {
    auto *row = dynamic_cast<CListTextElementUI *>(list->GetItemAt(i));
    if (!row)
      continue;
    _RESULT_NODE *paper = PaperOfRow(row);
    if (paper == node) {
      row->SetTag(0);
      if (goes(row))
        removed = row;
    } else if (duplicate && paper && !paper->student.examNo.empty() &&
               paper->student.examNo == node->student.examNo) {
      twins.push_back(paper);
    }
  }
  // The last paper of a pair is no longer a duplicate.
  if (twins.size() == 1)
    twins.front()->errorMask &= ~kDuplicateBit;
  return removed;
}

RowTally TallyRows(CListUI *list) {
  RowTally tally;
  for (int i = 0; list && i < list->GetCount(); ++i) {
    const DWORD colour = list->GetItemAt(i)->GetBkColor();
    if (colour == kRowError) {
      tally.error = true;
      break;
    }
    tally.allCorrect = tally.allCorrect && colour == kRowCorrect;
    tally.exceptions += colour == kRowException;
    tally.placeholders += colour == kRowPlaceholder;
  }
  return tally;
}

std::string ForceSubmitQuestion(const RowTally &tally) {
  if (tally.exceptions > 0 && tally.placeholders > 0)
    return "有待确认异常，且信息不全，是否强制提交？";
  if (tally.placeholders > 0)
    return "考生信息不全，是否强制提交？";
  if (tally.exceptions > 0)
    return "有待确认异常，是否强制提交？";
  return std::string();
}
