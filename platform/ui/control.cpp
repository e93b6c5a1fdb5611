/*
 * Carries the state, layout requests, events and painting of one node in the control tree, and
 * mirrors that state onto a QWidget which is made only when AttachWidget is first called with a
 * parent. Setters store a value and then ask either for a repaint through Invalidate or for a new
 * layout through NeedParentUpdate. SetPos later brings the resulting rectangle, kept in window
 * coordinates, and converts it for the widget. Events enter through Event, and those DoEvent does
 * not finish climb the parent chain. Both manager and widget may be absent, so each use of them is
 * guarded.
 */
#include <ui/attributes.h>
#include <ui/control.h>
#include <ui/control_widget.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <win/tick_clock.h>

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace DuiLib {

CControlUI::CControlUI() = default;

// OnDestroy handlers run first, while the manager and widget pointers are still usable. Derived
// destructors have already finished by then, so virtual calls made on the control from a handler
// reach the versions of this class.
CControlUI::~CControlUI() {
  if (OnDestroy)
    OnDestroy(this);
  if (m_pManager)
    m_pManager->ReapObjects(this);
  if (m_pWidget) {
    // Hidden in place rather than taken out of its parent: taking a widget out walks the
    // window's whole focus chain, which made emptying a long list quadratic. Qt deletes it
    // later, or with its parent, whichever comes first.
    m_pWidget->Detach();
    // The widget lives on until the event loop handles deleteLater, which is why it is detached
    // from this object before being hidden.
    m_pWidget->hide();
    m_pWidget->deleteLater();
  }
}

CDuiString CControlUI::GetName() const { return m_sName; }
void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName; }
LPCTSTR CControlUI::GetClass() const { return _T("ControlUI"); }

LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  // Compares the characters, not the pointers, so an equal name from another string literal
  // matches too.
  if (std::strcmp(pstrName, DUI_CTR_CONTROL) == 0)
    return this;
  return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI *CControlUI::GetManager() const { return m_pManager; }

// Init runs only when there is a parent, so a control set up with a null parent gets no Init from
// here, whatever bInit says.
void CControlUI::SetManager(CPaintManagerUI *pManager, CControlUI *pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  if (bInit && m_pParent)
    Init();
}

CControlUI *CControlUI::GetParent() const { return m_pParent; }

CDuiString CControlUI::GetText() const { return m_sText; }

void CControlUI::SetText(LPCTSTR pstrText) {
  // The copy is made before the comparison and the assignment, so pstrText may even point into the
  // present text.
  CDuiString text = pstrText;
  if (m_sText == text)
    return;
  m_sText = std::move(text);
  Invalidate();
}

void CControlUI::SetBkColor(DWORD dwBackColor) {
  m_dwBackColor = dwBackColor;
  Invalidate();
}
void CControlUI::SetBkColor2(DWORD dwBackColor) {
  m_dwBackColor2 = dwBackColor;
  Invalidate();
}
void CControlUI::SetBkColor3(DWORD dwBackColor) {
  m_dwBackColor3 = dwBackColor;
  Invalidate();
}
void CControlUI::SetBkImage(LPCTSTR pStrImage) {
  m_sBkImage = pStrImage;
  Invalidate();
}
void CControlUI::SetForeImage(LPCTSTR pStrImage) {
  m_sForeImage = pStrImage;
  Invalidate();
}
void CControlUI::SetBorderColor(DWORD dwBorderColor) {
  m_dwBorderColor = dwBorderColor;
  Invalidate();
}
void CControlUI::SetFocusBorderColor(DWORD dwBorderColor) {
  m_dwFocusBorderColor = dwBorderColor;
  Invalidate();
}
void CControlUI::SetBorderSize(int nSize) { SetBorderSize(MakeRect(nSize, nSize, nSize, nSize)); }
void CControlUI::SetBorderSize(RECT rc) {
  m_rcBorderSize = rc;
  Invalidate();
}
void CControlUI::SetBorderRound(SIZE cxyRound) {
  m_cxyBorderRound = cxyRound;
  Invalidate();
}

bool CControlUI::DrawImage(QPainter &painter, LPCTSTR pStrImage) {
  return DrawImageString(painter, m_pManager, m_rcItem, pStrImage ? pStrImage : "");
}

const RECT &CControlUI::GetPos() const { return m_rcItem; }

