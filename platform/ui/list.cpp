/*
 * Implements a list control made of two children, a header and a scrolling body, plus the rows the
 * body holds. Calls that add, remove or find rows are passed to the body, and the header's item
 * positions are copied into a shared settings record that rows read to measure and paint
 * themselves. Selection is held twice, as an index in the list and as a flag in the row; each side
 * sets its own state before calling the other, which ends the mutual calls. Rows also carry their
 * index, so inserts, removals and moves must renumber them.
 */
#include <ui/attributes.h>
#include <ui/list.h>
#include <ui/paint_manager.h>
#include <ui/render.h>
#include <ui/scroll_bar.h>

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace DuiLib {

namespace {

// The rows build this untyped pointer from their IListItemUI part, so it has to be cast back to
// exactly that type. Callers test the result, because the body may also hold controls that are not
// rows.
IListItemUI *AsListItem(CControlUI *control) {
  return control ? static_cast<IListItemUI *>(control->GetInterface(DUI_CTR_LISTITEM)) : nullptr;
}

// Text on a row whose own colour is this dark (relative luminance, 0..255) is white.
constexpr DWORD kOnDarkRow = 0xFFFFFFFF;
// A colour with zero alpha counts as not set and so is never dark. The weights favour green:
// opaque pure red gives 0.2126 * 255, about 54, and is dark, while pure green gives about 182 and
// is not.
bool IsDarkRowColour(DWORD colour) {
  if ((colour >> 24) == 0)
    return false;
  const double luminance =
      0.2126 * ((colour >> 16) & 0xFF) + 0.7152 * ((colour >> 8) & 0xFF) + 0.0722 * (colour & 0xFF);
  return luminance < 110;
}

// While a dark row's text is drawn white, so are its links (the manager's colour otherwise).
class LinkColourOnDarkRow {
public:
  // The manager is kept only when both tests pass; otherwise m_manager is null and the destructor
  // has nothing to restore.
  LinkColourOnDarkRow(CPaintManagerUI *manager, DWORD textColour, DWORD rowColour)
      : m_manager(textColour == kOnDarkRow && IsDarkRowColour(rowColour) ? manager : nullptr) {
    if (m_manager) {
      m_saved = m_manager->GetDefaultLinkFontColor();
      m_manager->SetDefaultLinkFontColor(kOnDarkRow);
    }
  }
  ~LinkColourOnDarkRow() {
    if (m_manager)
      m_manager->SetDefaultLinkFontColor(m_saved);
  }
  // A copy would put the saved colour back a second time, possibly over a colour set in between.
  LinkColourOnDarkRow(const LinkColourOnDarkRow &) = delete;
  LinkColourOnDarkRow &operator=(const LinkColourOnDarkRow &) = delete;

private:
  CPaintManagerUI *m_manager;
  DWORD m_saved = 0;
};

// Row background shared by both row kinds.
void PaintRowBackground(QPainter &painter, CControlUI &row, TListInfoUI *info, bool selected,
                        UINT state, int index, CPaintManagerUI *manager) {
  const RECT &rc = row.GetPos();
  DWORD color = 0;
  const CDuiString *image = nullptr;
  // The states are tried in the order disabled, selected, hot, so a selected row under the mouse
  // keeps its selected look. RowTextColor tests them in the same order, which keeps text and
  // background matched.
  if (!row.IsEnabled())
    color = info ? info->dwDisabledBkColor : 0;
  else if (selected) {
    color = info ? info->dwSelectedBkColor : 0;
    image = info ? &info->sSelectedImage : nullptr;
  } else if (state & UISTATE_HOT) {
    color = info ? info->dwHotBkColor : 0;
    image = info ? &info->sHotImage : nullptr;
  }
  // Zero stands for no colour. A state's colour wins over the row's own, and the row's own wins
  // over the list's: with dwHotBkColor at 0, a hot row that has its own colour keeps it.
  if (color == 0 && row.GetBkColor())
    color = row.GetBkColor();
  if (color == 0 && info) {
    color = info->dwBkColor;
    if (info->bAlternateBk && index % 2 == 1)
      color = 0; // alternate rows keep the list's own background
    if (!info->sBkImage.empty())
      DrawImageString(painter, manager, rc, info->sBkImage);
  }
  DrawColor(painter, rc, color);
  if (image && !image->empty())
    DrawImageString(painter, manager, rc, *image);
  // The line is the last pixel row inside the row's own rectangle, drawn after the background so
  // that it stays on top.
  if (info && info->bShowRowLine && info->dwLineColor)
    DrawColor(painter, MakeRect(rc.left, rc.bottom - 1, rc.right, rc.bottom), info->dwLineColor);
}

} // namespace

// CListUI answers this request with its IListOwnerUI part, not with its own address, and the cast
// must match that. A null owner detaches the row.
template <class Base> void CListRowUI<Base>::SetOwner(CControlUI *pOwner) {
  m_pOwner =
      pOwner ? static_cast<IListOwnerUI *>(pOwner->GetInterface(DUI_CTR_ILISTOWNER)) : nullptr;
}

template <class Base> bool CListRowUI<Base>::Select(bool bSelect, bool bTriggerEvent) {
  if (!this->IsEnabled())
    return false;
  if (bSelect == m_bSelected)
    return true;
  // The flag has to change before the owner is called. SelectItem calls Select(true) back on this
  // row, and that call then returns at the comparison above instead of recursing.
  m_bSelected = bSelect;
  // Only selecting is reported to the owner. Deselecting is something the owner itself asks for
  // while it moves the selection, so reporting it would send the call round again.
  if (bSelect && m_pOwner)
    m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
  this->Invalidate();
  return true;
}

template <class Base> bool CListRowUI<Base>::Activate() {
  if (!CControlUI::Activate())
    return false;
  if (this->m_pManager)
    this->m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
  return true;
}

template <class Base> void CListRowUI<Base>::PaintBkColor(QPainter &painter) {
  PaintRowBackground(painter, *this, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_bSelected,
                     this->m_uButtonState, m_iIndex, this->m_pManager);
}

// The click notification goes out before the selection changes. A press on a disabled row does
// nothing but still counts as handled, so it does not travel on to the base control.
template <class Base> bool CListRowUI<Base>::DoRowEvent(TEventUI &event) {
  switch (event.Type) {
  case UIEVENT_BUTTONDOWN:
  case UIEVENT_RBUTTONDOWN:
    if (this->IsEnabled()) {
      if (this->m_pManager)
        this->m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK);
      Select();
      this->Invalidate();
    }
    return true;
  case UIEVENT_BUTTONUP:
    return true;
  default:
    return this->SwitchHotState(event);
  }
}

