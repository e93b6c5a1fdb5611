// Recognised papers on the paper-scan page: the course's template in, each recognised sheet
// filed (examinee list or room map, the batch folder, the upload queue), shown on the UI
// thread, and the duplicate checks within the batch.
#include <content/controlstate.h>
#include <content/result/contentpattern.h>

#include <applogger.h>
#include <content/result/examnocheck.h>
#include <content/result/pagefiles.h>
#include <content/result/paneleditor.h>
#include <content/result/paperbits.h>
#include <globalblocks.h>
#include <globals.h>
#include <idtext.h>
#include <imagehelpers.h>
#include <recogbits.h>
#include <timestamp.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/path_sanitiser.h>
#include <win/sync.h>

#include <cstring>
#include <filesystem>

using namespace DuiLib;

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kOtherRoomBit = 0x20;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsAdministrator() { return g_strUserRoles.find("GLY") != std::string::npos; }

} // namespace

// Returns 0 or a negative result, and logs each failure here; a null handle counts as one with -1.
int ContentPattern::SavePngFile(HGLOBAL hImage, const std::string &path) {
  int result = -1;
  if (hImage) {
    const win::GlobalLockGuard source(hImage);
    // The size is tested first, so that a block shorter than the signature is not read past its
    // end.
    if (source.size() >= sizeof kPngSignature &&
        std::memcmp(source.data(), kPngSignature, sizeof kPngSignature) == 0) {
      // Already a PNG: its bytes are the copy.
      result = WritePageFile(path, source.data(), source.size());
    } else {
      SharedBitmap bitmap;
      HGLOBAL block = hImage;
      HGLOBAL png = nullptr;
      result = LoadBitmapFromHGlobal(bitmap, &block, FALSE);
      if (result >= 0)
        result = SaveImageToMemory(bitmap, &png, "image/png", 0);
      if (result >= 0) {
        // Declared before the lock guard, so the block is unlocked before it is freed.
        const win::UniqueHGlobal owned(png);
        const win::GlobalLockGuard encoded(png);
        result = WritePageFile(path, encoded.data(), encoded.size());
      }
    }
  }
  if (result < 0) {
    AppLogger::Instance()->Log(kLogError, "PNG copy not written: %s (%d)", path.c_str(), result);
    return result;
  }
  return 0;
}

// Number 0101 gives ScanImage/0101_1.png and 0101_2.png. A sheet without a number gets a GUID, or
// such sheets would overwrite each other's files.
int WriteScanImages(const std::string &folder, std::string strName, HGLOBAL hImages[2]) {
  if (strName.empty())
    MakeGuidText(strName, nullptr);
  const fs::path scanImages = fs::path(folder) / "ScanImage";
  // The number was read from paper or typed, so it is made fit for a file name before it joins the
  // path.
  const std::string name = win::SanitisePathComponent(strName);
  int result = 0;
  for (int page = 0; page < 2; ++page) {
    const std::string file = name + "_" + std::to_string(page + 1) + ".png";
    // The back is tried even when the front failed; the first failure is the one returned.
    const int written = ContentPattern::SavePngFile(hImages[page], (scanImages / file).string());
    if (written < 0 && result == 0)
      result = written;
  }
  return result;
}

int ContentPattern::SaveScanImages(std::string strName, HGLOBAL hImages[2], bool bLocal) {
  return WriteScanImages(bLocal ? m_strLocalDir : m_strDataDir, std::move(strName), hImages);
}

