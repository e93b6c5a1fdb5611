// The paper-scan list's links: ticking a row, opening a paper in the result editor or, for a
// number saved before, in the duplicate editor, and taking the corrected paper back into the
// batch (its duplicates, new pages, upload and row).
#include <content/result/contentpattern.h>

#include <content/controlstate.h>
#include <content/result/examnocheck.h>
#include <content/result/examnoeditor.h>
#include <content/result/paneleditor.h>
#include <content/result/paperbits.h>
#include <content/result/paperrows.h>
#include <globalblocks.h>
#include <globals.h>

#include <win/desktop.h>
#include <win/sync.h>

#include <algorithm>
#include <set>

using namespace DuiLib;

namespace {

// Bits of errorMask as OpenPaper reads them: 0x2 brings up the school list and is passed on to
// RequireReRecognition, 0x80 leads to the duplicate editor, and 0x400000 ends the opening with a
// message.
constexpr std::uint32_t kPagesSwapped = 0x2;
constexpr std::uint32_t kSavedTwice = 0x80;
constexpr std::uint32_t kTemplateFailure = 0x400000;

_RESULT_NODE *PaperOf(const CControlUI *row) { return row ? PaperOfRow(row) : nullptr; }

} // namespace

// The tick itself is the row's user data, "1" or "0", which IsRowTicked reads; the image just
// mirrors it. Change both here together, or the row shows one state and acts on the other.
void ContentPattern::SetRowTicked(CControlUI *row, bool ticked) {
  row->SetUserData(ticked ? "1" : "0");
  row->SetBkImage(ticked ? kRowCheckedImage : kRowCheckImage);
}

bool ContentPattern::IsRowTicked(const CControlUI *row) { return row->GetUserData() == "1"; }

// wParam is the index of the clicked link: 0 ticks the row, 1 acts on its paper. A sender that is
// no row of this list is dropped first.
void ContentPattern::OnListLink(TNotifyUI &msg) {
  auto *row = dynamic_cast<CListTextElementUI *>(msg.pSender);
  if (!row || !m_pListResult || m_pListResult->GetItemIndex(row) < 0)
    return;
  if (msg.wParam == 0) {
    ToggleRowCheck(row);
  } else if (msg.wParam == 1) {
    // A row without a paper has nothing to open. Its link marks the examinee absent, and just
    // while the column still shows that offer.
    if (!PaperOf(row)) {
      if (std::string(row->GetText(kColumnAbsent)) == kSetAbsentLink)
        MarkAbsentRow(row);
      return;
    }
    OpenPaper(row);
  }
}

// Rebuilds the list in place, since SetContext gave the editor its address. A paper can be in both
// m_lsResult and m_mapRoomPapers, as in the repeat check, so the set lets it in once.
void ContentPattern::RefreshEditorPapers() {
  const DataLock lock(m_hmData);
  std::set<_RESULT_NODE *> seen;
  m_lsEditorPapers.clear();
  for (_RESULT_NODE *paper : m_lsResult)
    if (seen.insert(paper).second)
      m_lsEditorPapers.push_back(paper);
  for (const auto &[examNo, paper] : m_mapRoomPapers)
    if (seen.insert(paper).second)
      m_lsEditorPapers.push_back(paper);
}

int ContentPattern::CourseMode() const {
  return static_cast<int>(CurrentSelection().courseCategory);
}

