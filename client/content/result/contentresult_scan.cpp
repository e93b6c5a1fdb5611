// A scan's run on the scan thread and its end on the UI thread, as every scan page has them.
#include <content/result/contentresult.h>

#include <applogger.h>
#include <content/result/scanfailures.h>
#include <control/controlscanner.h>
#include <windowmessages.h>

#include <ui/button.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>

namespace {

constexpr int kCancelled = -1223;

// The scan has ended only once every sheet it took has gone where it was sent: the
// settling's failure becomes the scan's when the scan itself went well.
void Settle(const std::function<int()> &settle, int &result) {
  if (!settle)
    return;
  if (const int settled = settle(); settled < 0 && result >= 0)
    result = settled;
}

} // namespace

int ContentResult::RunScan(ControlScanner &scanner, _IMAGE_EVENT &event, bool bTest,
                           const std::function<int(_IMAGE_EVENT &)> &push,
                           const std::function<int()> &settle) {
  AppLogger::Instance()->Log(kLogInfo, "Start scan.");
  int result = 0;
  if (bTest) {
    HGLOBAL images[2] = {nullptr, nullptr};
    result = LoadSheetsFromFiles(images);
    if (result == 2) {
      event.pageImages[0] = images[0];
      event.pageImages[1] = images[1];
      result = push(event);
    }
    Settle(settle, result);
  } else {
    if (m_nRunning.fetch_add(1) == 0)
      PostMessage(m_hWnd, WM_RECOG_RUNNING, 0, 0);
    result = scanner.Scan(event);
    // Still running while the sheets taken go where the scan sends them.
    Settle(settle, result);
    if (m_nRunning.fetch_sub(1) == 1)
      PostMessage(m_hWnd, WM_RECOG_RUNNING, 0, 0);
  }

  if (result < 0) {
    if (m_hmData)
      WaitForSingleObject(m_hmData, INFINITE);
    m_strMessage = DescribeScanFailure(result).message;
    if (result != kCancelled)
      AppLogger::Instance()->Log(kLogError, "%s (%d)", m_strMessage.c_str(), result);
    if (m_hmData)
      ReleaseMutex(m_hmData);
  }
  // The controls belong to the UI thread: the page finishes there.
  PostMessage(m_hWnd, WM_SCAN_FINISHED, static_cast<WPARAM>(result), 0);
  return result;
}

bool ContentResult::EndScan(DuiLib::CButtonUI *pButtonScan, int nResult) {
  if (!pButtonScan || pButtonScan->GetTag() != 1)
    return false;
  if (nResult < 0 && !m_strMessage.empty() && pButtonScan->IsEnabled()) {
    const ScanFailure failure = DescribeScanFailure(nResult);
    ::MessageBox(m_hWnd, m_strMessage.c_str(), failure.caption.c_str(), MB_ICONERROR);
  }
  AppLogger::Instance()->Log(kLogInfo, "End scan.");
  pButtonScan->SetText("开始扫描");
  pButtonScan->SetTag(0);
  pButtonScan->SetEnabled(true);
  return true;
}
