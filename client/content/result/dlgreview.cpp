/*
 * Images arrive as paths in a list shared with the page; a loader thread empties that list,
 * decodes each file and passes the finished bitmap to the UI thread, where controls are changed.
 * Open stores the shared list and its mutex, and InitWindow then builds the label and image
 * controls and starts the loader. Two events steer the loader, and the stop event ends it at its
 * next wait. Close, or the destruction of the window by another route, sets that event and waits
 * for the thread before handles are closed and the object deletes itself.
 */
#include <content/result/dlgreview.h>

#include <applogger.h>
#include <content/contentbase.h>
#include <content/result/contentresult.h>
#include <control/controlimage.h>
#include <globals.h>

#include <ui/button.h>
#include <ui/foreground.h>
#include <ui/layouts.h>
#include <ui/screen_metrics.h>

#include <win/message_queue.h>
#include <win/messages.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/window.h>

#include <algorithm>
#include <stdexcept>

using namespace DuiLib;

namespace {

// Serves both as the polling interval while the list is empty and as the least time between two
// images.
constexpr DWORD kImagePause = 150;
// Idle passes of kImagePause before the window hides itself.
constexpr int kIdlePasses = 20;
constexpr int kWidth = 920;
constexpr int kHeight = 600;
// Centres the label in the unmaximized window: (920 - 150) / 2 = 385 across and (600 - 50) / 2 =
// 275 down. A change of either size needs new values here.
constexpr int kLabelX = 385;
constexpr int kLabelY = 275;
constexpr int kLabelWidth = 150;
constexpr int kLabelHeight = 50;

} // namespace

bool DlgReview::Open(ContentBase *pParentPage, int nSkinId, std::list<std::string> *pPaths,
                     HANDLE hmData) {
  // All of this must be set before Create, because creating the window calls GetSkinFile and
  // InitWindow, and the latter starts the loader that reads these members.
  m_pParentPage = pParentPage;
  m_nSkinId = nSkinId;
  m_pPaths = pPaths;
  m_hmPaths = hmData;
  m_bShow = false;
  if (!Create(nullptr, "预览", UI_WNDSTYLE_FRAME, WS_EX_WINDOWEDGE))
    return false; // a window whose content failed has deleted itself
  ShowWindow(false, false);
  return true;
}

CDuiString DlgReview::GetSkinFile() {
  CDuiString file;
  // The skin is named by its number in decimal, so 4002 asks for resource "4002".
  file.Format("%d", m_nSkinId);
  return file;
}

void DlgReview::InitWindow() {
  if (CControlUI *layout = m_PaintManager.FindControl("LayoutImage"))
    m_pContainer = static_cast<CContainerUI *>(layout->GetInterface(DUI_CTR_CONTAINER));
  if (m_pContainer) {
    m_pLabelCenter = new CLabelUI;
    m_pLabelCenter->SetName("LabelCenter");
    // A floating control takes no part in the container's layout, so the label keeps its own
    // coordinates while the column added below fills the space.
    m_pLabelCenter->SetFloat(true);
    m_pLabelCenter->SetFixedWidth(kLabelWidth);
    m_pLabelCenter->SetFixedHeight(kLabelHeight);
    m_pLabelCenter->SetFixedXY(SIZE{kLabelX, kLabelY});
    m_pLabelCenter->SetText("无扫描图片");
    m_pLabelCenter->SetTextColor(0xFF666666);
    m_pLabelCenter->SetAttribute("align", "center");
    m_pLabelCenter->SetFont(1);
    m_pContainer->Add(m_pLabelCenter);
    m_pLabelCenter->SetVisible(true);

    auto *column = new CVerticalLayoutUI;
    m_pContainer->Add(column);
    m_pImage = new ControlImage("ImageLayoutCurrent");
    m_pImage->SetName("ImageLayoutCurrent");
    m_pImage->SetVisible(false);
    column->Add(m_pImage);
  }
  // Both events are manual-reset. The stop event stays set once raised, so each later wait of the
  // loader sees it; the work event starts set, so the loader runs from the beginning.
  m_hStop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  m_hWork = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  m_hThread = CreateThread(nullptr, 0, LoaderStart, this, 0, nullptr);
  m_rcWindow = GetWindowRect();
}

void DlgReview::BringToFront() {
  SetTopmost(true);
  SetForegroundWindow(m_hWnd);
}

