// The scan preview: a window of its own that shows each page image the pipeline saves, one
// after another, while the page's preview option is on. A loader thread takes the queued
// paths, decodes the images and hands every change of the window to the UI thread; it hides
// the window about three seconds after the last image. The object deletes itself once its
// window is gone.
#pragma once

#include <imagehelpers.h>

#include <ui/container.h>
#include <ui/label.h>
#include <ui/window_impl.h>

#include <win/types.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>

class ContentBase;
class ControlImage;

inline constexpr int kReviewSkin = 4002;

class DlgReview : public DuiLib::WindowImplBase {
public:
  DlgReview() = default;

  // Creates the window (no owner) with its loader for the page's queued paths, which the
  // pipeline appends under hmData, and hides it; discarding until SetShow(true). false when
  // the window could not be created (the object is then gone).
  bool Open(ContentBase *pParentPage, int nSkinId, std::list<std::string> *pPaths, HANDLE hmData);
  void SetShow(bool bShow) { m_bShow = bShow; }
  // Raises and activates the window.
  void BringToFront();
  // Ends the loader (it stops between images; waiting serves the UI thread's messages) and
  // destroys the window, which deletes the object.
  void Close();
  // Called once the window is gone, before the object is deleted.
  void SetGoneHook(std::function<void()> hook) { m_fnGone = std::move(hook); }
  // Called on the UI thread with each path once its image is shown (tests record them).
  void SetShownHook(std::function<void(const std::string &)> hook) { m_fnShown = std::move(hook); }

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("ReviewWindow"); }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_RESOURCE; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  void OnFinalMessage(HWND hWnd) override;

  // WM_CLOSE: the window goes and the page's preview option is unchecked.
  void OnClose();

private:
  static DWORD LoaderStart(LPVOID pThis);
  DWORD LoaderThread();
  // Waits the time unless the stop event comes first: true when stopped.
  bool Pause(DWORD dwMilliseconds);
  std::list<std::string> TakePaths();
  void ShowNextImage(const std::string &path, const SharedBitmap &image);
  void UncheckPageOption();
  void PlaceLabel(int x, int y);

  int m_nSkinId = kReviewSkin;
  ContentBase *m_pParentPage = nullptr;
  DuiLib::CLabelUI *m_pLabelCenter = nullptr;
  std::list<std::string> *m_pPaths = nullptr;
  HANDLE m_hmPaths = nullptr;
  HANDLE m_hStop = nullptr;
  HANDLE m_hWork = nullptr;
  HANDLE m_hThread = nullptr;
  ControlImage *m_pImage = nullptr;
  DuiLib::CContainerUI *m_pContainer = nullptr;
  RECT m_rcWindow{};
  std::atomic<bool> m_bShow{false};
  std::function<void()> m_fnGone;
  std::function<void(const std::string &)> m_fnShown;
};
