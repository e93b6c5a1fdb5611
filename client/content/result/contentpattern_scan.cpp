// Scanning on the paper-scan page: starting and stopping, the scan thread that feeds the
// scanner's sheets into the recognition queue, and how its end reaches the operator.
#include <content/controlstate.h>
#include <content/result/contentpattern.h>

#include <applogger.h>
#include <content/result/pagefiles.h>
#include <content/result/scanfailures.h>
#include <content/result/sheetintake.h>
#include <globals.h>
#include <windowmessages.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>

using namespace DuiLib;

namespace {

bool IsAdministrator() { return g_strUserRoles.find("GLY") != std::string::npos; }

// The intake's threads and the sheets that may wait for them: two threads keep pace with a
// fast scanner while one waits for its file to reach the disk.
constexpr int kIntakeThreads = 2;
constexpr std::size_t kIntakeWaiting = 1;

} // namespace

void ContentPattern::StartScan() {
  if (!m_pButtonScan)
    return;
  if (IsScanRunning()) {
    // Only the scan thread's end brings the controls back.
    m_nFirstError = -1;
    m_pButtonScan->SetEnabled(false);
    EnableControl(m_pButtonCheckTemplate, false);
    if (m_pCheckAuto)
      m_pCheckAuto->Selected(false);
    m_scanner.Stop();
    EnableControl(m_pComboScanMode, true);
    return;
  }
  const bool autoSubmit = IsSelected(m_pCheckAuto);
  const int rows = RowCount();
  if ((autoSubmit && rows > 0) || rows >= kMaxRows) {
    ::MessageBox(m_hWnd, "请先提交数据，再开启扫描", "错误", MB_ICONERROR);
    return;
  }

  ScanRequest request;
  request.waitForPaper = autoSubmit;
  request.page = this;
  m_bScanFirst = m_pComboScanMode && m_pComboScanMode->GetCurSel() != 0;
  EnableControl(m_pComboScanMode, false);
  request.showSourceUI = IsSelected(m_pCheckConf);
  const bool test = IsSelected(dynamic_cast<COptionUI *>(FindSubControl("CheckTest")));

  BeginScanState();
  m_strTempCacheDir.clear();
  if (!m_scanThread.Start(
          [this, request, test] { return static_cast<DWORD>(ScanThread(request, test)); }))
    OnScanFinished(static_cast<WPARAM>(-1), 0);
}

void ContentPattern::BeginScanState() {
  m_strMessage.clear();
  m_nFirstError = 0;
  m_nScanState = 1;
  m_nCheckMode = (m_pComboCheck ? m_pComboCheck->GetCurSel() : 0) + 1;
  if (m_hePause)
    ResetEvent(m_hePause);
  m_bStopUpload = false;

  if (m_pButtonScan) {
    m_pButtonScan->SetText("停止扫描");
    m_pButtonScan->SetTag(1);
  }
  for (CControlUI *control :
       {static_cast<CControlUI *>(m_pButtonUpload), static_cast<CControlUI *>(m_pCheckRepeat),
        static_cast<CControlUI *>(m_pCheckAuto), static_cast<CControlUI *>(m_pCheckExamNo),
        static_cast<CControlUI *>(m_pCheckReview), static_cast<CControlUI *>(m_pCheckConf),
        FindSubControl("ButtonDelete"), FindSubControl("ButtonClear")})
    EnableControl(control, false);
}

void ContentPattern::EndScanControls() {
  EnableControl(m_pButtonCheckTemplate, IsAdministrator());
  for (CControlUI *control :
       {static_cast<CControlUI *>(m_pCheckRepeat), static_cast<CControlUI *>(m_pCheckAuto),
        static_cast<CControlUI *>(m_pCheckExamNo), static_cast<CControlUI *>(m_pCheckReview),
        static_cast<CControlUI *>(m_pCheckConf), static_cast<CControlUI *>(m_pComboScanMode),
        static_cast<CControlUI *>(m_pButtonUpload)})
    EnableControl(control, true);
  if (m_pListResult && m_pListResult->IsVisible()) {
    EnableControl(FindSubControl("ButtonDelete"), true);
    EnableControl(FindSubControl("ButtonClear"), true);
  }
}

int ContentPattern::CacheAndPush(const std::string &cacheDir, _IMAGE_EVENT &event) {
  if (!cacheDir.empty()) {
    const int written = WriteSheetToCache(cacheDir, event, &event.cacheFiles);
    if (written < 0)
      AppLogger::Instance()->Log(kLogError, "sheet not kept in the temp cache: %d", written);
    else
      event.cached = true;
  }
  return PushRecogImage(event);
}

int ContentPattern::ScanThread(ScanRequest request, bool bTest) {
  _IMAGE_EVENT event;
  event.waitForPaper = request.waitForPaper ? 1 : 0;
  event.intent = 1;
  event.showSourceUI = request.showSourceUI ? 1 : 0;
  event.duplex = 1;
  event.iscolor = m_bColorTemplate ? 1 : 0;
  event.iscolorScan = m_bColorScan ? 1 : 0;
  event.keepLocal = m_bScanFirst;

  if (!(m_bColorScan && m_bSaveColorImage == 0)) {
    // Never emptied here: the batch's earlier sheets, and sheets a cut-short recovery left,
    // are only in the cache (each paper takes its own copies when it goes).
    if (PrepareTempCache(false) < 0)
      AppLogger::Instance()->Log(kLogError, "temp cache not prepared");
  }
  if (m_bScanFirst)
    PrepareLocalFolder();
  // The scanner hands each sheet over and goes on: its cache copy is encoded and written on
  // the intake's threads, overlapping the next sheets' scanning and the recognition.
  SheetIntake intake([this, cacheDir = m_strTempCacheDir](
                         _IMAGE_EVENT &sheet) { return CacheAndPush(cacheDir, sheet); },
                     kIntakeThreads, kIntakeWaiting);
  const auto put = [&intake](_IMAGE_EVENT &sheet) { return intake.Put(sheet); };
  event.onImages = put;
  return RunScan(m_scanner, event, bTest, put, [&intake] { return intake.Finish(); });
}

LRESULT ContentPattern::OnScanFinished(WPARAM wParam, LPARAM) {
  const int result = static_cast<int>(wParam);
  if (!EndScan(m_pButtonScan, result))
    return 0;
  if (result >= 0)
    m_nScanState = 2;
  EndScanControls();
  return 0;
}
