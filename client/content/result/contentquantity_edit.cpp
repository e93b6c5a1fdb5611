// The batch-recognition page's papers in the editor, corrected and filed again, and deleting
// or clearing them from the list's context menu.
#include <content/result/contentquantity.h>

#include <content/combochoice.h>
#include <content/result/examnocheck.h>
#include <content/result/paneleditor.h>
#include <content/result/rowcolours.h>
#include <globalblocks.h>
#include <globals.h>

#include <ui/foreground.h>
#include <ui/popup_menu.h>

#include <win/desktop.h>
#include <win/sync.h>

#include <algorithm>

using namespace DuiLib;

namespace {

// OnListSelect does not open a paper with this bit; the operator is told to correct the template
// and scan again.
constexpr RecogErrorMask kTemplateBit = 0x400000;
// Front and back in doubt: the operator settles it before anything else.
constexpr RecogErrorMask kSidesInDoubtBit = 0x2;
// Negative, so that callers can test for failure with a plain comparison against 0.
constexpr int kUnfiled = -1168;

// Zero-based list columns that describe the paper. UnfilePaper blanks these in a room's row and
// leaves columns 0 to 2, which stay with the examinee.
enum Column { kStatus = 3, kTime = 4, kFile = 5 };

// A row carries its paper's address in its tag. A row without a paper has tag 0 and gives null,
// just as no row does.
_RESULT_NODE *PaperOf(const CControlUI *row) {
  return row ? reinterpret_cast<_RESULT_NODE *>(row->GetTag()) : nullptr;
}

void ShowControl(CControlUI *control, bool show) {
  if (control)
    control->SetVisible(show);
}

} // namespace

// The edited row is forgotten first, so whichever way this returns early, CommitEditor finds no
// paper to change. The editor opens only after the pages are read and the same row still shows the
// same paper.
void ContentQuantity::OnListSelect(TNotifyUI &) {
  m_pEditRow = nullptr;
  const int selected = m_pListResult ? m_pListResult->GetCurSel() : -1;
  CControlUI *row = selected < 0 ? nullptr : m_pListResult->GetItemAt(selected);
  _RESULT_NODE *node = PaperOf(row);
  if (!m_pEditor || !node) {
    if (m_pEditor)
      m_pEditor->Reset();
    ShowEditor(false);
    return;
  }
  if (node->errorMask & kTemplateBit) {
    ::MessageBox(m_hWnd, "请检查修改模板后重新扫描试卷", "提示", MB_OK);
    m_pEditor->Reset();
    ShowEditor(false);
    return;
  }
  // The page files are read on the pool behind the overlay.
  HGLOBAL pages[2] = {nullptr, nullptr};
  {
    const CheckOverlay overlay(this);
    RunServingMessages([this, node, &pages] {
      const DataLock lock(m_hmData);
      // A page that cannot be read is passed on as null, and the editor still opens with the other
      // one.
      for (int page = 0; page < 2; ++page)
        if (ImageRead(node, page, &pages[page]) < 0)
          pages[page] = nullptr;
      return 0;
    });
  }
  // The row may have gone while the UI thread served its messages.
  if (m_pListResult->GetCurSel() != selected ||
      PaperOf(m_pListResult->GetItemAt(selected)) != node) {
    // The editor has not been given these images yet, so they are freed here.
    for (HGLOBAL page : pages)
      FreeHGlobal(page);
    return;
  }
  m_pEditRow = row;
  // Only a paper marked notFound gets the list of schools, with its present school selected.
  const bool exception = node->answer.notFound != 0;
  ShowEditor(true);
  m_pEditor->Show(
      node->answer, pages, true, [this](TNotifyUI &msg) { CommitEditor(msg); },
      exception ? &m_mapSchools : nullptr, &m_mapStudents, 0);
  // No course id: a corrected number is not checked against the platform here.
  m_pEditor->SetContext(node, &m_lsResult, nullptr, std::string(), m_strExamId, m_hmData);
  m_pEditor->SelectPage(-1);
  m_pEditor->SelectPage(0);
  if (exception)
    m_pEditor->SelectSchool(node->student.schoolId);
  // While front and back are in doubt, the controls for settling the sides are shown and
  // ButtonModify is off. It is also off while a local import runs.
  const bool inDoubt = (node->errorMask & kSidesInDoubtBit) != 0;
  for (const char *name : {"ButtonReRecog", "ResultPCPerper1", "ResultPCPerper2", "ResultPCPerper"})
    ShowControl(m_pEditor->FindSubControl(name), inDoubt);
  if (CControlUI *modify = m_pEditor->FindSubControl("ButtonModify"))
    modify->SetEnabled(!inDoubt && m_nImportState != 1);
}

