/*
 * Places child controls in a column, in a row or as pages. Both stacking layouts take their new
 * rectangle, run StackItems on the content area and pass the extent it returns to the scroll bars;
 * Axis lets one routine serve both directions. The tab layout keeps one selected index, which must
 * follow its page through insertions and removals, and shows a page by hiding the others.
 */
#include <ui/attributes.h>
#include <ui/layouts.h>
#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace DuiLib {

namespace {

// std::clamp is undefined when low exceeds high, so high is raised first and the minimum wins:
// Clamp(50, 80, 60) gives 80.
int Clamp(int value, int low, int high) { return std::clamp(value, low, std::max(low, high)); }

// One axis of the stacking rule shared by both layouts. `main` picks the stacking axis.
struct Axis {
  // True makes top and bottom the stacking sides and left and right the cross sides; false swaps
  // them. The side accessors return references, so a rectangle can be filled through them.
  bool vertical;
  LONG &Start(RECT &rc) const { return vertical ? rc.top : rc.left; }
  LONG &End(RECT &rc) const { return vertical ? rc.bottom : rc.right; }
  LONG &CrossStart(RECT &rc) const { return vertical ? rc.left : rc.top; }
  LONG &CrossEnd(RECT &rc) const { return vertical ? rc.right : rc.bottom; }
  LONG Length(SIZE sz) const { return vertical ? sz.cy : sz.cx; }
  LONG Cross(SIZE sz) const { return vertical ? sz.cx : sz.cy; }
  int Min(CControlUI *c) const { return vertical ? c->GetMinHeight() : c->GetMinWidth(); }
  int Max(CControlUI *c) const { return vertical ? c->GetMaxHeight() : c->GetMaxWidth(); }
  int CrossMin(CControlUI *c) const { return vertical ? c->GetMinWidth() : c->GetMinHeight(); }
  int CrossMax(CControlUI *c) const { return vertical ? c->GetMaxWidth() : c->GetMaxHeight(); }
  int CrossFixed(CControlUI *c) const {
    return vertical ? c->GetFixedWidth() : c->GetFixedHeight();
  }
};

// The extent the laid-out items need along the stacking axis and across it (for scrolling).
struct Needed {
  int along = 0;
  int across = 0;
};

// Lays the items out along the axis.
Needed StackItems(const std::vector<CControlUI *> &items, RECT content, int childPadding,
                  SIZE scroll, const Axis &axis, const std::function<void(int)> &floatPos) {
  // Works in three passes: add up what is fixed, note what follows each item, then place the
  // items.
  SIZE available{RectWidth(content), RectHeight(content)};
  int adjustables = 0, fixed = 0, estimated = 0;
  for (CControlUI *item : items) {
    if (!item->IsVisible() || item->IsFloat())
      continue;
    RECT pad = item->GetPadding();
    int length = axis.Length(item->EstimateSize(available));
    // An estimate of 0 marks an item that stretches; its padding still counts as fixed space.
    if (length == 0)
      ++adjustables;
    else
      length = Clamp(length, axis.Min(item), axis.Max(item));
    fixed += length + axis.Start(pad) + axis.End(pad);
    ++estimated;
  }
  if (estimated > 1)
    fixed += (estimated - 1) * childPadding;
  // With 301 to fill, gaps of 10, one item of 50 and two stretching ones, fixed is 70 and each
  // share is 231 / 2 = 115. The last one gets 116 below. If the fixed items already overflow, the
  // share is 0.
  int expand = adjustables > 0 ? std::max(0, int(axis.Length(available) - fixed) / adjustables) : 0;

  // What the visible, non-floating items after each one need when they are fixed, so the
  // last adjustable item takes exactly the rest.
  std::vector<int> tail(items.size() + 1, 0);
  // The test comes before the decrement, so the unsigned index stops at 0 without wrapping.
  // Skipped items copy the next entry, which keeps every tail[i + 1] usable.
  for (size_t i = items.size(); i-- > 0;) {
    tail[i] = tail[i + 1];
    CControlUI *item = items[i];
    if (!item->IsVisible() || item->IsFloat())
      continue;
    RECT pad = item->GetPadding();
    int length = axis.Length(item->EstimateSize(available));
    if (length != 0)
      length = Clamp(length, axis.Min(item), axis.Max(item));
    // The childPadding counted here is the gap in front of this item.
    tail[i] += length + axis.Start(pad) + axis.End(pad) + childPadding;
  }

  int remaining = axis.Length(available);
  // Scrolling shifts the items back: content starting at 20 with a scroll of 30 puts the first one
  // at -10.
  int position = axis.Start(content) - (axis.vertical ? scroll.cy : scroll.cx);
  int crossPosition = axis.CrossStart(content) - (axis.vertical ? scroll.cx : scroll.cy);
  int adjustable = 0, needed = 0, across = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    CControlUI *item = items[i];
    if (!item->IsVisible())
      continue;
    // Floating items take no space in the stack; the callback places them by index.
    if (item->IsFloat()) {
      floatPos(static_cast<int>(i));
      continue;
    }
    RECT pad = item->GetPadding();
    remaining -= axis.Start(pad);
    SIZE left = available;
    (axis.vertical ? left.cy : left.cx) = remaining;
    SIZE estimate = item->EstimateSize(left);
    int length = axis.Length(estimate);
    if (length == 0) {
      ++adjustable;
      length = expand;
      // The last stretching item takes what is really left, which includes the division's
      // remainder and any space that an earlier item's maximum cut off.
      if (adjustable == adjustables)
        length = std::max(0, remaining - int(axis.End(pad)) - tail[i + 1]);
    }
    length = Clamp(length, axis.Min(item), axis.Max(item));
    int cross = axis.CrossFixed(item);
    // Without a fixed cross size the item fills the content area less its own padding.
    if (cross == 0)
      cross = axis.Cross(available) - axis.CrossStart(pad) - axis.CrossEnd(pad);
    cross = Clamp(cross, axis.CrossMin(item), axis.CrossMax(item));
    RECT rc;
    axis.Start(rc) = position + axis.Start(pad);
    axis.End(rc) = axis.Start(rc) + length;
    axis.CrossStart(rc) = crossPosition + axis.CrossStart(pad);
    axis.CrossEnd(rc) = axis.CrossStart(rc) + cross;
    item->SetPos(rc, false);
    across = std::max(across, cross + int(axis.CrossStart(pad) + axis.CrossEnd(pad)));
    int step = length + axis.Start(pad) + axis.End(pad);
    position += step + childPadding;
    needed += step + childPadding;
    remaining -= length + childPadding + axis.End(pad);
  }
  // Every placed item added a gap after itself, and the last one has none. In the example above,
  // 311 becomes 301, exactly the space available.
  if (needed > 0)
    needed -= childPadding;
  return Needed{needed, across};
}

} // namespace

