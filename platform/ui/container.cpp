/*
 * Holds an ordered list of child controls and lays out, scrolls, searches and destroys them as a
 * tree. Adding a child links it to the manager and, unless item widgets are lazy, gives it a
 * widget stacked by list position. SetPos places the children and ends in ProcessScrollBar, which
 * updates the bars and may run SetPos once more; m_bScrollProcess marks that extra pass, and
 * scrolling, so the two do not recurse. Removal meets in DestroyItem, where the manager hears of
 * the whole subtree before the control is deleted or let go.
 */
#include <ui/attributes.h>
#include <ui/container.h>
#include <ui/control_widget.h>
#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace DuiLib {

namespace {

// Works from the leaves up, so the manager is told of each descendant while the whole tree still
// exists.
void ReapTree(CPaintManagerUI *manager, CControlUI *control) {
  if (!manager || !control)
    return;
  if (auto *container = static_cast<IContainerUI *>(control->GetInterface(DUI_CTR_ICONTAINER)))
    for (int i = 0; i < container->GetCount(); ++i)
      ReapTree(manager, container->GetItemAt(i));
  manager->ReapObjects(control);
}

} // namespace

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
  // With delayed destruction off, RemoveAll deletes the items now instead of queuing them with the
  // manager. A virtual call in a destructor runs this class's version, so a derived RemoveAll is
  // not used.
  m_bDelayedDestroy = false;
  RemoveAll();
  delete m_pVerticalScrollBar;
  delete m_pHorizontalScrollBar;
}

LPCTSTR CContainerUI::GetClass() const { return _T("ContainerUI"); }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_ICONTAINER) == 0)
    return static_cast<IContainerUI *>(this);
  if (std::strcmp(pstrName, DUI_CTR_CONTAINER) == 0)
    return static_cast<CContainerUI *>(this);
  return CControlUI::GetInterface(pstrName);
}

// Out of range gives null; the combo relies on this when it asks for item -1.
CControlUI *CContainerUI::GetItemAt(int iIndex) const {
  if (iIndex < 0 || iIndex >= static_cast<int>(m_items.size()))
    return nullptr;
  return m_items[iIndex];
}

int CContainerUI::GetItemIndex(CControlUI *pControl) const {
  auto found = std::find(m_items.begin(), m_items.end(), pControl);
  return found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
}

// iIndex is the place in the finished list: moving A to 2 in A, B, C first leaves B, C, then
// inserts at the end for B, C, A. Unlike in AddAt, an index equal to the count is refused.
bool CContainerUI::SetItemIndex(CControlUI *pControl, int iIndex) {
  int current = CContainerUI::GetItemIndex(pControl);
  if (current < 0 || iIndex < 0 || iIndex >= static_cast<int>(m_items.size()))
    return false;
  m_items.erase(m_items.begin() + current);
  m_items.insert(m_items.begin() + iIndex, pControl);
  if (QWidget *widget = pControl->GetWidget())
    widget->raise(); // keeps stacking in item order for floats painted over others
  NeedUpdate();
  return true;
}

int CContainerUI::GetCount() const { return static_cast<int>(m_items.size()); }

// Goes through the virtual AddAt, so a derived override also sees plain adds.
bool CContainerUI::Add(CControlUI *pControl) {
  return AddAt(pControl, static_cast<int>(m_items.size()));
}