void ContentPattern::OpenPaper(CListTextElementUI *row) {
  _RESULT_NODE *node = PaperOf(row);
  std::uint32_t mask = 0;
  bool schoolsShown = false;
  {
    // Copied out under the lock, so that the message box and the editors below run without holding
    // it.
    const DataLock lock(m_hmData);
    mask = node->errorMask;
    schoolsShown = node->answer.notFound != 0 || (mask & kPagesSwapped);
  }
  if (mask & kTemplateFailure) {
    ::MessageBox(m_hWnd, "请检查修改模板后重新扫描试卷", "提示", MB_OK);
    return;
  }
  const bool savedTwice = mask & kSavedTwice;
  if (CControlUI *container = FindSubControl(savedTwice ? "ExamNoEditor" : "PanelEditor"))
    container->SetVisible(true);
  m_pListResult->SetVisible(false);
  // OnEditorAction finds the paper through this row; a null pointer there means that the row has
  // gone meanwhile.
  m_pEditRow = row;
  RefreshEditorPapers();
  const SchoolTable *schools = schoolsShown ? &m_mapSchools : nullptr;

  if (savedTwice) {
    const int shown =
        node->keepLocal ? ShowLocalDuplicate(node, schools) : ShowServerDuplicate(node, schools);
    if (shown < 0) {
      // The view went back to the list after its box.
      m_pEditRow = nullptr;
      // Leaving here skips the disabling of ButtonDelete and ButtonClear, as the list is in view
      // again.
      return;
    }
  } else if (m_pEditor) {
    HGLOBAL pages[2] = {nullptr, nullptr};
    {
      // A written page is read back from its file.
      const CheckOverlay overlay(this);
      RunServingMessages([&] {
        ImageRead(node, 0, &pages[0]);
        ImageRead(node, 1, &pages[1]);
        return 0;
      });
    }
    m_pEditor->Show(
        node->answer, pages, true, [this](TNotifyUI &msg) { OnEditorAction(msg); }, schools,
        &m_mapStudents, CourseMode());
    m_pEditor->SetContext(
        node, &m_lsEditorPapers, [this, node] { RefindStudent(node); }, m_strCourseId, m_strExamId,
        m_hmData);
    m_pEditor->SelectPage(-1);
    m_pEditor->SelectPage(0);
    if (schools)
      m_pEditor->SelectSchool(node->student.schoolId);
    m_pEditor->RequireReRecognition(mask & kPagesSwapped);
  }
  // Both are off while the editor is open, because its callback holds this node as a raw pointer.
  // After the result editor, OnEditorAction turns them on again.
  EnableControl(FindSubControl("ButtonDelete"), false);
  EnableControl(FindSubControl("ButtonClear"), false);
}

// Restores the view and forgets the row. The two buttons are left to the caller.
void ContentPattern::CloseEditor() {
  if (m_pEditor)
    m_pEditor->Reset();
  if (CControlUI *container = FindSubControl("PanelEditor"))
    container->SetVisible(false);
  if (m_pListResult)
    m_pListResult->SetVisible(true);
  m_pEditRow = nullptr;
}

// lParam 0 closes without saving. Otherwise the editor closes when TakeEditedPaper returns 0; on a
// refusal it stays open with the operator's input, and the message says what is wanted.
void ContentPattern::OnEditorAction(TNotifyUI &msg) {
  std::string message;
  bool close = true;
  if (msg.lParam != 0) {
    close = false;
    if (!m_pEditRow)
      message = "本条扫描数据已被删除，请返回列表重新扫描！";
    else if (_RESULT_NODE *node = PaperOf(m_pEditRow))
      close = TakeEditedPaper(node, message) == 0;
  }
  if (close)
    CloseEditor();
  if (!message.empty()) {
    ::MessageBox(m_hWnd, message.c_str(), "错误", MB_ICONERROR);
  } else if (close) {
    EnableControl(FindSubControl("ButtonDelete"), true);
    EnableControl(FindSubControl("ButtonClear"), true);
  }
}

// An exam that is not in m_mapExamOrg, or that belongs to g_strAreaId itself, gives an empty id.
std::string ContentPattern::CheckSchoolId() const {
  // A level-4 exam of another organisation: only this area's schools.
  const auto level4 = m_mapExamOrg.find(m_strExamId);
  return level4 != m_mapExamOrg.end() && level4->second != g_strAreaId ? g_strAreaId
                                                                       : std::string();
}