// Starts a new batch for the loaded template. The data folder comes first because the recognition
// root is set from it; without it the page's state stays as it was. Both ways return 0, so the
// result does not tell them apart.
int ContentPattern::OnTemplateLoaded(UINT uPageFlags) {
  if (PrepareDataFolder() < 0) {
    ::MessageBox(m_hWnd, "获取本地配置失败", "错误", MB_ICONERROR);
    return 0;
  }
  PanelEditor::SetRecogRoot(m_strDataDir);
  // An empty room number lets the next batch's first filed paper set the room in OnResultNode.
  m_strRoomNo.clear();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  {
    // Its papers were freed with the last batch.
    const DataLock lock(m_hmData);
    m_mapRoomPapers.clear();
  }
  m_pEditRow = nullptr;
  if (m_pEditor)
    m_pEditor->SetPageFlags(uPageFlags);
  m_bColorTemplate = (uPageFlags & 0x10) != 0;
  m_bColorScan = (uPageFlags & 0x80) != 0;

  EnableControl(m_pButtonScan, true);
  // Takes back the enabling above. With CheckOnline selected, scanning is refused to anyone but an
  // administrator, and to an administrator for a level-4 exam of another organisation. With no
  // exam chosen the role alone decides.
  if (const auto *online = dynamic_cast<COptionUI *>(FindSubControl("CheckOnline"));
      online && online->IsSelected()) {
    bool refused = !IsAdministrator();
    const int chosen = m_pComboExam ? m_pComboExam->GetCurSel() : -1;
    if (!refused && chosen >= 0 && chosen < static_cast<int>(m_vecExams.size())) {
      const _EXAM_ITEM &exam = m_vecExams[static_cast<std::size_t>(chosen)];
      refused = exam.isLevel4 && exam.orgId != g_strAreaId;
    }
    if (refused)
      EnableControl(m_pButtonScan, false);
  }
  EnableControl(m_pButtonCheckTemplate, IsAdministrator());
  EnableControl(m_pButtonUpload, true);
  // The box is just ticked here, not unticked: a template without a barcode number leaves the
  // operator's choice.
  if (m_pCheckExamNo && !m_pCheckExamNo->IsSelected() && m_bBarcodeExamNo)
    m_pCheckExamNo->Selected(true);
  return 0;
}

// Runs before the match. The recovered number must be taken first, since the scan copies are named
// by answer.examNo. A failed copy is logged and does not stop the paper.
void ContentPattern::PrepareMatch(_RESULT_NODE *pNode, _IMAGE_EVENT *pEvent) {
  if (pEvent && pEvent->cached && !pEvent->cacheFiles.empty())
    TakeRecoveredNumber(*pNode, pEvent->cacheFiles.front());
  if (!pEvent || (m_bColorScan && m_bSaveColorImage == 0))
    return;
  // A page is encoded once: the copies are the bytes of its temp-cache file where it has
  // one, and only a page without is encoded here (before the page's mutex is taken).
  BlockResult cached[2];
  // These handles are borrowed: cached owns the blocks read from files and must outlive the save.
  // A page whose file cannot be read falls back to the event's own image.
  HGLOBAL pages[2] = {pEvent->pageImages[0], pEvent->pageImages[1]};
  if (pEvent->cached && pEvent->cacheFiles.size() == 2)
    for (int page = 0; page < 2; ++page)
      if ((cached[page] = ReadPageFile(pEvent->cacheFiles[page])).result >= 0)
        pages[page] = cached[page].block.get();
  SaveScanImages(pNode->answer.examNo, pages, pEvent->keepLocal);
}

void ContentPattern::TakeRecoveredNumber(_RESULT_NODE &node, const std::string &front) const {
  std::string noted;
  {
    // The lock covers just the lookup, so the number is copied out before it is released. The key
    // is the file name without its folder, as ImportFolderImages stores it.
    const std::lock_guard lock(m_recoverCheckLock);
    const auto found = m_mapRecoverNumbers.find(fs::path(front).filename().string());
    if (found == m_mapRecoverNumbers.end())
      return;
    noted = found->second;
  }
  // Its save was posting it under this number, typed or read: its pages may be on the
  // platform under it already, and its result belongs with them.
  if ((node.errorMask & kRecogAttachFailed) || node.answer.examNo == noted)
    return;
  node.answer.examNo = noted;
  // With a number in place these two complaints no longer hold; the match that follows judges the
  // number afresh.
  node.errorMask &= ~(kExamNoUnreadBit | kExamNoNotFoundBit);
}

