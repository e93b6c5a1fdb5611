// Toolkit windows: a platform window handle whose procedure the toolkit supplies, shown
// through a frameless top-level QWidget. WindowImplBase builds its content from a skin,
// dispatches notifications through its event maps and runs modally on the platform's
// modal loop.
#pragma once

#include <ui/dialog_builder.h>
#include <ui/notify_pump.h>
#include <ui/paint_manager.h>

#include <win/window.h>

#include <QPointer>

#include <functional>
#include <memory>

namespace DuiLib {

class WindowHost;

inline constexpr DWORD WS_POPUP = 0x80000000;
using ::WS_CHILD;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD UI_WNDSTYLE_FRAME = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
inline constexpr DWORD UI_WNDSTYLE_DIALOG = WS_POPUP | WS_CAPTION | WS_SYSMENU;
inline constexpr DWORD UI_WNDSTYLE_CHILD = WS_VISIBLE | WS_CHILD;
inline constexpr DWORD UI_WNDSTYLE_EX_FRAME = WS_EX_WINDOWEDGE;
inline constexpr DWORD UI_WNDSTYLE_EX_DIALOG = WS_EX_TOOLWINDOW;

// Private messages of toolkit windows.
inline constexpr UINT WM_UI_WINDOWINIT = WM_APP + 0x3F10;
inline constexpr UINT WM_UI_GETHOST = WM_APP + 0x3F11;
inline constexpr UINT WM_UI_MODALSTART = WM_APP + 0x3F12;

enum UILIB_RESOURCETYPE {
  UILIB_FILE = 1,
  UILIB_ZIP,
  UILIB_RESOURCE,
  UILIB_ZIPRESOURCE,
};

class CWindowWnd {
public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd &) = delete;
  CWindowWnd &operator=(const CWindowWnd &) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }
  QWidget *GetHostWidget() const;

  // Creates the window on the calling thread; the size comes from the skin when cx and cy
  // are 0. `hwndParent` owns it.
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = -1,
              int y = -1, int cx = 0, int cy = 0);
  HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0,
                       DWORD dwExStyle = 0);
  // As Create, for a dialog: WM_INITDIALOG arrives after WM_CREATE has built the content and
  // before the window is first shown.
  HWND CreateDialogWindow(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle);
  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  // Runs the window modally (its owner disabled) until it is destroyed; the value given to
  // Close, 0 when it was destroyed without one.
  UINT ShowModal();
  // Asks the window to close with a result: posts WM_CLOSE carrying it.
  void Close(UINT nRet = 1);
  void CenterWindow();
  void ResizeClient(int cx = -1, int cy = -1);
  // The window icon from the program's "ICON" (or "PNG") resource; false when there is none.
  bool SetIcon(UINT nRes);

  // Geometry in screen coordinates (a child window's in its owner's client coordinates).
  RECT GetWindowRect() const;
  void MoveWindow(int x, int y, int cx, int cy, bool bRepaint = true);
  void MoveWindow(const RECT &rc, bool bRepaint = true);
  // Keeps the window above every other window, or lets it go back among them.
  void SetTopmost(bool bTopmost);
  bool IsTopmost() const;
  void Minimize();
  // Back from minimised (or maximised) to the normal state.
  void Restore();
  bool IsMinimized() const;
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

  // Tests: called with each toolkit window as its modal loop starts (inside the loop).
  using ModalObserver = std::function<void(CWindowWnd &)>;
  static ModalObserver SetModalObserver(ModalObserver observer);

protected:
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Last call for the window, after WM_NCDESTROY; the object may delete itself here.
  virtual void OnFinalMessage(HWND hWnd);
  // Hooks for the host widget's size and keyboard.
  virtual void OnHostResized() {}
  virtual bool OnHostKey(UINT uMsg, WPARAM vk, TCHAR ch) {
    (void)uMsg, (void)vk, (void)ch;
    return false;
  }

  HWND m_hWnd = nullptr;
  // Create was given a size; otherwise the skin's size applies.
  bool m_bSizeGiven = false;

private:
  friend class WindowHost;
  LRESULT WindowProcedure(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  QPointer<WindowHost> m_host;
  DWORD m_dwStyle = 0;
  // False once the object is destroyed: lets Create see a window that deleted itself.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
public:
  WindowImplBase();
  ~WindowImplBase() override;

  virtual void InitWindow() {}
  void OnFinalMessage(HWND hWnd) override;
  void Notify(TNotifyUI &msg) override;
  CPaintManagerUI *GetPaintManager() { return &m_PaintManager; }

  DUI_DECLARE_MESSAGE_MAP()
  virtual void OnClick(TNotifyUI &msg);

protected:
  virtual CDuiString GetSkinFolder() { return CDuiString(); }
  virtual CDuiString GetSkinFile() = 0;
  virtual UILIB_RESOURCETYPE GetResourceType() const { return UILIB_RESOURCE; }
  virtual LPCTSTR GetResourceID() const { return _T(""); }
  virtual LPCTSTR GetSkinType() { return _T("XML"); }
  UINT GetClassStyle() const { return 0; }

  CControlUI *CreateControl(LPCTSTR pstrClass) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;
  // Enter does nothing by default; Escape closes the window.
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  // What a screen point (lParam) is part of: the skin's sizebox borders resize the window,
  // its caption area moves it except over controls that take clicks.
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);

  void OnHostResized() override;
  bool OnHostKey(UINT uMsg, WPARAM vk, TCHAR ch) override;

  CPaintManagerUI m_PaintManager;

private:
  bool m_bWindowInitSent = false;
};

} // namespace DuiLib