// The template's members are defined in this file, so other files can link against them only for
// the bases instantiated here. A row on a new base needs its own line.
template class CListRowUI<CControlUI>;
template class CListRowUI<CHorizontalLayoutUI>;

CListBodyUI::CListBodyUI(CControlUI *pOwner) : m_pOwner(pOwner) { m_bLazyItemWidgets = true; }

// Keys that reach the body go to the list, which holds the selection that the arrow keys move.
void CListBodyUI::DoEvent(TEventUI &event) {
  if (event.Type == UIEVENT_KEYDOWN && m_pOwner) {
    m_pOwner->DoEvent(event);
    return;
  }
  CVerticalLayoutUI::DoEvent(event);
}

void CListBodyUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The plain control's SetPos is called on purpose, not the vertical layout's: the rows are
  // placed below, and only those in view.
  CControlUI::SetPos(rc, bNeedInvalidate);
  const RECT content = ContentRect();
  const SIZE scroll = GetScrollPos();
  const SIZE available{RectWidth(content), RectHeight(content)};
  const auto count = m_items.size();
  // std::clamp is undefined when the upper bound is below the lower one. Raising the upper bound
  // avoids that and lets the minimum win over a smaller maximum.
  auto clamp = [](int value, int low, int high) {
    return std::clamp(value, low, std::max(low, high));
  };

  // The rows stack as in a vertical layout: fixed heights kept, the rest share what is left.
  std::vector<int> heights(count, -1); // -1: not stacked (hidden or floating)
  // First pass: measure the rows. A height of 0 marks a row that shares the space left over; its
  // padding is still counted in the fixed part.
  int adjustables = 0, fixed = 0, stacked = 0;
  for (std::size_t i = 0; i < count; ++i) {
    CControlUI *item = m_items[i];
    if (!item->IsVisible() || item->IsFloat())
      continue;
    const RECT pad = item->GetPadding();
    int height = item->EstimateSize(available).cy;
    if (height == 0)
      ++adjustables;
    else
      height = clamp(height, item->GetMinHeight(), item->GetMaxHeight());
    heights[i] = height;
    fixed += height + pad.top + pad.bottom;
    ++stacked;
  }
  // Child padding lies between rows only, so three stacked rows have two gaps.
  if (stacked > 1)
    fixed += (stacked - 1) * m_iChildPadding;
  const int leftover = std::max(0, int(available.cy) - fixed);
  const int share = adjustables > 0 ? leftover / adjustables : 0;

  // Starting from empty rectangles means hidden and floating rows report no place, and the vector
  // matches the row indexes again after rows were added.
  m_rcRows.assign(count, RECT{});
  std::vector<CControlUI *> shown;
  // Second pass: give each stacked row its rectangle as if nothing were scrolled. The total height
  // is known only at its end, and the scroll offset has to be limited by that total.
  int top = content.top;
  int needed = 0, adjusted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    CControlUI *item = m_items[i];
    if (heights[i] < 0)
      continue;
    const RECT pad = item->GetPadding();
    int height = heights[i];
    // The last sharing row takes the rounding remainder. With 100 pixels left over for three rows
    // the share is 33, and the last one gets 100 - 33 * 2 = 34. Minimum and maximum heights are
    // applied after that.
    if (height == 0) {
      ++adjusted;
      height = adjusted == adjustables ? leftover - share * (adjustables - 1) : share;
      height = clamp(height, item->GetMinHeight(), item->GetMaxHeight());
    }
    int width = item->GetFixedWidth();
    if (width == 0)
      width = available.cx - pad.left - pad.right;
    width = clamp(width, item->GetMinWidth(), item->GetMaxWidth());
    RECT &row = m_rcRows[i];
    row.left = content.left + pad.left;
    row.top = top + pad.top;
    row.right = row.left + width;
    row.bottom = row.top + height;
    const int step = height + pad.top + pad.bottom;
    top += step + m_iChildPadding;
    needed += step + m_iChildPadding;
  }
  // Each step added a gap, including one after the last row, which is taken off here. With 600
  // needed, 200 available and a scroll position of 500, the offset below is then limited to 400.
  if (needed > 0)
    needed -= m_iChildPadding;

  // A list that got shorter keeps its end at the bottom rather than showing empty space.
  const LONG dy = std::min<LONG>(scroll.cy, std::max(0, needed - int(available.cy)));
  const LONG dx = scroll.cx;
  // Third pass: shift the rows by the scroll offset and place those in view. Rows outside keep the
  // position they last had as controls, while m_rcRows holds their current one.
  for (std::size_t i = 0; i < count; ++i) {
    CControlUI *item = m_items[i];
    if (heights[i] < 0) {
      // A floating row takes no part in the stacking or in the in-view test: if visible, it is
      // placed by its float settings and counts as shown.
      if (item->IsVisible() && item->IsFloat()) {
        shown.push_back(item);
        SetFloatPos(static_cast<int>(i));
      }
      continue;
    }
    RECT &row = m_rcRows[i];
    row.left -= dx;
    row.right -= dx;
    row.top -= dy;
    row.bottom -= dy;
    // The comparisons are strict, so a row that merely touches the edge of the content area is
    // left out.
    if (row.bottom > content.top && row.top < content.bottom) {
      shown.push_back(item);
      if (GetWidget())
        item->AttachWidget(GetWidget());
      item->SetPos(row, false);
    }
  }
  ShowRows(std::move(shown));
  ProcessScrollBar(content, 0, needed);
}

