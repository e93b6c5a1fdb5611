// The per-window manager of the control tree: names, notifications (synchronous and
// posted), message filters, control timers, focus, layout scheduling, fonts, default
// attributes and images.
#pragma once

#include <ui/event.h>

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace DuiLib {

class CControlUI;

// Private messages the manager posts to its own window.
inline constexpr UINT WM_UI_ASYNC_NOTIFY = WM_APP + 0x3F01;
inline constexpr UINT WM_UI_CLEANUP = WM_APP + 0x3F02;
inline constexpr UINT WM_UI_LAYOUT = WM_APP + 0x3F03;

class CPaintManagerUI {
public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI &) = delete;
  CPaintManagerUI &operator=(const CPaintManagerUI &) = delete;

  // Binds the manager to its window and the QWidget that shows it.
  void Init(HWND hWnd, QWidget *host);
  HWND GetPaintWindow() const { return m_hWndPaint; }
  QWidget *GetHostWidget() const { return m_host; }

  // Program-wide resource settings: the folder that image files are read from.
  static void SetInstance(void *instance);
  static void *GetInstance();
  static void SetResourcePath(LPCTSTR pStrPath);
  static CDuiString GetResourcePath();
  static void SetResourceInstance(void *instance) { SetInstance(instance); }
  static int MessageLoop();

  // Control tree
  bool AttachDialog(CControlUI *pControl);
  CControlUI *GetRoot() const { return m_pRoot; }
  bool InitControls(CControlUI *pControl, CControlUI *pParent = nullptr);
  // Forgets everything that refers to a control that is going away.
  void ReapObjects(CControlUI *pControl);
  // Deletes the control once the current event has been handled.
  void AddDelayedCleanup(CControlUI *pControl);
  CControlUI *FindControl(LPCTSTR pstrName) const;
  CControlUI *FindControl(POINT pt) const;
  CControlUI *FindSubControlByName(CControlUI *pParent, LPCTSTR pstrName) const;
  CControlUI *FindSubControlByClass(CControlUI *pParent, LPCTSTR pstrClass, int iIndex = 0);
  std::vector<CControlUI *> FindSubControlsByClass(CControlUI *pParent, LPCTSTR pstrClass);

  // Notifications
  bool AddNotifier(INotifyUI *pControl);
  bool RemoveNotifier(INotifyUI *pControl);
  void SendNotify(TNotifyUI &Msg, bool bAsync = false);
  void SendNotify(CControlUI *pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);

  // Message filters: pre-filters see keyboard and mouse input before any control.
  bool AddPreMessageFilter(IMessageFilterUI *pFilter);
  bool RemovePreMessageFilter(IMessageFilterUI *pFilter);
  bool AddMessageFilter(IMessageFilterUI *pFilter);
  bool RemoveMessageFilter(IMessageFilterUI *pFilter);
  // Runs the pre-filters over an input message; true when one handled it.
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lRes);
  // The window's messages: timers, posted notifications, clean-up, layout, then filters.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lRes);
  // A key press from Qt or a test: pre-filters first, then the focused control.
  bool TranslateKey(UINT uMsg, WPARAM vk, TCHAR chKey = 0);
  // Mouse input on a control's widget.
  void DispatchMouse(CControlUI *pControl, int type, POINT pt, WORD keyState);
  // Mouse input that controls take no event for (the right button's release, the wheel): the
  // pre-filters, then the window's own procedure, as the platform hands such messages to a
  // window (pt in client coordinates). True when a pre-filter handled it.
  bool RaiseMouseMessage(UINT uMsg, WPARAM wParam, POINT pt);

  // Control timers
  bool SetTimer(CControlUI *pControl, UINT nTimerID, UINT uElapse);
  bool KillTimer(CControlUI *pControl, UINT nTimerID);
  void KillTimer(CControlUI *pControl);
  void RemoveAllTimers();

  // Focus
  CControlUI *GetFocus() const { return m_pFocus; }
  void SetFocus(CControlUI *pControl);
  void SetFocusNeeded(CControlUI *pControl) { SetFocus(pControl); }

  // Layout
  void NeedUpdate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  // Lays the tree out over the client area now when something asked for it.
  void UpdateLayout(bool force = false);
  void Invalidate();
  SIZE GetClientSize() const;
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  RECT GetSizeBox() const { return m_rcSizeBox; }
  void SetSizeBox(RECT rc) { m_rcSizeBox = rc; }
  RECT GetCaptionRect() const { return m_rcCaption; }
  void SetCaptionRect(RECT rc) { m_rcCaption = rc; }
  SIZE GetRoundCorner() const { return m_szRoundCorner; }
  void SetRoundCorner(int cx, int cy);
  SIZE GetMinInfo() const { return m_szMinWindow; }
  void SetMinInfo(int cx, int cy);
  SIZE GetMaxInfo() const { return m_szMaxWindow; }
  void SetMaxInfo(int cx, int cy);
  bool IsFirstLayoutDone() const { return m_bLayoutDone; }

  // Default attributes by control class name ("Button", "Label"...)
  void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList);
  LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;

  // Fonts: ids from the skin's <Font> elements; sizes are pixel heights.
  void AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic,
               bool bDefault = false);
  QFont GetFont(int id) const;
  // The line height of the font, measured once (rows of long lists ask for it every pass).
  int GetFontHeight(int id);
  QFont GetDefaultFont() const { return m_defaultFont; }
  void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic);

  DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
  void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
  DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
  void SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
  DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
  void SetDefaultLinkFontColor(DWORD c) { m_dwDefaultLinkFontColor = c; }
  DWORD GetDefaultLinkHoverFontColor() const { return m_dwDefaultLinkHoverFontColor; }
  void SetDefaultLinkHoverFontColor(DWORD c) { m_dwDefaultLinkHoverFontColor = c; }
  DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
  void SetDefaultSelectedBkColor(DWORD c) { m_dwDefaultSelectedBkColor = c; }

  // Images: registered by name, else an embedded resource (numeric name with a type), else
  // a file named by a path ("image\\a.png"): under the resource path, in the program's Qt
  // resources (":/image/a.png"), or beside the program. The mask colour becomes
  // transparent.
  const QImage *GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0);
  const QImage *GetImage(LPCTSTR bitmap) { return GetImageEx(bitmap); }
  bool AddImage(LPCTSTR bitmap, const QImage &image);
  bool RemoveImage(LPCTSTR bitmap);
  // Raw bytes of an image or animation, found as GetImageEx finds images.
  std::optional<QByteArray> LoadImageBytes(LPCTSTR bitmap, LPCTSTR type = nullptr) const;

