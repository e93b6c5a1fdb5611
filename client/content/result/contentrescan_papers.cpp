// Recognised papers on the rescan page: the template in, each recognised sheet filed under
// its examinee (the batch folder, the upload queue), shown on the UI thread, and the
// duplicate checks within the batch.
#include <content/result/contentrescan.h>

#include <content/result/contentpattern.h>
#include <content/result/examnocheck.h>
#include <content/result/paneleditor.h>
#include <content/result/paperbits.h>
#include <globalblocks.h>
#include <timestamp.h>

#include <win/desktop.h>
#include <win/path_sanitiser.h>
#include <win/sync.h>

#include <algorithm>

using namespace DuiLib;

namespace {

void EnableControl(CControlUI *control, bool enable) {
  if (control)
    control->SetEnabled(enable);
}

} // namespace

int ContentRescan::OnTemplateLoaded(UINT uPageFlags) {
  if (PrepareDataFolder() < 0) {
    ::MessageBox(m_hWnd, "获取本地配置失败", "错误", MB_ICONERROR);
    return 0;
  }
  PanelEditor::SetRecogRoot(m_strDataDir);
  {
    // Its papers were freed with the last batch.
    const DataLock lock(m_hmData);
    m_strRoomNo.clear();
    m_mapRoomPapers.clear();
  }
  m_pEditRow = nullptr;
  if (m_pEditor)
    m_pEditor->SetPageFlags(uPageFlags);
  m_bColorTemplate = (uPageFlags & 0x10) != 0;
  m_bColorScan = (uPageFlags & 0x80) != 0;
  EnableControl(m_pButtonScan, true);
  EnableControl(m_pButtonUpload, true);
  return 0;
}

int ContentRescan::SaveScanImages(std::string strName, HGLOBAL hImages[2]) {
  WriteScanImages(m_strDataDir, std::move(strName), hImages);
  return 0;
}

void ContentRescan::PrepareMatch(_RESULT_NODE *pNode, _IMAGE_EVENT *pEvent) {
  // PNG encoding is slow: done before the page's mutex is taken.
  if (pEvent)
    SaveScanImages(pNode->answer.examNo, pEvent->pageImages);
}

int ContentRescan::OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) {
  if (pEvent && (!pNode->pageImages[0] || !pNode->pageImages[1])) {
    // Nothing came out of recognition: the paper keeps the sheet as scanned.
    for (int page = 0; page < 2; ++page) {
      FreeHGlobal(pNode->pageImages[page]);
      pNode->pageImages[page] = pEvent->pageImages[page];
      pEvent->pageImages[page] = nullptr;
    }
    nResult = -1;
  }
  if (nResult < 0) {
    if (pNode->errorMask == 0)
      pNode->errorMask |= kStudentMissingBit;
    m_lsResult.push_back(pNode);
    // Kept with its row: the page owns it.
    return 0;
  }

  int r = 0;
  if (m_nCheckMode == 2) {
    r = CheckDuplicateInMemory(pNode, nullptr, &pNode->duplicateOf);
    // A newer sheet of an examinee whose paper is sound replaces that paper.
    if (r < 0 && pNode->duplicateOf && !(pNode->duplicateOf->errorMask & kUnsureBits))
      r = 0;
  } else {
    r = CheckDuplicateInMemory(pNode, nullptr, nullptr);
  }
  if (r < 0) {
    if (pNode->errorMask == 0)
      pNode->errorMask |= kStudentMissingBit;
    m_lsResult.push_back(pNode);
    return 0;
  }
  if (m_nCheckMode == 2) {
    pNode->errorMask &= ~kDuplicateBit;
    m_mapRoomPapers[pNode->answer.examNo] = pNode;
    r = pNode->duplicateOf ? 0 : static_cast<int>(m_mapRoomPapers.size());
  } else {
    m_lsResult.push_back(pNode);
  }
  if (m_strBatchFolder.empty())
    m_strBatchFolder =
        NowTimestampText(2) + "/" + win::SanitisePathComponent(pNode->student.examRoomNo) + "/";
  // The batch's room, so that a corrected added paper can be filed in it.
  if (m_strRoomNo.empty())
    m_strRoomNo = pNode->student.examRoomNo;
  ImageWrite(pNode, m_strBatchFolder, false, false);
  if (m_bNetwkLocal != 0)
    QueueUpload(pNode);
  return r;
}

int ContentRescan::OnResultNode(_RESULT_NODE *pNode, int) {
  if (_RESULT_NODE *older = pNode->duplicateOf) {
    pNode->duplicateOf = nullptr;
    RemoveResultNode(older, true);
  }
  const int row = AddResultRow(pNode);
  if (m_nRecognised == m_nQueued) {
    EnableControl(m_pButtonUpload, true);
    EnableControl(FindSubControl("ButtonDelete"), true);
    EnableControl(FindSubControl("ButtonClear"), true);
  }
  return row;
}

int ContentRescan::CheckDuplicateInMemory(_RESULT_NODE *pNode, _RESULT_NODE *pSkip,
                                          _RESULT_NODE **ppDuplicate) {
  if (ppDuplicate)
    *ppDuplicate = nullptr;
  int result = MatchStudent(pNode);
  pNode->answer.notFound = result < 0 ? 1 : 0;
  if (result < 0)
    return result;
  const NumberHolders holders = FindNumberHolders(m_lsResult, m_mapRoomPapers, pNode, pSkip);
  _RESULT_NODE *other = holders.filed ? holders.filed : holders.unfiled;
  if (!other) {
    pNode->errorMask &= ~kDuplicateBit;
    return result;
  }
  if (ppDuplicate)
    *ppDuplicate = other;
  MarkDuplicateOf(pNode, other);
  if (!holders.filed)
    other->errorMask |= kDuplicateBit;
  return -1;
}

int ContentRescan::AddRoomPaper(_RESULT_NODE *pNode) {
  const DataLock lock(m_hmData);
  _RESULT_NODE *duplicate = nullptr;
  const int result = CheckDuplicateInMemory(pNode, pNode, &duplicate);
  if (result >= 0 && !duplicate)
    FileRoomPaper(pNode, m_lsResult, m_mapRoomPapers);
  return result;
}

int ContentRescan::CollectRoomPapers(int *pRemaining, int *pPendingUploads) {
  const DataLock lock(m_hmData);
  return FileBatchPapers(
      m_lsResult, m_mapRoomPapers, m_nCheckMode == 2,
      [this](_RESULT_NODE *paper) { return AddRoomPaper(paper); }, pRemaining, pPendingUploads);
}