// Takes the new set of shown rows and hides the widget of each row that dropped out of it. It
// calls into the rows of the previous pass, so m_shown must not hold a row that has been
// destroyed.
void CListBodyUI::ShowRows(std::vector<CControlUI *> shown) {
  // Rows scrolled out keep their widget, hidden where it is (taking it out is not cheap).
  for (CControlUI *row : m_shown)
    if (std::find(shown.begin(), shown.end(), row) == shown.end())
      row->HideWidget();
  m_shown = std::move(shown);
}

// Goes through RemoveAt so that m_shown and m_rcRows are updated along with the items.
bool CListBodyUI::Remove(CControlUI *pControl, bool bDoNotDestroy) {
  int index = GetItemIndex(pControl);
  return index >= 0 && RemoveAt(index, bDoNotDestroy);
}

bool CListBodyUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI *row = GetItemAt(iIndex);
  if (!row)
    return false;
  // This must come before the base call, which may destroy the row; a pointer left in m_shown
  // would be used by the next ShowRows.
  std::erase(m_shown, row);
  // Rows added since the last layout pass have no rectangle yet, so the vector can be shorter than
  // the item list. Erasing the entry keeps the later rectangles at their rows' new indexes.
  if (iIndex < static_cast<int>(m_rcRows.size()))
    m_rcRows.erase(m_rcRows.begin() + iIndex);
  return CVerticalLayoutUI::RemoveAt(iIndex, bDoNotDestroy);
}

void CListBodyUI::RemoveAll() {
  m_shown.clear();
  m_rcRows.clear();
  CVerticalLayoutUI::RemoveAll();
}

// The rectangle already has the scroll offset taken off, so it can be compared directly with the
// body's position. A row that is out of range, hidden, floating or not laid out yet gives an empty
// one.
RECT CListBodyUI::GetItemRect(int iIndex) const {
  if (iIndex < 0 || iIndex >= static_cast<int>(m_rcRows.size()))
    return RECT{};
  return m_rcRows[iIndex];
}

CListUI::CListUI() {
  m_pList = new CListBodyUI(this);
  m_pHeader = new CListHeaderUI;
  // The base class version is named because the list's own AddAt treats controls as rows, and
  // would find this header already current and not insert it. The header goes first, above the
  // body.
  CContainerUI::AddAt(m_pHeader, 0);
  CContainerUI::AddAt(m_pList, 1);
}

LPCTSTR CListUI::GetClass() const { return _T("ListUI"); }

LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LIST) == 0)
    return this;
  // The explicit cast matters: IListOwnerUI is a second base, so its address can differ from the
  // list's, and SetOwner turns the untyped pointer straight back into that type.
  if (std::strcmp(pstrName, DUI_CTR_ILISTOWNER) == 0)
    return static_cast<IListOwnerUI *>(this);
  return CVerticalLayoutUI::GetInterface(pstrName);
}

UINT CListUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

CControlUI *CListUI::GetItemAt(int iIndex) const { return m_pList->GetItemAt(iIndex); }
int CListUI::GetItemIndex(CControlUI *pControl) const { return m_pList->GetItemIndex(pControl); }
int CListUI::GetCount() const { return m_pList->GetCount(); }

// Moves a row within the body. The selected row is remembered by pointer before the move, since
// its index may be different afterwards.
bool CListUI::SetItemIndex(CControlUI *pControl, int iIndex) {
  int old = m_pList->GetItemIndex(pControl);
  CControlUI *selected = m_iCurSel >= 0 ? GetItemAt(m_iCurSel) : nullptr;
  if (!m_pList->SetItemIndex(pControl, iIndex))
    return false;
  // Rows above both positions keep their index. Moving row 5 to place 2 changes rows 2 to 5, so
  // numbering starts again at 2.
  Renumber(std::min(old, iIndex));
  // The selection stays with its row.
  if (selected)
    m_iCurSel = m_pList->GetItemIndex(selected);
  return true;
}

bool CListUI::Add(CControlUI *pControl) { return AddAt(pControl, GetCount()); }

bool CListUI::AddAt(CControlUI *pControl, int iIndex) {
  if (!pControl)
    return false;
  // A header is recognised by its interface and never becomes a row. The CContainerUI calls below
  // work on the list's own children, where the list's overrides would address the body.
  if (pControl->GetInterface(DUI_CTR_LISTHEADER)) {
    // A skin's header replaces the default one.
    if (m_pHeader != pControl) {
      CContainerUI::Remove(m_pHeader);
      m_pHeader = static_cast<CListHeaderUI *>(pControl);
      CContainerUI::AddAt(m_pHeader, 0);
    }
    // The cap protects rcColumn, which has UILIST_MAX_COLUMNS entries; header items beyond it get
    // no cell in the rows.
    m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
    return true;
  }
  if (!m_pList->AddAt(pControl, iIndex))
    return false;
  IListItemUI *item = AsListItem(pControl);
  if (item) {
    item->SetOwner(this);
    item->SetIndex(iIndex);
  }
  // The rows after the new one have moved down by one, and the indexes kept by the list follow:
  // with row 3 selected, an insert at 1 makes the selection 4.
  Renumber(iIndex + 1);
  if (m_iCurSel >= iIndex)
    ++m_iCurSel;
  // A row selected before it had an owner could only set its own flag. The list catches up here,
  // deselecting the former row, and raises no event for it.
  if (item && item->IsSelected() && m_iCurSel != iIndex) {
    // A row that came selected from the skin becomes the selection.
    if (IListItemUI *old = AsListItem(GetItemAt(m_iCurSel)))
      old->Select(false, false);
    m_iCurSel = iIndex;
  }
  if (m_iExpandedItem >= iIndex)
    ++m_iExpandedItem;
  return true;
}