void DlgReview::Close() {
  if (m_hStop)
    SetEvent(m_hStop);
  // The loader may be in the middle of a change handed to the UI thread, so this wait has to keep
  // serving messages; otherwise the two threads could wait for each other.
  if (m_hThread)
    WaitForSingleObject(m_hThread, INFINITE);
  if (IsWindow(m_hWnd))
    DestroyWindow(m_hWnd); // deletes this
}

// Last call on the object. After Close the thread has already ended and the wait returns at once.
// The handles are closed only after it, since the loader waits on them until it returns.
void DlgReview::OnFinalMessage(HWND hWnd) {
  // Destroyed without Close: the loader must not outlive the window.
  if (m_hStop)
    SetEvent(m_hStop);
  if (m_hThread) {
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
  }
  for (HANDLE event : {m_hStop, m_hWork})
    if (event)
      CloseHandle(event);
  WindowImplBase::OnFinalMessage(hWnd);
  if (m_fnGone)
    m_fnGone();
  delete this;
}

LRESULT DlgReview::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CLOSE) {
    // The object may be deleted when OnClose returns, so the message is answered here without
    // touching a member or calling the base class.
    OnClose();
    return 0;
  }
  if (uMsg == WM_DESTROY) {
    // The loader's changes no longer find the controls.
    m_pImage = nullptr;
    m_pLabelCenter = nullptr;
    m_pContainer = nullptr;
  }
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT DlgReview::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) {
  // Escape is swallowed, so the key does not close the preview.
  if (uMsg == WM_KEYDOWN && wParam == VK_ESCAPE) {
    bHandled = true;
    return 0;
  }
  return WindowImplBase::MessageHandler(uMsg, wParam, lParam, bHandled);
}

LRESULT DlgReview::ResponseDefaultKeyEvent(WPARAM wParam) { return wParam == VK_ESCAPE ? 1 : 0; }

void DlgReview::OnClose() {
  // Close deletes this: the page is taken first.
  ContentBase *page = m_pParentPage;
  // The unchecking is written out below because UncheckPageOption reads a member, which no longer
  // exists after Close.
  Close();
  if (page)
    if (auto *option = dynamic_cast<COptionUI *>(page->FindSubControl("CheckReview")))
      option->Selected(false);
}

void DlgReview::UncheckPageOption() {
  if (!m_pParentPage)
    return;
  if (auto *option = dynamic_cast<COptionUI *>(m_pParentPage->FindSubControl("CheckReview")))
    option->Selected(false);
}

void DlgReview::PlaceLabel(int x, int y) {
  if (m_pLabelCenter)
    m_pLabelCenter->SetFixedXY(SIZE{x, y});
}

void DlgReview::Notify(TNotifyUI &msg) {
  if (msg.sType != DUI_MSGTYPE_CLICK)
    return;
  const std::string name = msg.pSender->GetName();
  CControlUI *max = m_PaintManager.FindControl("TitleMax");
  CControlUI *rest = m_PaintManager.FindControl("TitleRest");
  // Only hides the window: the loader and the object live on, and a later image brings the window
  // back if m_bShow is still set. WM_CLOSE, by contrast, destroys both.
  if (name == "TitleShut") {
    UncheckPageOption();
    ShowWindow(false, false);
  } else if (name == "TitleMin") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    PlaceLabel(kLabelX, kLabelY);
  } else if (name == "TitleRest") {
    MoveWindow(m_rcWindow.left, m_rcWindow.top, kWidth, kHeight);
    PlaceLabel(kLabelX, kLabelY);
    CenterWindow();
    ShowWindow(true);
    g_bMaximized = 0;
    if (rest)
      rest->SetVisible(false);
    if (max)
      max->SetVisible(true);
    m_PaintManager.NeedUpdate();
  } else if (name == "TitleMax") {
    const RECT work = GetWorkArea();
    MoveWindow(work);
    // Centres the label again for the larger window: a work area of 1920 by 1040 starting at 0, 0
    // gives 960 - 75 = 885 and 520 - 25 = 495.
    PlaceLabel(work.right / 2 - kLabelWidth / 2, work.bottom / 2 - kLabelHeight / 2);
    g_bMaximized = 1;
    if (max)
      max->SetVisible(false);
    if (rest)
      rest->SetVisible(true);
    m_PaintManager.NeedUpdate();
  }
}

DWORD DlgReview::LoaderStart(LPVOID pThis) {
  return static_cast<DlgReview *>(pThis)->LoaderThread();
}

bool DlgReview::Pause(DWORD dwMilliseconds) {
  return WaitForSingleObject(m_hStop, dwMilliseconds) == WAIT_OBJECT_0;
}