// The edits are made on a copy, so a refused correction leaves the filed paper as it was. An
// accepted one takes the paper out of its place, writes the copy back and files it again by its
// new data, because a corrected number may belong to another room.
void ContentQuantity::CommitEditor(TNotifyUI &msg) {
  _RESULT_NODE *node = PaperOf(m_pEditRow);
  if (!m_pEditor || !node || msg.lParam == 0)
    return;
  _RESULT_NODE copy;
  {
    const DataLock lock(m_hmData);
    copy.errorMask = node->errorMask;
    copy.status = node->status;
    copy.answer = node->answer;
    copy.student = node->student;
  }
  const std::int64_t mode = ChosenItem(m_pComboCourse) ? ChosenItem(m_pComboCourse)->GetTag() : 0;
  const auto organisation = m_mapExamOrg.find(m_strExamId);
  // The user's area is passed only when the exam's organisation is known and is a different one.
  // With area "A1" and an exam of "B2" it is "A1"; for an exam of "A1" or an unknown one it is
  // empty.
  const std::string schoolId =
      organisation != m_mapExamOrg.end() && organisation->second != g_strAreaId ? g_strAreaId
                                                                                : std::string();
  if (m_pEditor->CommitEdits(copy.answer, copy.errorMask, m_strMessage, static_cast<int>(mode),
                             schoolId, m_strTemplateId, false) < 0) {
    if (!m_strMessage.empty())
      ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
    return;
  }
  HGLOBAL turned[2] = {nullptr, nullptr};
  m_pEditor->GetRotatedImages(turned);
  // Done before the paper is filed again, so that it never stands in two places. UnfilePaper takes
  // the data lock itself, hence the call outside the locked blocks.
  UnfilePaper(m_pEditRow);
  int filed = 0;
  {
    const DataLock lock(m_hmData);
    // A paper whose status was 0 keeps it; any other status becomes 2.
    if (copy.status != 0)
      copy.status = 2;
    node->errorMask = copy.errorMask;
    node->status = copy.status;
    node->answer = copy.answer;
    node->student = copy.student;
    // Both pages must have a slot in all three lists, since the loop below indexes them without a
    // check.
    node->pageImages.resize(2, nullptr);
    node->pagePaths.resize(2);
    node->pageUrls.resize(2);
    for (int page = 0; page < 2; ++page) {
      if (!turned[page])
        continue;
      // A turned page replaces the old image, which is freed first. The path and address are
      // cleared because they lead to the unturned picture; a page that was not turned keeps all
      // three.
      FreeHGlobal(node->pageImages[page]);
      node->pageImages[page] = turned[page];
      node->pagePaths[page].clear();
      node->pageUrls[page].clear();
    }
    // Matched under the lock with no image event, as this paper does not come from the pipeline. A
    // positive result clears its errors, and the same result then goes to OnResultNode after the
    // lock is released.
    filed = OnImageMatchT(node, 1, nullptr);
    if (filed > 0)
      node->errorMask = 0;
  }
  OnResultNode(node, filed);
  // Cleared before the selection is dropped, so nothing that reacts to the change finds the
  // finished row.
  m_pEditRow = nullptr;
  if (m_pListResult)
    m_pListResult->SelectItem(-1);
  m_pEditor->Reset();
  ShowEditor(false);
  ::MessageBox(m_hWnd, "修改成功", "提示", MB_OK);
}

