// Opening a rescanned paper in the editor from its row, and filing it again once corrected.
#include <content/result/contentrescan.h>

#include <content/result/examnocheck.h>
#include <content/result/paneleditor.h>
#include <content/result/paperrows.h>
#include <globalblocks.h>
#include <globals.h>

#include <win/desktop.h>
#include <win/sync.h>

using namespace DuiLib;

namespace {

// A paper with this bit does not open in the editor; OnLink asks for the template to be corrected
// and the paper scanned again.
constexpr std::uint32_t kTemplateBit = 0x400000;
constexpr std::uint32_t kFrontUnsureBit = 0x2;
// Set by CommitEditor when another paper is already filed under the corrected number.
constexpr std::uint32_t kDuplicateBit = 0x40;

void EnableControl(CControlUI *control, bool enable) {
  if (control)
    control->SetEnabled(enable);
}

} // namespace

// Replaces the list with the unfiled papers followed by the filed ones. It holds borrowed pointers
// only, and the caller holds m_hmData because both sources are read.
void ContentRescan::GatherPapers() {
  m_lsEditorPapers = m_lsResult;
  for (const auto &[examNo, node] : m_mapRoomPapers)
    m_lsEditorPapers.push_back(node);
}

// A link with wParam 1 on a row with a paper opens the editor; any other link, or a row still
// waiting for its paper, just toggles the row's check.
void ContentRescan::OnLink(TNotifyUI &msg) {
  CControlUI *row = msg.pSender;
  if (!row || !m_pListResult || row->GetParent() == nullptr)
    return;
  _RESULT_NODE *paper = PaperOfRow(row);
  if (msg.wParam != 1 || !paper) {
    ToggleRowCheck(row);
    return;
  }
  if (paper->errorMask & kTemplateBit) {
    ::MessageBox(m_hWnd, "请检查修改模板后重新扫描试卷", "提示", MB_OK);
    return;
  }
  if (!m_pEditor)
    return;
  if (CControlUI *container = FindSubControl("PanelEditor"))
    container->SetVisible(true);
  m_pListResult->SetVisible(false);
  // CommitEditor finds the paper again through this row, so it must stay valid as long as the
  // editor is open.
  m_pEditRow = row;
  HGLOBAL pages[2] = {nullptr, nullptr};
  ImageRead(paper, 0, &pages[0]);
  ImageRead(paper, 1, &pages[1]);
  // The school list is passed only for a paper without an examinee; for the others it is null.
  m_pEditor->Show(
      paper->answer, pages, true, [this](TNotifyUI &action) { CommitEditor(action); },
      paper->answer.notFound ? &m_mapSchools : nullptr, &m_mapStudents, 0);
  {
    const DataLock lock(m_hmData);
    GatherPapers();
  }
  // The editor is given the address of m_lsEditorPapers, which is why that list is a member and
  // not a local of this method.
  m_pEditor->SetContext(
      paper, &m_lsEditorPapers,
      [this, paper] {
        const DataLock lock(m_hmData);
        MatchStudent(paper);
      },
      m_strCourseId, m_strExamId, m_hmData);
  m_pEditor->SelectPage(-1);
  m_pEditor->SelectPage(0);
  if (paper->answer.notFound)
    m_pEditor->SelectSchool(paper->student.schoolId);
  m_pEditor->RequireReRecognition(paper->errorMask & kFrontUnsureBit);
  // Deleting or clearing could free the paper the editor is working on, so both buttons stay off
  // until CloseEditor.
  EnableControl(FindSubControl("ButtonDelete"), false);
  EnableControl(FindSubControl("ButtonClear"), false);
}

// The editor is reset before m_lsEditorPapers is cleared, since it was given that list's address
// to check numbers against.
void ContentRescan::CloseEditor() {
  if (m_pEditor)
    m_pEditor->Reset();
  if (CControlUI *container = FindSubControl("PanelEditor"))
    container->SetVisible(false);
  if (m_pListResult)
    m_pListResult->SetVisible(true);
  m_pEditRow = nullptr;
  {
    const DataLock lock(m_hmData);
    m_lsEditorPapers.clear();
  }
  EnableControl(FindSubControl("ButtonDelete"), true);
  EnableControl(FindSubControl("ButtonClear"), true);
}