// Moves new page images into the paper; a null entry keeps the page it has. With pages {null, h},
// page 0 is untouched, while page 1 gets h and loses its path and URL. The empty URL is what makes
// WriteEditedPages write the paper again.
void ContentPattern::ReplacePages(_RESULT_NODE *node, HGLOBAL pages[2]) {
  const DataLock lock(m_hmData);
  for (std::size_t page = 0; page < 2; ++page) {
    if (!pages[page])
      continue;
    if (node->pageImages.size() <= page)
      node->pageImages.resize(page + 1, nullptr);
    if (node->pagePaths.size() <= page)
      node->pagePaths.resize(page + 1);
    if (node->pageUrls.size() <= page)
      node->pageUrls.resize(page + 1);
    FreeHGlobal(node->pageImages[page]);
    node->pageImages[page] = pages[page];
    node->pagePaths[page].clear();
    node->pageUrls[page].clear();
    // The node owns the block from here on; the caller's slot is emptied so that it is not freed
    // twice.
    pages[page] = nullptr;
  }
}

ContentPattern::EditedPaper ContentPattern::CopyForEdit(const _RESULT_NODE *node) {
  const DataLock lock(m_hmData);
  return {node->errorMask, node->answer, node->student};
}

// MatchStudent works on a whole node, so a temporary one carries the three edited parts there and
// back. The real paper is not touched.
int ContentPattern::MatchEdited(EditedPaper &edit) {
  _RESULT_NODE copy;
  copy.answer = edit.answer;
  copy.student = edit.student;
  copy.errorMask = edit.mask;
  const DataLock lock(m_hmData);
  const int result = MatchStudent(&copy);
  edit = {copy.errorMask, copy.answer, copy.student};
  return result;
}

// Works on a copy until the checks have passed: a return of -1 leaves the paper as it was. After
// that the paper is written back, taken out of its row, list and map, and filed again under its
// corrected number.
int ContentPattern::TakeEditedPaper(_RESULT_NODE *node, std::string &message) {
  EditedPaper edit = CopyForEdit(node);
  auto &[mask, answer, student] = edit;
  // Both numbers are kept from before the edit: papers that shared them may be left without a
  // partner and are rechecked at the end.
  const std::string recognisedNo = answer.examNo;
  const std::string oldNo = student.examNo;
  RefreshEditorPapers();
  if (m_pEditor->CommitEdits(answer, mask, message, CourseMode(), CheckSchoolId(), m_strTemplateId,
                             false) < 0)
    return -1;
  if (answer.notFound != 0) {
    // An examinee added by hand.
    if (m_pEditor->GetSelectedSchool(student.schoolId) < 0) {
      message = "请选择一个学校";
      return -1;
    }
    // In mode 2 the room number comes from the batch's first filed paper (OnResultNode). Before
    // that there is no room to add an examinee to.
    if (m_nCheckMode == 2 && m_strRoomNo.empty()) {
      message = "未检测到正常考生";
      return -1;
    }
    // A nonzero flag keeps the paper out of the duplicate check below, which would match it again.
    answer.notFound = 1;
  }
  // The match result is not looked at: a paper that still finds no examinee is taken as edited.
  if (student.examNo.empty())
    MatchEdited(edit);
  {
    const DataLock lock(m_hmData);
    if (node->status != 0)
      node->status = 2;
    node->errorMask = mask;
    node->answer = answer;
    node->student = student;
  }
  HGLOBAL rotated[2] = {nullptr, nullptr};
  m_pEditor->GetRotatedImages(rotated);
  ReplacePages(node, rotated);

  RemoveResultNode(node, 0, 0);
  {
    const DataLock lock(m_hmData);
    // CheckDuplicateInMemory sets notFound to 1 when the match fails. It is put back to 0, so that
    // the operator's corrected paper is not turned into a hand-added one.
    if (node->answer.notFound == 0) {
      CheckDuplicateInMemory(node, nullptr, nullptr);
      node->answer.notFound = 0;
    }
    if (m_nCheckMode == 2) {
      // Searched by paper, not by number, since the entry may stand under the number before the
      // edit. If A moves from 12 to 15 and B holds 15, entry 12 goes, the emplace fails and A goes
      // to m_lsResult.
      std::erase_if(m_mapRoomPapers, [node](const auto &entry) { return entry.second == node; });
      m_lsResult.remove(node);
      // Another paper's entry stays its own: this one then waits in the list.
      const bool filed = m_mapRoomPapers.emplace(node->answer.examNo, node).second;
      if (!filed || m_bRepeatCheck)
        m_lsResult.push_back(node);
      // In the repeat check a number given up by this paper may now go to another paper in the
      // list. emplace fills gaps and leaves existing entries alone.
      if (m_bRepeatCheck && m_mapRoomPapers.size() < m_lsResult.size())
        for (_RESULT_NODE *paper : m_lsResult)
          m_mapRoomPapers.emplace(paper->answer.examNo, paper);
    } else {
      m_lsResult.push_back(node);
    }
    // Pairs are marked again below from the rows.
    node->errorMask = 0;
  }
  WriteEditedPages(node);

  AddResultRow(node, m_nCheckMode, 1, 0);
  // With its row back, a paper now sharing a number is marked with it.
  if (node->student.examNo != oldNo) {
    RecheckRowDuplicates(node->student.examNo);
    RecheckRowDuplicates(oldNo);
  }
  if (!recognisedNo.empty())
    RecheckRowDuplicates(recognisedNo);
  RefreshRows(0);
  return 0;
}