bool CListUI::Remove(CControlUI *pControl, bool bDoNotDestroy) {
  int index = GetItemIndex(pControl);
  return index >= 0 && RemoveAt(index, bDoNotDestroy);
}

// Once the row is gone, later rows and the kept indexes move up by one: with row 5 selected,
// removing row 2 leaves 4. Removing the selected row leaves no selection and raises no
// "itemselect".
bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (!m_pList->RemoveAt(iIndex, bDoNotDestroy))
    return false;
  Renumber(iIndex);
  if (m_iCurSel == iIndex)
    m_iCurSel = -1;
  else if (m_iCurSel > iIndex)
    --m_iCurSel;
  if (m_iExpandedItem == iIndex)
    m_iExpandedItem = -1;
  else if (m_iExpandedItem > iIndex)
    --m_iExpandedItem;
  return true;
}

void CListUI::RemoveAll() {
  m_iCurSel = -1;
  m_iExpandedItem = -1;
  m_pList->RemoveAll();
}

// Gives each row from this position on its current index. Rows use it to select themselves, to
// choose the alternate background and to ask the text callback, so a stale index would act on
// another row. Controls that are not rows are skipped but still take up a position.
void CListUI::Renumber(int from) {
  for (int i = std::max(0, from); i < m_pList->GetCount(); ++i)
    if (IListItemUI *item = AsListItem(m_pList->GetItemAt(i)))
      item->SetIndex(i);
}

// Both ways of selecting meet here. A click sets the row's flag first and then calls this; a key
// or a caller comes here first, and the row's flag follows through Select.
bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  if (iIndex == m_iCurSel)
    return true;
  int old = m_iCurSel;
  if (old >= 0) {
    if (IListItemUI *item = AsListItem(GetItemAt(old)))
      item->Select(false, bTriggerEvent);
    m_iCurSel = -1;
  }
  // A negative index clears the selection. The event then carries -1 and the old index, and the
  // result is false although the clearing took place.
  if (iIndex < 0) {
    if (bTriggerEvent && m_pManager && old >= 0)
      m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(-1), old);
    return false;
  }
  CControlUI *control = GetItemAt(iIndex);
  IListItemUI *item = AsListItem(control);
  if (!control || !item || !control->IsVisible() || !control->IsEnabled())
    return false;
  // The index is set before the row is told. Select(true) calls SelectItem back with the same
  // index, which then returns at once; in the other order the change would be announced twice.
  m_iCurSel = iIndex;
  item->Select(true, bTriggerEvent);
  EnsureVisible(iIndex);
  if (bTakeFocus)
    control->SetFocus();
  if (bTriggerEvent && m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(iIndex), old);
  return true;
}

// Unless several rows may be open, the open row is closed first, whichever it is. Collapsing in
// that mode is therefore done by this step alone, without looking at iIndex.
bool CListUI::ExpandItem(int iIndex, bool bExpand) {
  if (m_iExpandedItem >= 0 && !m_ListInfo.bMultiExpandable) {
    if (IListItemUI *item = AsListItem(GetItemAt(m_iExpandedItem)))
      item->Expand(false);
    m_iExpandedItem = -1;
  }
  if (bExpand) {
    CControlUI *control = GetItemAt(iIndex);
    IListItemUI *item = AsListItem(control);
    if (!control || !item || !control->IsVisible())
      return false;
    // The list already reports the row as expanded while its Expand runs. This is taken back if
    // the row refuses, as the base row classes do.
    m_iExpandedItem = iIndex;
    if (!item->Expand(true)) {
      m_iExpandedItem = -1;
      return false;
    }
  }
  NeedUpdate();
  return true;
}

// Scrolls by the smallest distance that brings the row into view, and does nothing when there is
// no vertical scroll range.
void CListUI::EnsureVisible(int iIndex) {
  CControlUI *control = GetItemAt(iIndex);
  if (!control || m_pList->GetScrollRange().cy == 0)
    return;
  RECT body = m_pList->GetPos();
  RECT inset = m_pList->GetInset();
  int top = body.top + inset.top;
  int bottom = body.bottom - inset.bottom;
  // A visible horizontal bar covers the bottom of the body, so a row behind it does not count as
  // in view.
  if (CScrollBarUI *bar = m_pList->GetHorizontalScrollBar(); bar && bar->IsVisible())
    bottom -= bar->GetFixedHeight();
  // A row added since the last layout pass has no place yet: the pass is cheap, run it.
  if (RectHeight(m_pList->GetItemRect(iIndex)) == 0)
    m_pList->SetPos(m_pList->GetPos(), false);
  // Row and view use the same coordinates, so their difference is the distance to scroll. With a
  // view from 100 to 300, a row at 80 to 104 gives -20 and a row at 290 to 314 gives 14.
  const RECT rc = m_pList->GetItemRect(iIndex);
  int dy = 0;
  if (rc.top < top)
    dy = rc.top - top;
  else if (rc.bottom > bottom)
    dy = rc.bottom - bottom;
  if (dy)
    Scroll(0, dy);
}