// An action with lParam 0 closes the editor without changes. Otherwise the edits go into a copy,
// and each failed check returns with the paper untouched and the editor still open.
void ContentRescan::CommitEditor(TNotifyUI &msg) {
  _RESULT_NODE *paper = m_pEditRow ? PaperOfRow(m_pEditRow) : nullptr;
  if (!paper || !m_pEditor)
    return;
  if (msg.lParam == 0) {
    CloseEditor();
    return;
  }
  _RESULT_NODE copy;
  copy.errorMask = paper->errorMask;
  copy.answer = paper->answer;
  std::string schoolId;
  // The school id stays empty unless the exam is listed under an organisation other than
  // g_strAreaId.
  if (const auto organisation = m_mapExamOrg.find(m_strExamId);
      organisation != m_mapExamOrg.end() && organisation->second != g_strAreaId)
    schoolId = g_strAreaId;
  std::string message;
  // The mode is the tag of the chosen course's entry, or 0 when no course is chosen.
  const int nMode =
      m_pComboCourse && m_pComboCourse->GetCurSel() >= 0
          ? static_cast<int>(m_pComboCourse->GetItemAt(m_pComboCourse->GetCurSel())->GetTag())
          : 0;
  const int committed = m_pEditor->CommitEdits(copy.answer, copy.errorMask, message, nMode,
                                               schoolId, m_strTemplateId, true);
  copy.student = paper->student;
  if (committed < 0) {
    ::MessageBox(m_hWnd, message.c_str(), "错误", MB_ICONERROR);
    return;
  }
  // A paper without an examinee needs a school chosen by the operator and, in check mode 2, a room
  // number already known for the batch.
  if (copy.answer.notFound) {
    if (m_pEditor->GetSelectedSchool(copy.student.schoolId) < 0)
      return;
    // Read into a local under the lock, so that the mutex is free again while the message box
    // waits for the operator.
    bool noRoom = false;
    {
      const DataLock lock(m_hmData);
      noRoom = m_nCheckMode == 2 && m_strRoomNo.empty();
    }
    if (noRoom) {
      ::MessageBox(m_hWnd, "未检测到正常考生", "错误", MB_ICONERROR);
      return;
    }
  }
  if (copy.student.examNo.empty()) {
    const DataLock lock(m_hmData);
    MatchStudent(&copy);
  }

  if (paper->status != 0)
    paper->status = 2;
  paper->errorMask = copy.errorMask;
  paper->answer = copy.answer;
  paper->student = copy.student;
  // Each turned image handle ends either in the paper or freed, never in both.
  HGLOBAL rotated[2] = {nullptr, nullptr};
  m_pEditor->GetRotatedImages(rotated);
  for (int page = 0; page < 2; ++page) {
    if (!rotated[page] || paper->pageImages.size() <= static_cast<std::size_t>(page)) {
      FreeHGlobal(rotated[page]);
      continue;
    }
    const DataLock lock(m_hmData);
    FreeHGlobal(paper->pageImages[page]);
    paper->pageImages[page] = rotated[page];
    // A turned page loses its old path and URL. The empty URL makes unwritten true below: turning
    // only the back page empties pageUrls[1], and the paper is written again.
    if (paper->pagePaths.size() > static_cast<std::size_t>(page))
      paper->pagePaths[page].clear();
    if (paper->pageUrls.size() > static_cast<std::size_t>(page))
      paper->pageUrls[page].clear();
  }

  // Takes the paper out of the page without freeing it, since the code below files the same node
  // anew.
  RemoveResultNode(paper, false);
  {
    const DataLock lock(m_hmData);
    if (paper->answer.notFound == 0) {
      CheckDuplicateInMemory(paper, nullptr, nullptr);
      copy.answer.notFound = paper->answer.notFound;
    }
    const auto filed = m_mapRoomPapers.find(paper->answer.examNo);
    // In check mode 2 a number that is free, or held by this same paper, files it in the room map
    // with a clean mask. In the other modes it goes to m_lsResult.
    if (m_nCheckMode == 2 && (filed == m_mapRoomPapers.end() || filed->second == paper)) {
      m_mapRoomPapers[paper->answer.examNo] = paper;
      paper->errorMask = 0;
    } else if (m_nCheckMode == 2) {
      // Another paper is filed under the number: this one stays unfiled and marked, so
      // neither is lost and the submit waits for the operator.
      m_lsResult.push_back(paper);
      paper->errorMask = kDuplicateBit;
    } else {
      m_lsResult.push_back(paper);
      paper->errorMask = 0;
    }
    // Fewer than two URLs count as unwritten as well, which also keeps the two index accesses in
    // range.
    const bool unwritten =
        paper->pageUrls.size() < 2 || paper->pageUrls[0].empty() || paper->pageUrls[1].empty();
    if (unwritten) {
      ImageWrite(paper, m_strBatchFolder, false, false);
      if (m_bNetwkLocal != 0)
        QueueUpload(paper);
    }
  }
  AddResultRow(paper);
  CloseEditor();
}