bool CContainerUI::AddAt(CControlUI *pControl, int iIndex) {
  // Own items only: lists and combos re-route the item calls of IContainerUI.
  const int count = static_cast<int>(m_items.size());
  if (!pControl || iIndex < 0 || iIndex > count)
    return false;
  m_items.insert(m_items.begin() + iIndex, pControl);
  // Without a manager only the parent link is set; SetManager hands the manager down to the items
  // later.
  if (m_pManager)
    m_pManager->InitControls(pControl, this);
  else
    pControl->SetManager(nullptr, this, false);
  if (!IsVisible())
    pControl->SetInternVisible(false);
  if (GetWidget() && !m_bLazyItemWidgets) {
    pControl->AttachWidget(GetWidget());
    // Later items paint over earlier ones, whatever their position in the list.
    if (QWidget *widget = pControl->GetWidget()) {
      // count is the size before the insert, so this asks whether a next item exists: inserting at
      // 1 into three finds one at index 2, while inserting at 3 finds none and goes on top.
      if (iIndex + 1 <= count && m_items[iIndex + 1]->GetWidget())
        widget->stackUnder(m_items[iIndex + 1]->GetWidget());
      else
        widget->raise();
    }
  }
  // The new widget may have gone on top, so the bars are raised above it again.
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->GetWidget())
    m_pVerticalScrollBar->GetWidget()->raise();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->GetWidget())
    m_pHorizontalScrollBar->GetWidget()->raise();
  NeedUpdate();
  return true;
}

// Reaping comes first because it walks the children, which deletion would destroy. A kept control
// loses its widget, manager and parent and is the caller's from then on; the same happens to each
// item when auto-destroy is off.
void CContainerUI::DestroyItem(CControlUI *pControl, bool bDoNotDestroy) {
  ReapTree(m_pManager, pControl);
  if (bDoNotDestroy || !m_bAutoDestroy) {
    pControl->AttachWidget(nullptr);
    pControl->SetManager(nullptr, nullptr, false);
    return;
  }
  if (m_bDelayedDestroy && m_pManager)
    m_pManager->AddDelayedCleanup(pControl);
  else
    delete pControl;
}

// The qualified calls stay on this class's own list, so a derived class that overrides RemoveAt
// must override Remove as well, as the combo does.
bool CContainerUI::Remove(CControlUI *pControl, bool bDoNotDestroy) {
  int index = CContainerUI::GetItemIndex(pControl);
  if (index < 0)
    return false;
  return CContainerUI::RemoveAt(index, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI *control = CContainerUI::GetItemAt(iIndex);
  if (!control)
    return false;
  m_items.erase(m_items.begin() + iIndex);
  DestroyItem(control, bDoNotDestroy);
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  // The list is emptied before the first item goes, so code that asks this container during the
  // teardown finds no half-destroyed items.
  auto items = std::move(m_items);
  m_items.clear();
  for (CControlUI *control : items)
    DestroyItem(control, false);
  NeedUpdate();
}

// A usable vertical bar takes the wheel first, and a horizontal one only in its absence. The low
// word of wParam holds the direction; a wheel event used for scrolling goes no further.
void CContainerUI::DoEvent(TEventUI &event) {
  if (event.Type == UIEVENT_SCROLLWHEEL && m_pVerticalScrollBar &&
      m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled()) {
    if ((event.wParam & 0xFFFF) == SB_LINEUP)
      LineUp();
    else
      LineDown();
    return;
  }
  if (event.Type == UIEVENT_SCROLLWHEEL && m_pHorizontalScrollBar &&
      m_pHorizontalScrollBar->IsVisible() && m_pHorizontalScrollBar->IsEnabled()) {
    if ((event.wParam & 0xFFFF) == SB_LINEUP)
      LineLeft();
    else
      LineRight();
    return;
  }
  CControlUI::DoEvent(event);
}

void CContainerUI::SetVisible(bool bVisible) {
  if (m_bVisible == bVisible)
    return;
  CControlUI::SetVisible(bVisible);
  for (CControlUI *item : m_items)
    item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI *item : m_items)
    item->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool bEnable) {
  CControlUI::SetMouseEnabled(bEnable);
  if (m_pVerticalScrollBar)
    m_pVerticalScrollBar->SetMouseEnabled(bEnable);
  if (m_pHorizontalScrollBar)
    m_pHorizontalScrollBar->SetMouseEnabled(bEnable);
}

