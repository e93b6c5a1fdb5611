// The base of every control: a node of the control tree with DuiLib's attributes, state,
// events and painting, shown through a QWidget of its own (see control_widget.h).
#pragma once

#include <ui/event.h>

#include <QPointer>

class QPainter;
class QWidget;

namespace DuiLib {

class CPaintManagerUI;
class ControlWidget;

// Flags of CControlUI::FindControl.
inline constexpr UINT UIFIND_ALL = 0x00000000;
inline constexpr UINT UIFIND_VISIBLE = 0x00000001;
inline constexpr UINT UIFIND_ENABLED = 0x00000002;
inline constexpr UINT UIFIND_HITTEST = 0x00000004;
inline constexpr UINT UIFIND_TOP_FIRST = 0x00000008;
inline constexpr UINT UIFIND_ME_FIRST = 0x80000000;

// Flags of GetControlFlags.
inline constexpr UINT UIFLAG_TABSTOP = 0x00000001;
inline constexpr UINT UIFLAG_SETCURSOR = 0x00000002;
inline constexpr UINT UIFLAG_WANTRETURN = 0x00000004;

// Button states.
inline constexpr UINT UISTATE_FOCUSED = 0x00000001;
inline constexpr UINT UISTATE_SELECTED = 0x00000002;
inline constexpr UINT UISTATE_DISABLED = 0x00000004;
inline constexpr UINT UISTATE_HOT = 0x00000008;
inline constexpr UINT UISTATE_PUSHED = 0x00000010;
inline constexpr UINT UISTATE_READONLY = 0x00000020;
inline constexpr UINT UISTATE_CAPTURED = 0x00000040;

#define DUI_CTR_CONTROL (_T("Control"))

using FINDCONTROLPROC = CControlUI *(*)(CControlUI *, LPVOID);

class CControlUI {
public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI &) = delete;
  CControlUI &operator=(const CControlUI &) = delete;

  virtual CDuiString GetName() const;
  virtual void SetName(LPCTSTR pstrName);
  virtual LPCTSTR GetClass() const;
  virtual LPVOID GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const;

  virtual bool Activate();
  virtual CPaintManagerUI *GetManager() const;
  virtual void SetManager(CPaintManagerUI *pManager, CControlUI *pParent, bool bInit = true);
  virtual CControlUI *GetParent() const;

  // Text
  virtual CDuiString GetText() const;
  virtual void SetText(LPCTSTR pstrText);