void CListUI::Scroll(int dx, int dy) {
  SIZE pos = GetScrollPos();
  pos.cx += dx;
  pos.cy += dy;
  SetScrollPos(pos);
}

// Scrolling belongs to the body alone, so these calls are passed on and the header does not scroll
// with the rows.
SIZE CListUI::GetScrollPos() const { return m_pList->GetScrollPos(); }
SIZE CListUI::GetScrollRange() const { return m_pList->GetScrollRange(); }
void CListUI::SetScrollPos(SIZE szPos) { m_pList->SetScrollPos(szPos); }
void CListUI::LineUp() { m_pList->LineUp(); }
void CListUI::LineDown() { m_pList->LineDown(); }
void CListUI::PageUp() { m_pList->PageUp(); }
void CListUI::PageDown() { m_pList->PageDown(); }
void CListUI::HomeUp() { m_pList->HomeUp(); }
void CListUI::EndDown() { m_pList->EndDown(); }
void CListUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
  m_pList->EnableScrollBar(bEnableVertical, bEnableHorizontal);
}
CScrollBarUI *CListUI::GetVerticalScrollBar() const { return m_pList->GetVerticalScrollBar(); }
CScrollBarUI *CListUI::GetHorizontalScrollBar() const { return m_pList->GetHorizontalScrollBar(); }

// Copies the header items' positions into the record the rows read. Cells take only left and right
// from them, so a header without height serves as well.
void CListUI::UpdateColumns() {
  m_ListInfo.nColumns = std::min(m_pHeader->GetCount(), UILIST_MAX_COLUMNS);
  for (int i = 0; i < m_ListInfo.nColumns; ++i) {
    CControlUI *column = m_pHeader->GetItemAt(i);
    if (!column->IsVisible())
      continue;
    m_ListInfo.rcColumn[i] = column->GetPos();
  }
}

void CListUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
  UpdateColumns();
  if (!m_pHeader->IsVisible() && m_ListInfo.nColumns > 0) {
    // A hidden header still gives the column widths: lay it out off screen.
    m_pHeader->SetPos(MakeRect(rc.left, rc.top, rc.right, rc.top), false);
    // The first call read positions from before the hidden header was laid out, so they are read
    // again.
    UpdateColumns();
  }
}

// With nothing selected, Up and Down both go to the first row. At the last row Down asks for the
// current index, which SelectItem ignores; in an empty list it asks for -1, with the same result.
// Focus moves to the row, and the row sends later arrow keys back here.
void CListUI::DoEvent(TEventUI &event) {
  if (event.Type == UIEVENT_KEYDOWN) {
    switch (event.wParam) {
    case VK_UP:
      SelectItem(std::max(0, m_iCurSel - 1), true);
      return;
    case VK_DOWN:
      SelectItem(std::min(GetCount() - 1, m_iCurSel + 1), true);
      return;
    default:
      break;
    }
  }
  CVerticalLayoutUI::DoEvent(event);
}

// Attributes of the rows' look go into the shared record rather than to each row, so they also
// hold for rows added later. Scroll bar and child padding settings belong to the body. Neither
// string may be null, because a string_view is built from each.
void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName, value = pstrValue;
  if (name == "header")
    m_pHeader->SetVisible(value != "hidden");
  else if (name == "headerbkimage")
    m_pHeader->SetBkImage(pstrValue);
  else if (name == "scrollselect")
    m_bScrollSelect = ParseBool(value);
  else if (name == "multiexpanding")
    SetMultiExpanding(ParseBool(value));
  else if (name == "itemfont")
    m_ListInfo.nFont = ParseInt(value, -1);
  else if (name == "itemalign") {
    // All alignment bits are cleared first, so a new value replaces the old one. A value naming
    // neither centre nor right ends up left aligned.
    m_ListInfo.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (value.find("center") != std::string_view::npos)
      m_ListInfo.uTextStyle |= DT_CENTER;
    else if (value.find("right") != std::string_view::npos)
      m_ListInfo.uTextStyle |= DT_RIGHT;
  } else if (name == "itemendellipsis") {
    if (ParseBool(value))
      m_ListInfo.uTextStyle |= DT_END_ELLIPSIS;
    else
      m_ListInfo.uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (name == "itemtextpadding")
    m_ListInfo.rcTextPadding = ParseRect(value);
  else if (name == "itemtextcolor")
    m_ListInfo.dwTextColor = ParseColor(value);
  else if (name == "itembkcolor")
    m_ListInfo.dwBkColor = ParseColor(value);
  else if (name == "itembkimage")
    m_ListInfo.sBkImage = value;
  else if (name == "itemaltbk")
    m_ListInfo.bAlternateBk = ParseBool(value);
  else if (name == "itemselectedtextcolor")
    m_ListInfo.dwSelectedTextColor = ParseColor(value);
  else if (name == "itemselectedbkcolor")
    m_ListInfo.dwSelectedBkColor = ParseColor(value);
  else if (name == "itemselectedimage")
    m_ListInfo.sSelectedImage = value;
  else if (name == "itemhottextcolor")
    m_ListInfo.dwHotTextColor = ParseColor(value);
  else if (name == "itemhotbkcolor")
    m_ListInfo.dwHotBkColor = ParseColor(value);
  else if (name == "itemhotimage")
    m_ListInfo.sHotImage = value;
  else if (name == "itemdisabledtextcolor")
    m_ListInfo.dwDisabledTextColor = ParseColor(value);
  else if (name == "itemdisabledbkcolor")
    m_ListInfo.dwDisabledBkColor = ParseColor(value);
  else if (name == "itemlinecolor")
    m_ListInfo.dwLineColor = ParseColor(value);
  else if (name == "itemshowrowline")
    m_ListInfo.bShowRowLine = ParseBool(value);
  else if (name == "itemshowcolumnline")
    m_ListInfo.bShowColumnLine = ParseBool(value);
  else if (name == "itemshowhtml")
    m_ListInfo.bShowHtml = ParseBool(value);
  else if (name == "vscrollbar" || name == "hscrollbar" || name == "vscrollbarstyle" ||
           name == "hscrollbarstyle")
    m_pList->SetAttribute(pstrName, pstrValue);
  else if (name == "childpadding")
    m_pList->SetChildPadding(ParseInt(value));
  else
    CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

CListHeaderUI::CListHeaderUI() = default;
LPCTSTR CListHeaderUI::GetClass() const { return _T("ListHeaderUI"); }
LPVOID CListHeaderUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LISTHEADER) == 0)
    return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}