void CContainerUI::SetMouseChildEnabled(bool bEnable) {
  m_bMouseChildEnabled = bEnable;
  // Turning the children back on must not open an item that is transparent to the mouse by itself,
  // hence the second test.
  for (CControlUI *item : m_items)
    if (QWidget *widget = item->GetWidget())
      widget->setAttribute(Qt::WA_TransparentForMouseEvents, !bEnable || IsMouseTransparent(item));
}

void CContainerUI::SetInset(RECT rcInset) {
  m_rcInset = rcInset;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding) {
  m_iChildPadding = iPadding;
  NeedUpdate();
}

// From 0 to 200 wide, insets of 10 and a visible 16-pixel bar leave 10 to 174. Insets larger than
// the space collapse the rectangle to zero size instead of giving a negative one.
RECT CContainerUI::ContentRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcInset.left;
  rc.top += m_rcInset.top;
  rc.right -= m_rcInset.right;
  rc.bottom -= m_rcInset.bottom;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
    rc.right -= m_pVerticalScrollBar->GetFixedWidth();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    rc.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
  if (rc.right < rc.left)
    rc.right = rc.left;
  if (rc.bottom < rc.top)
    rc.bottom = rc.top;
  return rc;
}

// Each visible item that does not float gets the same content area, so items overlap rather than
// line up. An empty container returns before the bars are touched.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  if (m_items.empty())
    return;
  RECT content = ContentRect();
  for (int i = 0; i < static_cast<int>(m_items.size()); ++i) {
    CControlUI *item = m_items[i];
    if (!item->IsVisible())
      continue;
    if (item->IsFloat()) {
      SetFloatPos(i);
      continue;
    }
    RECT padding = item->GetPadding();
    RECT r = MakeRect(content.left + padding.left, content.top + padding.top,
                      content.right - padding.right, content.bottom - padding.bottom);
    // A fixed size beats filling the area, and the limits beat both: 180 wide with padding of 5 on
    // each side gives 170, and a maximum of 100 cuts that to 100. The inner max keeps the upper
    // limit from falling below the minimum, which std::clamp requires.
    int cx = item->GetFixedWidth() > 0 ? item->GetFixedWidth() : RectWidth(r);
    int cy = item->GetFixedHeight() > 0 ? item->GetFixedHeight() : RectHeight(r);
    cx = std::clamp(cx, item->GetMinWidth(), std::max(item->GetMinWidth(), item->GetMaxWidth()));
    cy = std::clamp(cy, item->GetMinHeight(), std::max(item->GetMinHeight(), item->GetMaxHeight()));
    item->SetPos(MakeRect(r.left, r.top, r.left + cx, r.top + cy), false);
  }
  // A required size of zero never exceeds the area, so this call hides the bars.
  ProcessScrollBar(content, 0, 0);
}

// Floats are placed against the whole rectangle, ignoring insets and bars. Only a width or height
// fixed at 0 is taken from the estimate; the other is kept.
void CContainerUI::SetFloatPos(int iIndex) {
  CControlUI *item = CContainerUI::GetItemAt(iIndex);
  if (!item)
    return;
  const RECT &parent = m_rcItem;
  SIZE xy = item->GetFixedXY();
  int cx = item->GetFixedWidth();
  int cy = item->GetFixedHeight();
  if (cx == 0 || cy == 0) {
    SIZE estimate = item->EstimateSize(SIZE{RectWidth(parent), RectHeight(parent)});
    if (cx == 0)
      cx = estimate.cx;
    if (cy == 0)
      cy = estimate.cy;
  }
  // A negative offset counts from the far edge: with the right edge at 200, -50 puts the left side
  // at 150. Zero means the near edge.
  int left = xy.cx >= 0 ? parent.left + xy.cx : parent.right + xy.cx;
  int top = xy.cy >= 0 ? parent.top + xy.cy : parent.bottom + xy.cy;
  item->SetPos(MakeRect(left, top, left + cx, top + cy), false);
}