// Stores the final rectangle in window coordinates, moves the widget to match and clears the
// pending layout flag. The parent must already have its own new position, since the widget's place
// is computed from it.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // An inverted rectangle collapses to zero size at its left or top edge: left 50 and right 30
  // become 50 and 50.
  if (rc.right < rc.left)
    rc.right = rc.left;
  if (rc.bottom < rc.top)
    rc.bottom = rc.top;
  bool changed = !(rc == m_rcItem);
  m_rcItem = rc;
  m_bUpdateNeeded = false;
  // Tells AttachWidget that m_rcItem holds a real position, so a widget made later can take it
  // over.
  m_bSetPos = true;
  if (m_pWidget) {
    // Qt wants coordinates relative to the parent widget. With the parent at left 100 and rc.left
    // at 130, the widget goes to x 30. Without a parent the origin stays 0,0.
    RECT origin{};
    if (m_pParent)
      origin = m_pParent->GetPos();
    QRect geometry(rc.left - origin.left, rc.top - origin.top, RectWidth(rc), RectHeight(rc));
    if (m_pWidget->geometry() != geometry)
      m_pWidget->setGeometry(geometry);
    // Runs on every call, even when the outer geometry stayed the same.
    OnWidgetGeometry();
    if (bNeedInvalidate)
      m_pWidget->update();
  }
  // Fires on a plain move as well as on a resize, with or without a widget, and last, so handlers
  // read the new rectangle.
  if (changed && OnSize)
    OnSize(this);
}

int CControlUI::GetWidth() const { return RectWidth(m_rcItem); }
int CControlUI::GetHeight() const { return RectHeight(m_rcItem); }
int CControlUI::GetX() const { return m_rcItem.left; }
int CControlUI::GetY() const { return m_rcItem.top; }
RECT CControlUI::GetPadding() const { return m_rcPadding; }
void CControlUI::SetPadding(RECT rcPadding) {
  m_rcPadding = rcPadding;
  NeedParentUpdate();
}
SIZE CControlUI::GetFixedXY() const { return m_cXY; }
void CControlUI::SetFixedXY(SIZE szXY) {
  m_cXY = szXY;
  NeedParentUpdate();
}
int CControlUI::GetFixedWidth() const { return m_cxyFixed.cx; }
void CControlUI::SetFixedWidth(int cx) {
  // A negative width is ignored and the earlier one kept, unlike the minimum and maximum setters,
  // which clamp to 0.
  if (cx < 0)
    return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}
int CControlUI::GetFixedHeight() const { return m_cxyFixed.cy; }
void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0)
    return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}
int CControlUI::GetMinWidth() const { return m_cxyMin.cx; }
void CControlUI::SetMinWidth(int cx) {
  m_cxyMin.cx = std::max(0, cx);
  NeedParentUpdate();
}
// A stored 0 means no maximum was set and reads as 9999, so callers can clamp against the result
// without a special case.
int CControlUI::GetMaxWidth() const { return m_cxyMax.cx > 0 ? m_cxyMax.cx : 9999; }
void CControlUI::SetMaxWidth(int cx) {
  m_cxyMax.cx = std::max(0, cx);
  NeedParentUpdate();
}
int CControlUI::GetMinHeight() const { return m_cxyMin.cy; }
void CControlUI::SetMinHeight(int cy) {
  m_cxyMin.cy = std::max(0, cy);
  NeedParentUpdate();
}
int CControlUI::GetMaxHeight() const { return m_cxyMax.cy > 0 ? m_cxyMax.cy : 9999; }
void CControlUI::SetMaxHeight(int cy) {
  m_cxyMax.cy = std::max(0, cy);
  NeedParentUpdate();
}

// The available size plays no part here; the answer is the fixed size, with 0 in a direction where
// none was set.
SIZE CControlUI::EstimateSize(SIZE) { return m_cxyFixed; }

CDuiString CControlUI::GetToolTip() const { return m_sToolTip; }
void CControlUI::SetToolTip(LPCTSTR pstrText) {
  m_sToolTip = pstrText;
  if (m_pWidget)
    m_pWidget->setToolTip(QString::fromStdString(m_sToolTip));
}
const CDuiString &CControlUI::GetUserData() const { return m_sUserData; }
void CControlUI::SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
UINT_PTR CControlUI::GetTag() const { return m_pTag; }
void CControlUI::SetTag(UINT_PTR pTag) { m_pTag = pTag; }

bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