// A fixed height wins; otherwise the tallest item decides. If there are items but none has a
// height, 24 keeps the header visible, while an empty header stays at zero.
SIZE CListHeaderUI::EstimateSize(SIZE szAvailable) {
  SIZE size = m_cxyFixed;
  if (size.cy == 0) {
    for (CControlUI *item : m_items)
      size.cy = std::max<LONG>(size.cy, item->EstimateSize(szAvailable).cy);
    if (size.cy == 0 && !m_items.empty())
      size.cy = 24;
  }
  return size;
}

CListHeaderItemUI::CListHeaderItemUI() {
  m_uTextStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  m_cxyFixed.cy = 0;
}
LPCTSTR CListHeaderItemUI::GetClass() const { return _T("ListHeaderItemUI"); }
LPVOID CListHeaderItemUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LISTHEADERITEM) == 0)
    return this;
  return CLabelUI::GetInterface(pstrName);
}

// The click counts on release, and only while the pointer is still over the item, so dragging off
// before letting go cancels it.
void CListHeaderItemUI::DoEvent(TEventUI &event) {
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled() && m_pManager &&
      PtInRect(m_rcItem, event.ptMouse)) {
    m_pManager->SendNotify(this, DUI_MSGTYPE_HEADERCLICK);
    return;
  }
  CLabelUI::DoEvent(event);
}

void CListHeaderItemUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName;
  if (name == "normalimage")
    m_sNormalImage = pstrValue;
  else if (name == "hotimage")
    m_sHotImage = pstrValue;
  else if (name == "pushedimage")
    m_sPushedImage = pstrValue;
  else if (name == "sepimage")
    m_sSepImage = pstrValue;
  else if (name == "sepwidth")
    m_iSepWidth = ParseInt(pstrValue);
  else if (name == "sepcolor")
    m_dwSepColor = ParseColor(pstrValue);
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CListHeaderItemUI::PaintStatusImage(QPainter &painter) {
  if (!m_sNormalImage.empty())
    DrawImage(painter, m_sNormalImage.c_str());
  // The separator lies inside the item at its right edge: with the edge at 200 and a width of 2 it
  // covers 198 to 200. An image wins over the colour, and a colour of 0 gives a light grey.
  if (m_iSepWidth > 0) {
    RECT sep =
        MakeRect(m_rcItem.right - m_iSepWidth, m_rcItem.top, m_rcItem.right, m_rcItem.bottom);
    if (!m_sSepImage.empty())
      DrawImageString(painter, m_pManager, sep, m_sSepImage);
    else
      DrawColor(painter, sep, m_dwSepColor ? m_dwSepColor : 0xFFDDDDDD);
  }
}

LPCTSTR CListElementUI::GetClass() const { return _T("ListElementUI"); }
LPVOID CListElementUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LISTITEM) == 0)
    return static_cast<IListItemUI *>(this);
  if (std::strcmp(pstrName, DUI_CTR_LISTELEMENT) == 0)
    return this;
  return CControlUI::GetInterface(pstrName);
}
UINT CListElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

// Refusing makes ExpandItem report failure and forget the row.
bool CListElementUI::Expand(bool) { return false; }

void CListElementUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  if (!IsVisible() && m_bSelected) {
    // Clearing the flag first means the list's own Select(false) on this row finds nothing to
    // change. The list then drops its index and announces the empty selection.
    m_bSelected = false;
    if (m_pOwner)
      m_pOwner->SelectItem(-1);
  }
}

void CListElementUI::DoEvent(TEventUI &event) {
  switch (event.Type) {
  case UIEVENT_DBLCLICK:
    if (IsEnabled()) {
      Activate();
      Invalidate();
    }
    return;
  // Return activates an enabled row. Other keys go to the owner, which moves the selection for the
  // arrows; a row without an owner leaves them to the base control.
  case UIEVENT_KEYDOWN:
    if (IsEnabled() && event.wParam == VK_RETURN) {
      Activate();
      return;
    }
    if (m_pOwner) {
      m_pOwner->DoEvent(event);
      return;
    }
    break;
  default:
    if (DoRowEvent(event))
      return;
    break;
  }
  CControlUI::DoEvent(event);
}

void CListElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (std::strcmp(pstrName, "selected") == 0)
    Select(ParseBool(pstrValue), false);
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

// Returns black for a row without an owner. The row's own dark colour matters only when it is
// neither disabled, selected nor hot, as those states bring their own text colours.
DWORD CListElementUI::RowTextColor() const {
  TListInfoUI *info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (!info)
    return 0xFF000000;
  if (!IsEnabled())
    return info->dwDisabledTextColor;
  if (m_bSelected)
    return info->dwSelectedTextColor;
  if (m_uButtonState & UISTATE_HOT)
    return info->dwHotTextColor;
  // A row coloured too dark for the list's text reads only in white.
  if (IsDarkRowColour(GetBkColor()))
    return kOnDarkRow;
  return info->dwTextColor;
}