// The required sizes are what the content needs, and the scroll range is the overflow: 500 needed
// in 300 gives 200. Vertical comes first because the length of the horizontal bar depends on
// whether the vertical one shows.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) {
  if (m_bScrollProcess)
    return;
  bool relayout = false;
  if (m_pVerticalScrollBar) {
    // The content rectangle already excludes a visible bar; measure against the full area.
    int available = RectHeight(rc);
    bool need = cyRequired > available;
    if (need != m_pVerticalScrollBar->IsVisible()) {
      m_pVerticalScrollBar->SetVisible(need);
      relayout = true;
    }
    const int pos = m_pVerticalScrollBar->GetScrollPos();
    m_pVerticalScrollBar->SetScrollRange(need ? cyRequired - available : 0);
    if (!need)
      m_pVerticalScrollBar->SetScrollPos(0);
    // Content laid out at a position the new range cut back goes where the bar now says.
    relayout = relayout || m_pVerticalScrollBar->GetScrollPos() != pos;
    int width = m_pVerticalScrollBar->GetFixedWidth();
    m_pVerticalScrollBar->SetPos(
        MakeRect(m_rcItem.right - m_rcInset.right - width, m_rcItem.top + m_rcInset.top,
                 m_rcItem.right - m_rcInset.right, m_rcItem.bottom - m_rcInset.bottom));
  }
  if (m_pHorizontalScrollBar) {
    int available = RectWidth(rc);
    bool need = cxRequired > available;
    if (need != m_pHorizontalScrollBar->IsVisible()) {
      m_pHorizontalScrollBar->SetVisible(need);
      relayout = true;
    }
    const int pos = m_pHorizontalScrollBar->GetScrollPos();
    m_pHorizontalScrollBar->SetScrollRange(need ? cxRequired - available : 0);
    if (!need)
      m_pHorizontalScrollBar->SetScrollPos(0);
    relayout = relayout || m_pHorizontalScrollBar->GetScrollPos() != pos;
    int height = m_pHorizontalScrollBar->GetFixedHeight();
    m_pHorizontalScrollBar->SetPos(
        MakeRect(m_rcItem.left + m_rcInset.left, m_rcItem.bottom - m_rcInset.bottom - height,
                 m_rcItem.right - m_rcInset.right -
                     (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()
                          ? m_pVerticalScrollBar->GetFixedWidth()
                          : 0),
                 m_rcItem.bottom - m_rcInset.bottom));
  }
  // SetPos is virtual, so a derived layout runs again in full. The flag makes the nested
  // ProcessScrollBar return at once, which limits this to a single extra pass.
  if (relayout) {
    m_bScrollProcess = true;
    SetPos(m_rcItem, false);
    m_bScrollProcess = false;
  }
}

// Switching one bar passes on the other's present state, which leaves that one alone. The style
// attributes create their bar first, so the pointer used next is not null.
void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName;
  if (name == "inset")
    SetInset(ParseRect(pstrValue));
  else if (name == "mousechild")
    SetMouseChildEnabled(ParseBool(pstrValue));
  else if (name == "vscrollbar")
    EnableScrollBar(ParseBool(pstrValue), m_pHorizontalScrollBar != nullptr);
  else if (name == "hscrollbar")
    EnableScrollBar(m_pVerticalScrollBar != nullptr, ParseBool(pstrValue));
  else if (name == "vscrollbarstyle") {
    EnableScrollBar(true, m_pHorizontalScrollBar != nullptr);
    m_pVerticalScrollBar->ApplyAttributeList(pstrValue);
  } else if (name == "hscrollbarstyle") {
    EnableScrollBar(m_pVerticalScrollBar != nullptr, true);
    m_pHorizontalScrollBar->ApplyAttributeList(pstrValue);
  } else if (name == "childpadding")
    SetChildPadding(ParseInt(pstrValue));
  else if (name == "autodestroy")
    SetAutoDestroy(ParseBool(pstrValue));
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