  // Colours and images
  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD dwBackColor);
  DWORD GetBkColor2() const { return m_dwBackColor2; }
  void SetBkColor2(DWORD dwBackColor);
  DWORD GetBkColor3() const { return m_dwBackColor3; }
  void SetBkColor3(DWORD dwBackColor);
  LPCTSTR GetBkImage() const { return m_sBkImage.c_str(); }
  void SetBkImage(LPCTSTR pStrImage);
  LPCTSTR GetForeImage() const { return m_sForeImage.c_str(); }
  void SetForeImage(LPCTSTR pStrImage);
  DWORD GetBorderColor() const { return m_dwBorderColor; }
  void SetBorderColor(DWORD dwBorderColor);
  DWORD GetFocusBorderColor() const { return m_dwFocusBorderColor; }
  void SetFocusBorderColor(DWORD dwBorderColor);
  int GetBorderSize() const { return m_rcBorderSize.left; }
  void SetBorderSize(int nSize);
  void SetBorderSize(RECT rc);
  SIZE GetBorderRound() const { return m_cxyBorderRound; }
  void SetBorderRound(SIZE cxyRound);
  bool DrawImage(QPainter &painter, LPCTSTR pStrImage);

  // Position
  virtual const RECT &GetPos() const;
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  virtual int GetX() const;
  virtual int GetY() const;
  virtual RECT GetPadding() const;
  virtual void SetPadding(RECT rcPadding);
  virtual SIZE GetFixedXY() const;
  virtual void SetFixedXY(SIZE szXY);
  virtual int GetFixedWidth() const;
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const;
  virtual void SetFixedHeight(int cy);
  virtual int GetMinWidth() const;
  virtual void SetMinWidth(int cx);
  virtual int GetMaxWidth() const;
  virtual void SetMaxWidth(int cx);
  virtual int GetMinHeight() const;
  virtual void SetMinHeight(int cy);
  virtual int GetMaxHeight() const;
  virtual void SetMaxHeight(int cy);
  virtual SIZE EstimateSize(SIZE szAvailable);

  // Tooltip, user data and tag
  virtual CDuiString GetToolTip() const;
  virtual void SetToolTip(LPCTSTR pstrText);
  virtual const CDuiString &GetUserData() const;
  virtual void SetUserData(LPCTSTR pstrText);
  virtual UINT_PTR GetTag() const;
  virtual void SetTag(UINT_PTR pTag);

  // State
  virtual bool IsVisible() const;
  virtual void SetVisible(bool bVisible = true);
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const;
  virtual void SetEnabled(bool bEnable = true);
  virtual bool IsMouseEnabled() const;
  virtual void SetMouseEnabled(bool bEnable = true);
  virtual bool IsKeyboardEnabled() const;
  virtual void SetKeyboardEnabled(bool bEnable = true);
  virtual bool IsFocused() const;
  virtual void SetFocus();
  virtual bool IsFloat() const;
  virtual void SetFloat(bool bFloat = true);

  virtual CControlUI *FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const;
  void NeedUpdate();
  void NeedParentUpdate();

  virtual void Init();
  virtual void DoInit();

  // Events: OnEvent's chain runs first and may stop the event.
  virtual void Event(TEventUI &event);
  virtual void DoEvent(TEventUI &event);

  // Timers of this control, delivered as UIEVENT_TIMER with wParam = the id.
  bool SetTimer(UINT nTimerID, UINT nElapse);
  void KillTimer(UINT nTimerID);

  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  CControlUI *ApplyAttributeList(LPCTSTR pstrList);

  // Painting, in window client coordinates.
  virtual void DoPaint(QPainter &painter, const RECT &rcPaint);
  virtual void PaintBkColor(QPainter &painter);
  virtual void PaintBkImage(QPainter &painter);
  virtual void PaintStatusImage(QPainter &painter);
  virtual void PaintText(QPainter &painter);
  virtual void PaintBorder(QPainter &painter);

  // The widget that shows this control; children's widgets are its children.
  QWidget *GetWidget() const;

  CEventSource OnInit;
  CEventSource OnDestroy;
  CEventSource OnSize;
  CEventSource OnEvent;
  CEventSource OnNotify;
  CEventSource OnPaint;

  // Puts the control's widget (made on first use) under `parent`, or takes it out of the
  // window when `parent` is null; containers attach their items to their own widget.
  virtual void AttachWidget(QWidget *parent);
  // Hides the control's widget where it is (cheap, unlike taking it out of the window).
  void HideWidget();

protected:
  void ApplyWidgetState();
  // Hooks for controls that place Qt widgets of their own inside theirs.
  virtual void OnWidgetCreated(QWidget *widget) { (void)widget; }
  virtual void OnWidgetGeometry() {}

  CPaintManagerUI *m_pManager = nullptr;
  CControlUI *m_pParent = nullptr;
  CDuiString m_sName;
  bool m_bUpdateNeeded = true;
  bool m_bMenuUsed = false;
  RECT m_rcItem{};
  RECT m_rcPadding{};
  SIZE m_cXY{};
  SIZE m_cxyFixed{};
  SIZE m_cxyMin{};
  SIZE m_cxyMax{};
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bKeyboardEnabled = true;
  bool m_bFocused = false;
  bool m_bFloat = false;
  bool m_bSetPos = false;

  CDuiString m_sText;
  CDuiString m_sToolTip;
  CDuiString m_sUserData;
  UINT_PTR m_pTag = 0;

  DWORD m_dwBackColor = 0;
  DWORD m_dwBackColor2 = 0;
  DWORD m_dwBackColor3 = 0;
  CDuiString m_sBkImage;
  CDuiString m_sForeImage;
  DWORD m_dwBorderColor = 0;
  DWORD m_dwFocusBorderColor = 0;
  RECT m_rcBorderSize{};
  SIZE m_cxyBorderRound{};

private:
  friend class ControlWidget;
  QPointer<ControlWidget> m_pWidget;
};

} // namespace DuiLib