// A page without a URL counts as unwritten. With both URLs present nothing is written or queued,
// so an edit of the answers alone ends here.
void ContentPattern::WriteEditedPages(_RESULT_NODE *node) {
  bool unwritten = false;
  {
    const DataLock lock(m_hmData);
    for (std::size_t page = 0; page < 2; ++page)
      unwritten = unwritten || page >= node->pageUrls.size() || node->pageUrls[page].empty();
  }
  if (!unwritten)
    return;
  const CheckOverlay overlay(this);
  RunServingMessages([&] {
    const DataLock lock(m_hmData);
    ImageWrite(node, m_strBatchFolder, false, false);
    // A paper kept here is uploaded later from the local-upload page.
    if (m_bNetwkLocal != 0 && !node->keepLocal) {
      {
        // m_csUpload is taken inside m_hmData; code taking both the other way round could
        // deadlock. The search keeps a paper in the queue once and m_nPendingUploads in step with
        // it.
        std::lock_guard uploads(m_csUpload);
        if (std::find(m_lsUpload.begin(), m_lsUpload.end(), node) == m_lsUpload.end()) {
          m_lsUpload.push_back(node);
          ++m_nPendingUploads;
        }
      }
      SetEvent(m_heUpload);
      SetEvent(m_heUpload2);
    }
    return 0;
  });
}

// The editor's callback from SetContext. Unlike MatchEdited it changes the paper itself, under the
// lock.
int ContentPattern::RefindStudent(_RESULT_NODE *node) {
  if (!node)
    return -1;
  const DataLock lock(m_hmData);
  return MatchStudent(node);
}

// Marks are derived from the rows: two or more papers with the number all get the bit, a single
// one loses it. An empty number is skipped, or papers without a number would count as duplicates
// of each other. The caller refreshes the rows afterwards.
void ContentPattern::RecheckRowDuplicates(const std::string &examNo) {
  if (examNo.empty() || !m_pListResult)
    return;
  const DataLock lock(m_hmData);
  std::vector<_RESULT_NODE *> papers;
  for (int i = 0; i < m_pListResult->GetCount(); ++i)
    if (_RESULT_NODE *paper = PaperOf(m_pListResult->GetItemAt(i));
        paper && paper->student.examNo == examNo)
      papers.push_back(paper);
  if (papers.size() >= 2)
    for (_RESULT_NODE *paper : papers)
      paper->errorMask |= kDuplicateBit;
  else if (papers.size() == 1)
    papers.front()->errorMask &= ~kDuplicateBit;
}