// Items and bars get this container as their parent; pParent is for the container itself.
void CContainerUI::SetManager(CPaintManagerUI *pManager, CControlUI *pParent, bool bInit) {
  for (CControlUI *item : m_items)
    item->SetManager(pManager, this, bInit);
  if (m_pVerticalScrollBar)
    m_pVerticalScrollBar->SetManager(pManager, this, bInit);
  if (m_pHorizontalScrollBar)
    m_pHorizontalScrollBar->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

// Where the flags ask for it, a container that is hidden, disabled or not under the point rules
// out its whole subtree. With UIFIND_HITTEST, pData must point to a POINT.
CControlUI *CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) && !IsVisible())
    return nullptr;
  if ((uFlags & UIFIND_ENABLED) && !IsEnabled())
    return nullptr;
  if ((uFlags & UIFIND_HITTEST) && !PtInRect(m_rcItem, *static_cast<POINT *>(pData)))
    return nullptr;
  if (uFlags & UIFIND_ME_FIRST) {
    if (CControlUI *me = CControlUI::FindControl(Proc, pData, uFlags))
      return me;
  }
  // The bars are stacked above the items, so they are asked first.
  for (CScrollBarUI *bar : {m_pVerticalScrollBar, m_pHorizontalScrollBar})
    if (bar)
      if (CControlUI *found = bar->FindControl(Proc, pData, uFlags))
        return found;
  if ((uFlags & UIFIND_HITTEST) && !m_bMouseChildEnabled)
    return CControlUI::FindControl(Proc, pData, uFlags);
  const std::vector<CControlUI *> &items = (uFlags & UIFIND_HITTEST) ? HitTestItems() : m_items;
  // Later items paint over earlier ones, so a search from the top runs backwards.
  if (uFlags & UIFIND_TOP_FIRST) {
    for (auto it = items.rbegin(); it != items.rend(); ++it)
      if (CControlUI *found = (*it)->FindControl(Proc, pData, uFlags))
        return found;
  } else {
    for (CControlUI *item : items)
      if (CControlUI *found = item->FindControl(Proc, pData, uFlags))
        return found;
  }
  // In this mode the container was already tested at the start; otherwise it comes last, after its
  // children.
  if (uFlags & UIFIND_ME_FIRST)
    return nullptr;
  return CControlUI::FindControl(Proc, pData, uFlags);
}

// The container's own widget comes first, since it is the parent given to the others. Raising
// items in list order makes later ones cover earlier ones, and the bars go last to end on top.
// Lazy item widgets are skipped, but the bars are still attached.
void CContainerUI::AttachWidget(QWidget *parent) {
  CControlUI::AttachWidget(parent);
  if (!parent)
    return;
  for (CControlUI *item : m_items) {
    if (m_bLazyItemWidgets)
      break;
    item->AttachWidget(GetWidget());
    if (QWidget *widget = item->GetWidget())
      widget->raise();
  }
  for (CScrollBarUI *bar : {m_pVerticalScrollBar, m_pHorizontalScrollBar})
    if (bar) {
      bar->AttachWidget(GetWidget());
      if (QWidget *widget = bar->GetWidget())
        widget->raise();
    }
}

CControlUI *CContainerUI::FindSubControl(LPCTSTR pstrSubControlName) {
  if (!pstrSubControlName)
    return nullptr;
  // The lambda captures nothing, so the name has to travel through pData, where it is only read
  // despite the const_cast. The container itself is compared first, so it can be the result.
  return FindControl(
      [](CControlUI *control, LPVOID data) -> CControlUI * {
        return control->GetName() == static_cast<const char *>(data) ? control : nullptr;
      },
      const_cast<char *>(pstrSubControlName), UIFIND_ALL | UIFIND_ME_FIRST);
}

SIZE CContainerUI::GetScrollPos() const {
  SIZE sz;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
    sz.cy = m_pVerticalScrollBar->GetScrollPos();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    sz.cx = m_pHorizontalScrollBar->GetScrollPos();
  return sz;
}