LPCTSTR CListLabelElementUI::GetClass() const { return _T("ListLabelElementUI"); }
LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LISTLABELELEMENT) == 0)
    return this;
  return CListElementUI::GetInterface(pstrName);
}

SIZE CListLabelElementUI::EstimateSize(SIZE) {
  SIZE size = m_cxyFixed;
  // Without a fixed height the row fits one line of the list's font: a font height of 16 with text
  // padding of 4 above and below gives 16 + 8 + 8 = 32. The body then treats it as a fixed height,
  // not as a row sharing leftover space.
  if (size.cy == 0) {
    TListInfoUI *info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
    const int font = info ? info->nFont : -1;
    size.cy = (m_pManager ? m_pManager->GetFontHeight(font) : QFontMetrics(QFont()).height()) + 8;
    if (info)
      size.cy += info->rcTextPadding.top + info->rcTextPadding.bottom;
  }
  return size;
}

void CListLabelElementUI::PaintText(QPainter &painter) {
  TListInfoUI *info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  RECT rc = m_rcItem;
  UINT style = DT_VCENTER | DT_SINGLELINE;
  int font = -1;
  if (info) {
    rc.left += info->rcTextPadding.left;
    rc.right -= info->rcTextPadding.right;
    rc.top += info->rcTextPadding.top;
    rc.bottom -= info->rcTextPadding.bottom;
    style = info->uTextStyle;
    font = info->nFont;
  }
  if (info && info->bShowHtml) {
    const DWORD colour = RowTextColor();
    // The object must have a name so that it lives until the text is drawn; a temporary would
    // restore the link colour at once.
    const LinkColourOnDarkRow links(m_pManager, colour, GetBkColor());
    DrawMarkupText(&painter, m_pManager, rc, m_sText, colour, font, style);
  } else {
    DrawPlainText(painter, rc, m_sText, RowTextColor(),
                  m_pManager ? m_pManager->GetFont(font) : QFont(), style);
  }
}

LPCTSTR CListTextElementUI::GetClass() const { return _T("ListTextElementUI"); }
LPVOID CListTextElementUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LISTTEXTELEMENT) == 0)
    return this;
  return CListLabelElementUI::GetInterface(pstrName);
}

CDuiString CListTextElementUI::GetText(int iIndex) const {
  if (iIndex < 0 || iIndex >= static_cast<int>(m_aTexts.size()))
    return {};
  return m_aTexts[iIndex];
}

// Grows the row as needed: setting column 3 on an empty row creates four texts, the first three
// empty. A null text is stored as empty, and columns outside the limit are ignored.
void CListTextElementUI::SetText(int iIndex, LPCTSTR pstrText) {
  if (iIndex < 0 || iIndex >= UILIST_MAX_COLUMNS)
    return;
  if (static_cast<int>(m_aTexts.size()) <= iIndex)
    m_aTexts.resize(iIndex + 1);
  m_aTexts[iIndex] = pstrText ? pstrText : "";
  m_bLinksDirty = true;
  Invalidate();
}

// The pointer leads into a vector that Layout clears and refills, so it must not be kept beyond
// the next layout, paint or link query.
CDuiString *CListTextElementUI::GetLinkContent(int iIndex) {
  EnsureLinks();
  if (iIndex < 0 || iIndex >= static_cast<int>(m_aLinkContents.size()))
    return nullptr;
  return &m_aLinkContents[iIndex];
}

int CListTextElementUI::GetLinkCount() const {
  EnsureLinks();
  return static_cast<int>(m_aLinkContents.size());
}

// Runs Layout without a painter, which measures the links and draws nothing. With a text callback
// set, the dirty flag stays on and this happens at each call.
void CListTextElementUI::EnsureLinks() const {
  if (m_bLinksDirty)
    const_cast<CListTextElementUI *>(this)->Layout(nullptr);
}

// A cell takes its sides from the header column and its top and bottom from the row, less the text
// padding. Column 100 to 200 in a row from 40 to 70, with padding 4, 2, 4, 2, gives 104, 42, 196,
// 68. Without columns the whole row is one cell; without an owner there are none.
std::vector<RECT> CListTextElementUI::CellRects() const {
  std::vector<RECT> cells;
  TListInfoUI *info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (!info)
    return cells;
  const int columns = std::max(1, info->nColumns);
  for (int i = 0; i < columns; ++i) {
    RECT rc = info->nColumns > 0 ? MakeRect(info->rcColumn[i].left, m_rcItem.top,
                                            info->rcColumn[i].right, m_rcItem.bottom)
                                 : m_rcItem;
    rc.left += info->rcTextPadding.left;
    rc.right -= info->rcTextPadding.right;
    rc.top += info->rcTextPadding.top;
    rc.bottom -= info->rcTextPadding.bottom;
    cells.push_back(rc);
  }
  return cells;
}

int CListTextElementUI::LinkAt(POINT pt) const {
  EnsureLinks();
  for (const auto &link : m_aLinks)
    if (PtInRect(link.rc, pt))
      return link.index;
  return -1;
}