private:
  struct TimerInfo {
    CControlUI *control;
    UINT localId;
    UINT_PTR windowId;
  };
  void FlushAsyncNotify();
  void CleanUp();
  void CleanUpSlice();
  void DeliverKey(int type, WPARAM vk, TCHAR chKey);

  HWND m_hWndPaint = nullptr;
  QPointer<QWidget> m_host;
  CControlUI *m_pRoot = nullptr;
  CControlUI *m_pFocus = nullptr;
  std::vector<INotifyUI *> m_aNotifiers;
  std::vector<IMessageFilterUI *> m_aPreMessageFilters;
  std::vector<IMessageFilterUI *> m_aMessageFilters;
  std::vector<TNotifyUI> m_aAsyncNotify;
  std::vector<CControlUI *> m_aDelayedCleanup;
  bool m_bCleanUpPosted = false;
  // Slices posted by this manager hold it weakly: one that runs after it has gone does nothing.
  std::shared_ptr<CPaintManagerUI *> m_self;
  std::vector<TimerInfo> m_aTimers;
  UINT_PTR m_nextTimerId = 0x1000;
  bool m_bUpdateNeeded = false;
  bool m_bLayoutPosted = false;
  bool m_bLayoutDone = false;
  bool m_bInLayout = false;
  SIZE m_szInitWindowSize{};
  SIZE m_szMinWindow{};
  SIZE m_szMaxWindow{};
  SIZE m_szRoundCorner{};
  RECT m_rcSizeBox{};
  RECT m_rcCaption{};
  std::map<std::string, std::string> m_defaultAttributes;
  std::map<int, QFont> m_fonts;
  std::map<int, int> m_fontHeights;
  QFont m_defaultFont;
  DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
  DWORD m_dwDefaultFontColor = 0xFF000000;
  DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
  DWORD m_dwDefaultLinkHoverFontColor = 0xFFD3215F;
  DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;
  std::map<std::string, QImage> m_images;
};

} // namespace DuiLib