// Takes no lock although it changes the list and the map, so the caller must hold the page's
// mutex. The result tells OnResultNode how many papers the room map holds: 1 means that this paper
// is the room's first.
int ContentPattern::OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) {
  int r = 0;
  if (pEvent && (!pNode->pageImages[0] || !pNode->pageImages[1])) {
    // Nothing came out of recognition: the paper keeps the sheet as scanned.
    for (int page = 0; page < 2; ++page) {
      // Ownership moves from the event to the paper. The event's slots are emptied so that the
      // same blocks are not freed twice, and the negative result skips the match.
      FreeHGlobal(pNode->pageImages[page]);
      pNode->pageImages[page] = pEvent->pageImages[page];
      pEvent->pageImages[page] = nullptr;
    }
    nResult = -1;
  }

  bool placed = false;
  if (nResult >= 0) {
    const bool roomMap = m_nCheckMode == 2 && !m_bRepeatCheck;
    if (roomMap) {
      r = CheckDuplicateInMemory(pNode, nullptr, &pNode->duplicateOf);
      // If the older paper has none of kUnsureBits, the new one simply replaces it and is not
      // written as a duplicate. Otherwise r stays -2: it is placed all the same, but ImageWrite is
      // told of the duplicate.
      if (r < 0 && pNode->duplicateOf && !(pNode->duplicateOf->errorMask & kUnsureBits))
        r = 0;
    } else {
      r = CheckDuplicateInMemory(pNode, nullptr, nullptr);
    }
    if (r == -2 || r >= 0) {
      const bool duplicate = r == -2;
      const std::string &examNo = pNode->answer.examNo;
      if (roomMap) {
        pNode->errorMask &= ~kDuplicateBit;
        // Assignment, not emplace: the later sheet takes the number over, and OnResultNode then
        // removes the older paper through duplicateOf.
        m_mapRoomPapers[examNo] = pNode;
        // A replacement reports 0, so it cannot pass for the first paper of the room.
        r = pNode->duplicateOf ? 0 : static_cast<int>(m_mapRoomPapers.size());
      } else {
        m_lsResult.push_back(pNode);
        // In the repeat check the first holder keeps the number's entry; a later one is in the
        // list alone.
        if (m_nCheckMode == 2 && m_mapRoomPapers.emplace(examNo, pNode).second)
          r = static_cast<int>(m_mapRoomPapers.size());
      }
      // Named once, by the time and room of the first paper placed; later papers join the same
      // folder while the name is set.
      if (m_strBatchFolder.empty())
        m_strBatchFolder =
            NowTimestampText(2) + "/" + win::SanitisePathComponent(pNode->student.examRoomNo) + "/";
      ImageWrite(pNode, m_strBatchFolder, false, duplicate);
      if (!(pEvent && pEvent->keepLocal) && m_bNetwkLocal != 0)
        QueueUpload(pNode);
      if (r == -2)
        r = 0;
      placed = true;
    } else {
      r = 0;
    }
  }
  if (!placed) {
    // Set when nothing else explains the failure, so that a paper in the list without a match
    // still carries an error.
    if (pNode->errorMask == 0)
      pNode->errorMask |= kStudentMissingBit;
    m_lsResult.push_back(pNode);
  }
  return r;
}

