// Scanning on the rescan page: every scan files its papers by examinee; sheets go straight
// into the recognition queue.
#include <content/result/contentrescan.h>

#include <win/sync.h>

using namespace DuiLib;

namespace {

void EnableControl(CControlUI *control, bool enable) {
  if (control)
    control->SetEnabled(enable);
}

// The cast of a null pointer is null, so a missing control or one that is no option counts as not
// selected.
bool IsSelected(CControlUI *control) {
  const auto *option = dynamic_cast<COptionUI *>(control);
  return option && option->IsSelected();
}

} // namespace

// The same button starts and stops: a press during a scan only asks the scanner to stop, and
// OnScanFinished does the rest.
void ContentRescan::StartScan() {
  if (!m_pButtonScan)
    return;
  if (IsScanRunning()) {
    // Only the scan thread's end brings the controls back.
    m_nFirstError = -1;
    m_pButtonScan->SetEnabled(false);
    m_scanner.Stop();
    return;
  }
  // The options are read before the thread starts and passed by value, so the scan thread never
  // touches the controls.
  const bool showSourceUI = IsSelected(FindSubControl("CheckConf"));
  const bool test = IsSelected(FindSubControl("CheckTest"));
  m_strMessage.clear();
  m_nFirstError = 0;
  m_nScanState = 1;
  // In mode 2 papers are filed by exam number in m_mapRoomPapers. OnImageMatchT, Submit and
  // SubmitWork all branch on this value.
  m_nCheckMode = 2;
  if (m_hePause)
    ResetEvent(m_hePause);
  m_bStopUpload = false;
  m_pButtonScan->SetText("停止扫描");
  m_pButtonScan->SetTag(1);
  for (CControlUI *control : {static_cast<CControlUI *>(m_pButtonUpload),
                              FindSubControl("ButtonDelete"), FindSubControl("ButtonClear")})
    EnableControl(control, false);
  // If the thread does not start, nothing else would report an end, so the end is handled here
  // with -1 to bring the controls back.
  if (!m_scanThread.Start([this, showSourceUI, test] {
        return static_cast<DWORD>(ScanThread(showSourceUI, test));
      }))
    OnScanFinished(static_cast<WPARAM>(-1), 0);
}

int ContentRescan::ScanThread(bool bShowSourceUI, bool bTest) {
  _IMAGE_EVENT event;
  event.intent = 1;
  event.showSourceUI = bShowSourceUI ? 1 : 0;
  event.duplex = 1;
  event.iscolor = m_bColorTemplate ? 1 : 0;
  event.iscolorScan = m_bColorScan ? 1 : 0;
  event.onImages = [this](_IMAGE_EVENT &sheet) { return PushRecogImage(sheet); };
  return RunScan(m_scanner, event, bTest,
                 [this](_IMAGE_EVENT &sheet) { return PushRecogImage(sheet); });
}

LRESULT ContentRescan::OnScanFinished(WPARAM wParam, LPARAM) {
  // ScanThread's result passes through a DWORD: -1 becomes 4294967295, and the cast to int makes
  // it -1 again.
  const int result = static_cast<int>(wParam);
  if (!EndScan(m_pButtonScan, result))
    return 0;
  if (result >= 0)
    m_nScanState = 2;
  EnableControl(m_pButtonUpload, true);
  // While the list is hidden, deleting and clearing stay disabled.
  if (m_pListResult && m_pListResult->IsVisible()) {
    EnableControl(FindSubControl("ButtonDelete"), true);
    EnableControl(FindSubControl("ButtonClear"), true);
  }
  return 0;
}