// A control shows only if both m_bVisible and m_bInternVisible are set. The effective state is
// compared before and after, so changing this flag on an internally hidden control neither touches
// the widget nor asks for a layout.
void CControlUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible)
    return;
  bool wasVisible = IsVisible();
  m_bVisible = bVisible;
  if (m_bFocused && !bVisible)
    m_bFocused = false;
  // The manager must not keep a hidden control as its focus.
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
    m_pManager->SetFocus(nullptr);
  if (IsVisible() != wasVisible) {
    ApplyWidgetState();
    NeedParentUpdate();
  }
}

// Leaves m_bVisible alone, so the control's own setting applies again once the internal hiding
// ends. Unlike SetVisible, it does not ask the parent for a new layout.
void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this)
    m_pManager->SetFocus(nullptr);
  ApplyWidgetState();
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }
void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable)
    return;
  m_bEnabled = bEnable;
  Invalidate();
}
bool CControlUI::IsMouseEnabled() const { return m_bMouseEnabled; }
void CControlUI::SetMouseEnabled(bool bEnable) {
  m_bMouseEnabled = bEnable;
  // Without a widget only the flag is kept; AttachWidget sets the same attribute when it makes
  // one.
  if (m_pWidget)
    m_pWidget->setAttribute(Qt::WA_TransparentForMouseEvents, IsMouseTransparent(this));
}
bool CControlUI::IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
void CControlUI::SetKeyboardEnabled(bool bEnable) { m_bKeyboardEnabled = bEnable; }
bool CControlUI::IsFocused() const { return m_bFocused; }
// m_bFocused is not set here; it changes when UIEVENT_SETFOCUS reaches DoEvent.
void CControlUI::SetFocus() {
  if (m_pManager)
    m_pManager->SetFocus(this);
}
bool CControlUI::IsFloat() const { return m_bFloat; }
void CControlUI::SetFloat(bool bFloat) {
  if (m_bFloat == bFloat)
    return;
  m_bFloat = bFloat;
  NeedParentUpdate();
}

// Filters by the flags first, then lets Proc decide whether this control is the one sought.
CControlUI *CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
    return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
    return nullptr;
  // pData is read as a POINT only under UIFIND_HITTEST, so a caller passing that flag must supply
  // one, in the same window coordinates as m_rcItem.
  if ((uFlags & UIFIND_HITTEST) &&
      (!m_bMouseEnabled || !PtInRect(m_rcItem, *static_cast<POINT *>(pData))))
    return nullptr;
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  if (m_pWidget)
    m_pWidget->update();
}

bool CControlUI::IsUpdateNeeded() const { return m_bUpdateNeeded; }

void CControlUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  if (m_pManager)
    m_pManager->NeedUpdate();
}

// A change of size or visibility affects how the parent places its items, so the parent is marked.
// A root has none and marks itself.
void CControlUI::NeedParentUpdate() {
  if (m_pParent)
    m_pParent->NeedUpdate();
  else
    NeedUpdate();
}

// DoInit comes before the OnInit handlers, so they see a control that has finished its own set-up.
void CControlUI::Init() {
  DoInit();
  if (OnInit)
    OnInit(this);
}

void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI &event) {
  // A handler chain that returns false ends the event here: neither DoEvent nor the parents get
  // it.
  if (OnEvent && !OnEvent(&event))
    return;
  DoEvent(event);
}

// A case that returns has consumed the event; one that breaks passes it on to the parent.
void CControlUI::DoEvent(TEventUI &event) {
  switch (event.Type) {
  case UIEVENT_SETCURSOR:
    return;
  case UIEVENT_SETFOCUS:
    m_bFocused = true;
    Invalidate();
    return;
  case UIEVENT_KILLFOCUS:
    m_bFocused = false;
    Invalidate();
    return;
  case UIEVENT_TIMER:
    if (m_pManager)
      m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
    return;
  case UIEVENT_CONTEXTMENU:
    // Without the menu attribute the request climbs, so a parent that has it can send the
    // notification, then with itself as the sender.
    if (m_bMenuUsed && m_pManager) {
      m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
      return;
    }
    break;
  case UIEVENT_MOUSEENTER:
  case UIEVENT_MOUSELEAVE:
    // Every widget gets its own enter and leave; a parent stays entered over its children.
    return;
  default:
    break;
  }
  // Calls the parent's DoEvent rather than Event, so the parent's OnEvent handlers are not run for
  // a climbing event.
  if (m_pParent)
    m_pParent->DoEvent(event);
}