// Shows a filed paper. The room is settled first, then an older duplicate leaves, and then the new
// row is added.
int ContentPattern::OnResultNode(_RESULT_NODE *pNode, int nResult) {
  if (nResult >= 0) {
    const std::string room = pNode->student.examRoomNo;
    // nResult 1 comes from the room map's first entry: its room becomes the batch's, and later
    // papers from another room get kOtherRoomBit.
    if (m_strRoomNo.empty() && m_nCheckMode == 2 && nResult == 1) {
      FillRoomRows(room);
      m_strRoomNo = room;
    }
    if (!m_strRoomNo.empty() && m_strRoomNo != room) {
      const DataLock lock(m_hmData);
      pNode->errorMask |= kOtherRoomBit;
    }
  }
  if (_RESULT_NODE *older = pNode->duplicateOf) {
    // Cleared before the removal, so that the paper keeps no pointer to one that is going.
    pNode->duplicateOf = nullptr;
    RemoveResultNode(older, 1, 0);
  }
  const int row = AddResultRow(pNode, m_nCheckMode, 1, 0);
  // Equal counters mean that no queued sheet is outstanding. If the scan has not reached state 2
  // by then, OnAutoSubmit makes up for the submit later.
  if (m_nRecognised == m_nQueued) {
    if (!IsSelected(m_pCheckAuto)) {
      EnableControl(m_pButtonUpload, true);
      EnableControl(FindSubControl("ButtonDelete"), true);
      EnableControl(FindSubControl("ButtonClear"), true);
    } else if (m_nScanState == 2) {
      ClickUploadSilently();
    }
  }
  return row;
}

int ContentPattern::OnUploadFinished() {
  // An upload worker holds the page's mutex: the controls are the UI thread's.
  PostMessage(m_hWnd, WM_AUTO_SUBMIT, 0, 0);
  return 0;
}

// The conditions are tested when the message arrives, not when it was posted: new sheets may have
// been queued or the box unticked in between.
LRESULT ContentPattern::OnAutoSubmit(WPARAM, LPARAM) {
  if (m_nScanState == 2 && m_nRecognised == m_nQueued && IsSelected(m_pCheckAuto))
    ClickUploadSilently();
  return 0;
}

// Sends the upload button's click notification with lParam 1 instead of calling the upload
// directly. Two images make a sheet, so 7 uploaded images show as 3.
void ContentPattern::ClickUploadSilently() {
  // The submit's checks read the rows: their colours and order first, which arriving papers
  // leave to a slice of their own.
  ShowProgress(m_nQueued, m_nUploadedImages / 2);
  if (CPaintManagerUI *manager = GetManager(); manager && m_pButtonUpload)
    manager->SendNotify(m_pButtonUpload, DUI_MSGTYPE_CLICK, 0, 1);
}

// Matches the examinee, then looks for another paper with the number. A failed match returns its
// own negative result, a duplicate -2, anything else the match's result. notFound is overwritten
// on the way, which callers must allow for. Callers hold the page's mutex.
int ContentPattern::CheckDuplicateInMemory(_RESULT_NODE *pNode, _RESULT_NODE *pSkip,
                                           _RESULT_NODE **ppDuplicate) {
  // Emptied first, so that a failed match leaves no stale pointer with the caller.
  if (ppDuplicate)
    *ppDuplicate = nullptr;
  int result = MatchStudent(pNode);
  pNode->answer.notFound = result < 0 ? 1 : 0;
  if (result < 0)
    return result;
  const NumberHolders holders = FindNumberHolders(m_lsResult, m_mapRoomPapers, pNode, pSkip);
  // An unfiled holder is the one named; in the repeat check the map does not count.
  _RESULT_NODE *other = holders.unfiled  ? holders.unfiled
                        : m_bRepeatCheck ? nullptr
                                         : holders.filed;
  if (!other) {
    pNode->errorMask &= ~kDuplicateBit;
    return result;
  }
  if (ppDuplicate)
    *ppDuplicate = other;
  MarkDuplicateOf(pNode, other);
  // An unfiled holder is marked here as the other half of the pair; a filed one is left as it is.
  if (holders.unfiled)
    holders.unfiled->errorMask |= kDuplicateBit;
  return -2;
}

// Files the paper in the room map when its examinee is found and no other paper holds the number.
// On a duplicate it returns -2 and leaves the filing undone. Takes the lock itself.
int ContentPattern::AddRoomPaper(_RESULT_NODE *pNode) {
  const DataLock lock(m_hmData);
  _RESULT_NODE *duplicate = nullptr;
  const int result = CheckDuplicateInMemory(pNode, pNode, &duplicate);
  if (result >= 0 && !duplicate)
    FileRoomPaper(pNode, m_lsResult, m_mapRoomPapers);
  return result;
}