SIZE CContainerUI::GetScrollRange() const {
  SIZE sz;
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
    sz.cy = m_pVerticalScrollBar->GetScrollRange();
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    sz.cx = m_pHorizontalScrollBar->GetScrollRange();
  return sz;
}

// Positions are compared before and after, so a request that leaves the bars where they were
// causes no layout. The flag keeps ProcessScrollBar out of the layout that follows, so scrolling
// does not recompute ranges.
void CContainerUI::SetScrollPos(SIZE szPos) {
  SIZE old = GetScrollPos();
  if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
    m_pVerticalScrollBar->SetScrollPos(szPos.cy);
  if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
    m_pHorizontalScrollBar->SetScrollPos(szPos.cx);
  SIZE now = GetScrollPos();
  if (now.cx == old.cx && now.cy == old.cy)
    return;
  m_bScrollProcess = true;
  SetPos(m_rcItem, false);
  m_bScrollProcess = false;
}

namespace {
int LineSize(CScrollBarUI *bar) { return bar ? bar->GetLineSize() : 8; }
} // namespace

void CContainerUI::LineUp() {
  SIZE sz = GetScrollPos();
  // Steps at least 20 pixels: a line size of 8 gives 20, one of 30 gives 30. The other line steps
  // use the same floor.
  sz.cy -= std::max(LineSize(m_pVerticalScrollBar), 20);
  SetScrollPos(sz);
}
void CContainerUI::LineDown() {
  SIZE sz = GetScrollPos();
  sz.cy += std::max(LineSize(m_pVerticalScrollBar), 20);
  SetScrollPos(sz);
}
void CContainerUI::PageUp() {
  SIZE sz = GetScrollPos();
  // A page is the height of the visible content area, and at least 1 so that a collapsed area
  // still asks for a move.
  sz.cy -= std::max(1, static_cast<int>(RectHeight(ContentRect())));
  SetScrollPos(sz);
}
void CContainerUI::PageDown() {
  SIZE sz = GetScrollPos();
  sz.cy += std::max(1, static_cast<int>(RectHeight(ContentRect())));
  SetScrollPos(sz);
}
void CContainerUI::HomeUp() {
  SIZE sz = GetScrollPos();
  sz.cy = 0;
  SetScrollPos(sz);
}
void CContainerUI::EndDown() {
  SIZE sz = GetScrollPos();
  sz.cy = GetScrollRange().cy;
  SetScrollPos(sz);
}
void CContainerUI::LineLeft() {
  SIZE sz = GetScrollPos();
  sz.cx -= std::max(LineSize(m_pHorizontalScrollBar), 20);
  SetScrollPos(sz);
}
void CContainerUI::LineRight() {
  SIZE sz = GetScrollPos();
  sz.cx += std::max(LineSize(m_pHorizontalScrollBar), 20);
  SetScrollPos(sz);
}

void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  // Takes the pointer by reference to set or clear the member itself; asking for the state already
  // in place changes nothing.
  auto make = [&](CScrollBarUI *&bar, bool enable, bool horizontal) {
    if (enable && !bar) {
      bar = new CScrollBarUI;
      bar->SetHorizontal(horizontal);
      bar->SetOwner(this);
      // Stays hidden until ProcessScrollBar finds that the content overflows.
      bar->SetVisible(false);
      bar->SetManager(m_pManager, this, m_pManager != nullptr);
      if (GetWidget())
        bar->AttachWidget(GetWidget());
    } else if (!enable && bar) {
      // The manager is told while the bar still exists; the member is then cleared, because null
      // is how the rest of the class knows there is no bar.
      if (m_pManager)
        m_pManager->ReapObjects(bar);
      delete bar;
      bar = nullptr;
    }
  };
  make(m_pVerticalScrollBar, bEnableVertical, false);
  make(m_pHorizontalScrollBar, bEnableHorizontal, true);
  NeedUpdate();
}

} // namespace DuiLib