// Returns false when the control has no manager yet, so a timer can be started only after
// SetManager.
bool CControlUI::SetTimer(UINT nTimerID, UINT nElapse) {
  return m_pManager && m_pManager->SetTimer(this, nTimerID, nElapse);
}

void CControlUI::KillTimer(UINT nTimerID) {
  if (m_pManager)
    m_pManager->KillTimer(this, nTimerID);
}

// Names are matched exactly, case included, and an unknown name is ignored without notice.
void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName, value = pstrValue;
  // The rectangle is split into a position and a fixed size: "10,20,110,50" gives the position
  // 10,20, the width 100 and the height 30. Negative coordinates work too: "-110,10,-10,40" is
  // still 100 wide.
  if (name == "pos") {
    RECT rc = ParseRect(value);
    SIZE xy;
    xy.cx = rc.left;
    xy.cy = rc.top;
    SetFixedXY(xy);
    SetFixedWidth(RectWidth(rc));
    SetFixedHeight(RectHeight(rc));
  } else if (name == "padding")
    SetPadding(ParseRect(value));
  else if (name == "bkcolor" || name == "bkcolor1")
    SetBkColor(ParseColor(value));
  else if (name == "bkcolor2")
    SetBkColor2(ParseColor(value));
  else if (name == "bkcolor3")
    SetBkColor3(ParseColor(value));
  else if (name == "bordercolor")
    SetBorderColor(ParseColor(value));
  else if (name == "focusbordercolor")
    SetFocusBorderColor(ParseColor(value));
  else if (name == "bordersize") {
    // A value without a comma is one width for all four sides; otherwise it is read as a width per
    // side.
    if (value.find(',') == std::string_view::npos)
      SetBorderSize(ParseInt(value));
    else
      SetBorderSize(ParseRect(value));
  } else if (name == "leftbordersize")
    m_rcBorderSize.left = ParseInt(value);
  else if (name == "topbordersize")
    m_rcBorderSize.top = ParseInt(value);
  else if (name == "rightbordersize")
    m_rcBorderSize.right = ParseInt(value);
  else if (name == "bottombordersize")
    m_rcBorderSize.bottom = ParseInt(value);
  else if (name == "borderround")
    SetBorderRound(ParseSize(value));
  else if (name == "bkimage")
    SetBkImage(pstrValue);
  else if (name == "foreimage")
    SetForeImage(pstrValue);
  else if (name == "width")
    SetFixedWidth(ParseInt(value));
  else if (name == "height")
    SetFixedHeight(ParseInt(value));
  else if (name == "minwidth")
    SetMinWidth(ParseInt(value));
  else if (name == "minheight")
    SetMinHeight(ParseInt(value));
  else if (name == "maxwidth")
    SetMaxWidth(ParseInt(value));
  else if (name == "maxheight")
    SetMaxHeight(ParseInt(value));
  else if (name == "name")
    SetName(pstrValue);
  else if (name == "text")
    SetText(pstrValue);
  else if (name == "tooltip")
    SetToolTip(pstrValue);
  else if (name == "userdata")
    SetUserData(pstrValue);
  else if (name == "tag")
    SetTag(static_cast<UINT_PTR>(ParseInt(value)));
  else if (name == "enabled")
    SetEnabled(ParseBool(value));
  else if (name == "mouse")
    SetMouseEnabled(ParseBool(value));
  else if (name == "keyboard")
    SetKeyboardEnabled(ParseBool(value));
  else if (name == "visible")
    SetVisible(ParseBool(value));
  else if (name == "float")
    SetFloat(ParseBool(value));
  else if (name == "menu")
    m_bMenuUsed = ParseBool(value);
}

// Attributes are applied one after another, so a later one can override an earlier one, such as
// width after pos. A null list counts as empty, and the control itself is returned for chaining.
CControlUI *CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  for (auto &[name, value] : ParseAttributeList(pstrList ? pstrList : ""))
    SetAttribute(name.c_str(), value.c_str());
  return this;
}

// An OnPaint chain that returns false replaces all the painting below. The steps go from back to
// front, so the border ends up over the background and text.
void CControlUI::DoPaint(QPainter &painter, const RECT &) {
  if (OnPaint && !OnPaint(&painter))
    return;
  PaintBkColor(painter);
  PaintBkImage(painter);
  PaintStatusImage(painter);
  PaintText(painter);
  PaintBorder(painter);
}