// Works in two steps: the paper is taken out of the data under the lock, then the row and the
// room's caption are brought into line without it. The paper itself is not freed; the caller still
// owns the next step, filing it again or deleting it.
int ContentQuantity::UnfilePaper(CControlUI *pRow) {
  _RESULT_NODE *node = PaperOf(pRow);
  if (!node)
    return kUnfiled;
  std::string name;
  std::string text;
  std::size_t count = 0;
  bool roomPaper = false;
  {
    const DataLock lock(m_hmData);
    // Found by the paper itself: its number may have changed since it was filed.
    for (auto &[room, nodes] : m_mapRoomNodes) {
      const auto paper = std::find_if(nodes.begin(), nodes.end(),
                                      [node](const auto &entry) { return entry.second == node; });
      if (paper == nodes.end())
        continue;
      nodes.erase(paper);
      name = room;
      const auto students = m_mapRoomStudents.find(room);
      // The caption uses the room's number when the room has known students, otherwise the key it
      // was filed under.
      text = students == m_mapRoomStudents.end() ? room : students->second.examRoomNo;
      count = nodes.size();
      roomPaper = true;
      break;
    }
    if (!roomPaper &&
        std::find(m_lsExceptNodes.begin(), m_lsExceptNodes.end(), node) != m_lsExceptNodes.end()) {
      m_lsExceptNodes.remove(node);
      name = kExceptionRoom;
      text = "异常";
      count = m_lsExceptNodes.size();
    } else if (!roomPaper) {
      return kUnfiled;
    }
  }
  if (roomPaper) {
    // An examinee's row stays in the room's list as a placeholder, and tag 0 makes PaperOf return
    // null for it. An exception's row stands for the paper alone and is removed.
    auto *row = dynamic_cast<CListTextElementUI *>(pRow);
    pRow->SetBkColor(kRowPlaceholder);
    pRow->SetTag(0);
    for (int column : {kStatus, kTime, kFile})
      if (row)
        row->SetText(column, "");
  } else if (m_pListResult) {
    // The pointer is dropped first, because the row is about to leave the list.
    if (m_pEditRow == pRow)
      m_pEditRow = nullptr;
    m_pListResult->Remove(pRow);
  }
  if (CControlUI *entry = FindRoomItem(name)) {
    // A room shows its filed papers against the number in the entry's tag: with 12 of 30 filed,
    // removing one turns "[12/30]" into "[11/30]". The exceptions show their count alone.
    const std::string caption = roomPaper ? text + " [" + std::to_string(count) + "/" +
                                                std::to_string(entry->GetTag()) + "]"
                                          : text + " [" + std::to_string(count) + "]";
    entry->SetText(caption.c_str());
  }
  return 0;
}

void ContentQuantity::OnRightClick(LPARAM lParam) {
  if (!m_pListResult)
    return;
  // The casts to short keep the sign: a low word of 0xFFFF becomes -1 and not 65535, so a point
  // left of or above the window fails the test below.
  const POINT point{static_cast<short>(lParam & 0xFFFF),
                    static_cast<short>((lParam >> 16) & 0xFFFF)};
  const RECT list = m_pListResult->GetPos();
  if (point.x < list.left || point.x >= list.right || point.y < list.top || point.y >= list.bottom)
    return;
  HMENU menu = LoadMenu(nullptr, kListMenu);
  if (!menu)
    return;
  if (HMENU popup = GetSubMenu(menu, 0)) {
    EnableMenuItem(popup, kClearCommand, MF_BYCOMMAND | MF_GRAYED);
    // The message gives client coordinates while the popup menu wants screen coordinates, so a
    // copy is converted.
    POINT screen = point;
    ClientToScreen(m_hWnd, &screen);
    // The choice is not returned here: it arrives at the window as WM_COMMAND and is handled in
    // ProcessWindowMessage.
    TrackPopupMenu(popup, TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr);
  }
  // This destroys the popup as well, since it is a submenu of the loaded menu.
  DestroyMenu(menu);
}

// A row without a paper, such as a placeholder, is ignored.
void ContentQuantity::DeleteSelectedPaper() {
  const int selected = m_pListResult ? m_pListResult->GetCurSel() : -1;
  CControlUI *row = selected < 0 ? nullptr : m_pListResult->GetItemAt(selected);
  _RESULT_NODE *node = PaperOf(row);
  if (!node)
    return;
  if (m_pEditRow == row)
    m_pEditRow = nullptr;
  // Taken out of its room or the exceptions first, so no count or row sees it again.
  if (UnfilePaper(row) < 0)
    return;
  // Its files go on the pool behind the overlay; no row or room holds it any more.
  {
    const CheckOverlay overlay(this);
    // The pointer is captured by value and the deletion takes the data lock on the pool, so it
    // does not overlap with other work done under that lock.
    RunServingMessages([this, node] {
      const DataLock lock(m_hmData);
      return DeleteNode(node);
    });
  }
  if (m_pEditor)
    m_pEditor->Reset();
  ShowEditor(false);
}

// The question is put here, so ResetPapers is told not to ask a second time.
void ContentQuantity::ConfirmClearAll() {
  if (::MessageBox(m_hWnd, "即将清空所有数据，是否继续？", "提示", MB_YESNO) == IDYES)
    ResetPapers(false);
}