LPCTSTR CVerticalLayoutUI::GetClass() const { return _T("VerticalLayoutUI"); }
LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_VERTICALLAYOUT) == 0)
    return this;
  return CContainerUI::GetInterface(pstrName);
}

// A layout moves its items by its own scroll bars; a list answers GetScrollPos with its
// body's, which must not move the list's header and body themselves.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The base control's SetPos is called directly because StackItems places the items here.
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT content = ContentRect();
  Needed needed = StackItems(m_items, content, m_iChildPadding, CContainerUI::GetScrollPos(),
                             Axis{true}, [this](int i) { SetFloatPos(i); });
  // Takes width before height, so the extent across comes first here and second in the horizontal
  // layout.
  ProcessScrollBar(content, needed.across, needed.along);
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return _T("HorizontalLayoutUI"); }
LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_HORIZONTALLAYOUT) == 0)
    return this;
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT content = ContentRect();
  Needed needed = StackItems(m_items, content, m_iChildPadding, CContainerUI::GetScrollPos(),
                             Axis{false}, [this](int i) { SetFloatPos(i); });
  ProcessScrollBar(content, needed.along, needed.across);
}

LPCTSTR CTabLayoutUI::GetClass() const { return _T("TabLayoutUI"); }
LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_TABLAYOUT) == 0)
    return this;
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI *pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI *pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex))
    return false;
  // The first visible page added becomes the selection, and later pages are hidden. Inserting at
  // or before the selected page moves the index along with it: with 1 selected, an insert at 0
  // makes it 2.
  if (m_iCurSel == -1 && pControl->IsVisible())
    m_iCurSel = GetItemIndex(pControl);
  else if (iIndex <= m_iCurSel) {
    ++m_iCurSel;
    pControl->SetVisible(false);
  } else {
    pControl->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI *pControl, bool bDoNotDestroy) {
  // The index is looked up first because the control may no longer exist after the base class
  // removes it.
  int index = GetItemIndex(pControl);
  if (index < 0 || !CContainerUI::Remove(pControl, bDoNotDestroy))
    return false;
  if (m_iCurSel == index) {
    m_iCurSel = -1;
    // The page that moved into the gap is selected, or the new last one: removing selected page 2
    // of three selects min(2, 1) = 1. No notification is sent.
    if (GetCount() > 0)
      SelectItem(std::min(index, GetCount() - 1), false);
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) {
  if (iIndex < 0 || iIndex >= GetCount())
    return false;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  // Visibility is applied even if the index is unchanged, but the notification below needs a real
  // change. The old index it carries may be -1.
  for (int i = 0; i < GetCount(); ++i)
    m_items[i]->SetVisible(i == iIndex);
  NeedUpdate();
  if (bTriggerEvent && m_pManager && old != iIndex)
    m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, iIndex, old);
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI *pControl, bool bTriggerEvent) {
  // A control that is not a page has a negative index, which the other overload refuses.
  return SelectItem(GetItemIndex(pControl), bTriggerEvent);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CContainerUI::SetPos(rc, bNeedInvalidate);
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // Works only for pages already added, since an index beyond the count is refused and the
  // selection stays.
  if (std::strcmp(pstrName, "selectedid") == 0)
    SelectItem(ParseInt(pstrValue), false);
  else
    CContainerUI::SetAttribute(pstrName, pstrValue);
}

} // namespace DuiLib