// One routine serves painting and hit testing, so the links found under the mouse are where the
// text was drawn. It rebuilds the links, their contents and the cells they belong to.
void CListTextElementUI::Layout(QPainter *painter) {
  m_aLinks.clear();
  m_aLinkContents.clear();
  m_rcLaidCells = CellRects();
  // The text callback belongs to CListUI and not to the owner interface, hence the cast; another
  // kind of owner, or none, gives null.
  auto *callback = dynamic_cast<CListUI *>(m_pOwner);
  // Texts from a callback may change at any time: they are laid out each time.
  m_bLinksDirty = callback && callback->GetTextCallback();
  TListInfoUI *info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (!info)
    return;
  int columns = std::max(1, info->nColumns);
  for (int i = 0; i < columns; ++i) {
    RECT rc = m_rcLaidCells[i];
    CDuiString text = GetText(i);
    // A null answer from the callback keeps the row's own text for that cell.
    if (callback && callback->GetTextCallback())
      if (LPCTSTR called = callback->GetTextCallback()->GetItemText(this, m_iIndex, i))
        text = called;
    if (info->bShowHtml) {
      // Links are numbered within a cell but reported across the row. If the first cell has two
      // links, the second cell starts at base 2: its link 0 becomes 2, and a hot link of 2 is
      // handed to it as 0.
      int base = static_cast<int>(m_aLinkContents.size());
      const DWORD colour = RowTextColor();
      const LinkColourOnDarkRow links(m_pManager, colour, GetBkColor());
      MarkupLayout layout = DrawMarkupText(painter, m_pManager, rc, text, colour, info->nFont,
                                           info->uTextStyle, m_iHotLink - base);
      for (auto link : layout.links) {
        link.index += base;
        m_aLinks.push_back(link);
      }
      m_aLinkContents.insert(m_aLinkContents.end(), layout.contents.begin(), layout.contents.end());
    } else if (painter) {
      DrawPlainText(*painter, rc, text, RowTextColor(),
                    m_pManager ? m_pManager->GetFont(info->nFont) : QFont(), info->uTextStyle);
    }
    // The line separates columns, so the last one has none. The test also ensures that the row
    // really has header columns to read.
    if (painter && info->bShowColumnLine && info->dwLineColor && i + 1 < columns)
      DrawColor(*painter,
                MakeRect(info->rcColumn[i].right - 1, m_rcItem.top, info->rcColumn[i].right,
                         m_rcItem.bottom),
                info->dwLineColor);
  }
}

void CListTextElementUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CListLabelElementUI::SetPos(rc, bNeedInvalidate);
  if (m_bLinksDirty)
    return;
  // Cells that only moved take their links along; a cell of another size is laid out again
  // when its links are next needed.
  const std::vector<RECT> cells = CellRects();
  if (cells.size() != m_rcLaidCells.size() || cells.empty()) {
    m_bLinksDirty = true;
    return;
  }
  // The first cell's shift is the yardstick, and links are moved only if all cells share it and
  // keep their size. Scrolling by 20 gives dy = -20 for each cell, while a resized column marks
  // the links for a new layout.
  const LONG dx = cells[0].left - m_rcLaidCells[0].left;
  const LONG dy = cells[0].top - m_rcLaidCells[0].top;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const RECT &was = m_rcLaidCells[i];
    const RECT &now = cells[i];
    if (now.left - was.left != dx || now.top - was.top != dy || RectWidth(now) != RectWidth(was) ||
        RectHeight(now) != RectHeight(was)) {
      m_bLinksDirty = true;
      return;
    }
  }
  for (auto &link : m_aLinks) {
    link.rc.left += dx;
    link.rc.right += dx;
    link.rc.top += dy;
    link.rc.bottom += dy;
  }
  // The next move is measured from here; keeping the old cells would apply this shift again.
  m_rcLaidCells = cells;
}

void CListTextElementUI::PaintText(QPainter &painter) { Layout(&painter); }

void CListTextElementUI::DoEvent(TEventUI &event) {
  TListInfoUI *info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
  if (info && info->bShowHtml && IsEnabled()) {
    if (event.Type == UIEVENT_BUTTONUP) {
      // A release over a link is used up by the link event. The row was already selected by the
      // press.
      int link = LinkAt(event.ptMouse);
      if (link >= 0 && m_pManager) {
        m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, static_cast<WPARAM>(link));
        return;
      }
    }
    if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_MOUSELEAVE) {
      int hot = event.Type == UIEVENT_MOUSEMOVE ? LinkAt(event.ptMouse) : -1;
      // The cursor and the repaint are touched only when the hot link changes, not on each mouse
      // move. The event still goes on to the row, which needs it for its own hot state.
      if (hot != m_iHotLink) {
        m_iHotLink = hot;
        if (QWidget *widget = GetWidget())
          widget->setCursor(hot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        Invalidate();
      }
    }
  }
  CListLabelElementUI::DoEvent(event);
}

LPCTSTR CListContainerElementUI::GetClass() const { return _T("ListContainerElementUI"); }
LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LISTITEM) == 0)
    return static_cast<IListItemUI *>(this);
  if (std::strcmp(pstrName, DUI_CTR_LISTCONTAINERELEMENT) == 0)
    return this;
  return CHorizontalLayoutUI::GetInterface(pstrName);
}
UINT CListContainerElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

// Leaves m_bExpanded as it is; a derived row that can open has to keep the flag itself.
bool CListContainerElementUI::Expand(bool bExpand) {
  (void)bExpand;
  return false;
}

// Unlike the text rows, these do not turn Return into an activation: with an owner set, each key
// goes to the owner. A double click on a disabled row is swallowed.
void CListContainerElementUI::DoEvent(TEventUI &event) {
  switch (event.Type) {
  case UIEVENT_DBLCLICK:
    if (IsEnabled())
      Activate();
    return;
  case UIEVENT_KEYDOWN:
    if (m_pOwner) {
      m_pOwner->DoEvent(event);
      return;
    }
    break;
  default:
    if (DoRowEvent(event))
      return;
    break;
  }
  CHorizontalLayoutUI::DoEvent(event);
}

} // namespace DuiLib