void CControlUI::PaintBkColor(QPainter &painter) {
  // 0 stands for no colour, so without a first colour the second and third have no effect.
  if (m_dwBackColor == 0)
    return;
  if (m_dwBackColor2 != 0) {
    if (m_dwBackColor3 != 0) {
      RECT top = m_rcItem, bottom = m_rcItem;
      // Both halves share this middle edge, so no gap opens at odd heights: top 10 and bottom 41
      // meet at 25. They also share the second colour there, which keeps the blend continuous.
      top.bottom = bottom.top = (m_rcItem.top + m_rcItem.bottom) / 2;
      DrawGradient(painter, top, m_dwBackColor, m_dwBackColor2, true);
      DrawGradient(painter, bottom, m_dwBackColor2, m_dwBackColor3, true);
    } else {
      DrawGradient(painter, m_rcItem, m_dwBackColor, m_dwBackColor2, true);
    }
    return;
  }
  // Reached only for a single colour; the gradients above fill the full rectangle without
  // rounding.
  if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ToQColor(m_dwBackColor));
    // m_cxyBorderRound holds the full width and height of the corner ellipse while Qt takes radii,
    // hence the halving: 10 by 10 gives a radius of 5.
    painter.drawRoundedRect(ToQRect(m_rcItem), m_cxyBorderRound.cx / 2.0,
                            m_cxyBorderRound.cy / 2.0);
    painter.restore();
    return;
  }
  DrawColor(painter, m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(QPainter &painter) {
  if (!m_sBkImage.empty())
    DrawImage(painter, m_sBkImage.c_str());
}

void CControlUI::PaintStatusImage(QPainter &) {}
void CControlUI::PaintText(QPainter &) {}

void CControlUI::PaintBorder(QPainter &painter) {
  // The focus colour applies only if one was set; otherwise a focused control keeps its normal
  // border.
  DWORD color = (m_bFocused && m_dwFocusBorderColor) ? m_dwFocusBorderColor : m_dwBorderColor;
  if (color == 0)
    return;
  if (m_rcBorderSize.left == 0 && m_rcBorderSize.top == 0 && m_rcBorderSize.right == 0 &&
      m_rcBorderSize.bottom == 0)
    return;
  DrawBorder(painter, m_rcItem, m_rcBorderSize, color, m_cxyBorderRound);
}

QWidget *CControlUI::GetWidget() const { return m_pWidget; }

void CControlUI::HideWidget() {
  if (m_pWidget)
    m_pWidget->hide();
}

// Makes, moves or takes out the widget and then brings it up to date with state that was set while
// there was none.
void CControlUI::AttachWidget(QWidget *parent) {
  if (!parent) {
    if (m_pWidget) {
      // Hidden first, because a widget without a parent is a top-level window. It is kept, not
      // deleted, so a later attach can use it again.
      m_pWidget->hide();
      m_pWidget->setParent(nullptr);
    }
    return;
  }
  if (!m_pWidget) {
    m_pWidget = new ControlWidget(this);
    m_pWidget->setParent(parent);
    m_pWidget->setAttribute(Qt::WA_TransparentForMouseEvents, IsMouseTransparent(this));
    if (!m_sToolTip.empty())
      m_pWidget->setToolTip(QString::fromStdString(m_sToolTip));
    // The hook runs once per widget made, when it already has its parent, so derived controls can
    // put their own Qt widgets inside it.
    OnWidgetCreated(m_pWidget);
  } else if (m_pWidget->parentWidget() != parent) {
    m_pWidget->setParent(parent);
  }
  // Positions set before the widget existed reached only m_rcItem, so they are applied now. Before
  // the first SetPos there is nothing to apply.
  if (m_bSetPos) {
    RECT origin{};
    if (m_pParent)
      origin = m_pParent->GetPos();
    m_pWidget->setGeometry(m_rcItem.left - origin.left, m_rcItem.top - origin.top,
                           RectWidth(m_rcItem), RectHeight(m_rcItem));
  }
  // Needed after both branches above: Qt leaves a new child of a visible parent hidden until it is
  // shown, and setParent hides a widget it moves.
  ApplyWidgetState();
}

void CControlUI::ApplyWidgetState() {
  // A widget taken out of the window is left alone, since showing it without a parent would open
  // it as a window of its own.
  if (m_pWidget && m_pWidget->parentWidget())
    m_pWidget->setVisible(IsVisible());
}

} // namespace DuiLib