std::list<std::string> DlgReview::TakePaths() {
  std::list<std::string> taken;
  if (!m_pPaths || !m_hmPaths)
    return taken;
  if (WaitForSingleObject(m_hmPaths, INFINITE) != WAIT_OBJECT_0)
    return taken;
  // The swap empties the shared list in one step, so the mutex is held only briefly and the
  // pipeline can append while the taken images are being decoded.
  taken.swap(*m_pPaths);
  ReleaseMutex(m_hmPaths);
  return taken;
}

void DlgReview::ShowNextImage(const std::string &path, const SharedBitmap &image) {
  if (!m_pImage)
    return;
  m_pImage->SetImage(image, true);
  // The fitted page stands in the middle of the window.
  if (m_pImage->GetFixedWidth() > 0)
    if (auto *column = dynamic_cast<CContainerUI *>(m_pImage->GetParent())) {
      RECT inset = column->GetInset();
      const RECT window = GetWindowRect();
      // A 600 wide image in a 920 wide window gets a left inset of (920 - 600) / 2 = 160; one
      // wider than the window gets 0 instead of a negative inset.
      inset.left = std::max(
          0, (static_cast<int>(window.right - window.left) - m_pImage->GetFixedWidth()) / 2);
      column->SetInset(inset);
    }
  if (m_fnShown)
    m_fnShown(path);
}

DWORD DlgReview::LoaderThread() {
  int idle = 0;
  // Every change of the window runs on the UI thread; the images are read and decoded here.
  const auto onUi = [](auto &&change) {
    try {
      InvokeOnUiThread(change);
      return true;
    } catch (const std::runtime_error &) {
      return false; // the UI thread has ended
    }
  };
  for (;;) {
    const HANDLE waits[2] = {m_hStop, m_hWork};
    // When both events are set the lower index is reported, so stop wins over work. A failed wait
    // also ends the thread.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
      return 0;

    std::list<std::string> paths = TakePaths();
    if (paths.empty()) {
      // Tested for equality so that hiding happens once: idle counts on past 20 and only a new
      // image sets it back to 0. The last image is dropped and the label restored before the
      // window hides.
      if (idle == kIdlePasses) {
        if (!onUi([this] {
              if (!m_pImage || !m_pLabelCenter)
                return;
              m_pImage->SetVisible(false);
              m_pLabelCenter->SetVisible(true);
              m_pImage->ClearImage();
            }))
          return 0;
        if (Pause(kImagePause))
          return 0;
        if (!onUi([this] {
              if (IsWindow(m_hWnd) && IsWindowVisible(m_hWnd))
                ShowWindow(false, false);
            }))
          return 0;
      }
      if (Pause(kImagePause))
        return 0;
      ++idle;
      continue;
    }

    // With the preview off, the paths just taken are dropped, not kept for later. The flag is read
    // once per batch, so a batch already begun is shown to its end.
    if (!m_bShow) {
      if (!onUi([this] {
            if (IsWindow(m_hWnd) && IsWindowVisible(m_hWnd))
              ShowWindow(false, false);
          }))
        return 0;
      continue;
    }
    if (!onUi([this] {
          // A window already visible is left alone, so a new batch does not move it back to the
          // centre or take the focus again.
          if (!IsWindow(m_hWnd) || IsWindowVisible(m_hWnd))
            return;
          CenterWindow();
          ShowWindow(true, true);
          BringToFront();
        }))
      return 0;

    for (const std::string &path : paths) {
      if (WaitForSingleObject(m_hStop, 0) == WAIT_OBJECT_0)
        return 0;
      idle = 0;
      if (!onUi([this] {
            if (m_pLabelCenter)
              m_pLabelCenter->SetVisible(false);
            if (m_pImage)
              m_pImage->SetVisible(true);
          }))
        return 0;
      SharedBitmap image;
      HGLOBAL block = nullptr;
      // Only a failed decode is logged; a file that yields no bytes skips the decode silently.
      // ShowNextImage is called in either case.
      if (ContentResult::ReadFile(path.c_str(), &block) > 0 &&
          LoadBitmapFromHGlobal(image, &block, TRUE) < 0)
        AppLogger::Instance()->Log(kLogError, "preview cannot decode %s", path.c_str());
      // The decoder gets the block's address, so the handle is tested again after the call and
      // freed only if it is still set.
      if (block)
        GlobalFree(block);
      if (Pause(kImagePause))
        return 0;
      // Path and image are captured by reference, which requires the change to have run before
      // onUi returns; a merely posted change would read locals that are gone.
      if (!onUi([this, &path, &image] { ShowNextImage(path, image); }))
        return 0;
    }
  }
}
