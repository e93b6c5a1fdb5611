/*
 * Runs a selection box whose items are its children but are painted by a separate pop-up window.
 * Activate sizes and opens the pop-up, which reads items, colours and fonts from the combo at each
 * paint and hands a click back through SelectItem. Keys and the wheel go through SelectItem too,
 * so a user's choice is stored and announced in one place. Each change to the item list must keep
 * two things in step: the index every list item holds, and m_iCurSel, which is -1 when nothing is
 * selected.
 */
#include <ui/attributes.h>
#include <ui/combo.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace DuiLib {

// The dropped-down item list: paints the combo's items and selects the one clicked.
class ComboPopup : public QWidget {
public:
  // Qt::Popup makes Qt close the window on a press outside it. Mouse tracking delivers moves with
  // no button held, which the hover row needs, and WA_DeleteOnClose means that closing also frees
  // the pop-up.
  ComboPopup(CComboUI *combo, QWidget *parent)
      : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), m_combo(combo) {
    setMouseTracking(true);
    setAttribute(Qt::WA_DeleteOnClose);
  }
  // Painting, hit testing, scrolling and the pop-up's height share this value; a different height
  // in one of them would make clicks land on the wrong row.
  int RowHeight() const {
    QFont font = m_combo->GetManager()
                     ? m_combo->GetManager()->GetFont(m_combo->GetListInfo()->nFont)
                     : QFont();
    return QFontMetrics(font).height() + 10;
  }
  // Called by the combo's destructor. Qt deletes a closed pop-up later, so it can outlive the
  // combo; the null pointer makes painting and wheel handling return early.
  void Detach() { m_combo = nullptr; }

protected:
  void paintEvent(QPaintEvent *) override {
    if (!m_combo)
      return;
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    TListInfoUI *info = m_combo->GetListInfo();
    int row = RowHeight();
    for (int i = 0; i < m_combo->GetCount(); ++i) {
      // Rows are shifted up by the scroll offset: with 26-pixel rows and an offset of 30, row 2
      // runs from 22 to 48.
      RECT rc = MakeRect(0, i * row - m_offset, width(), (i + 1) * row - m_offset);
      bool selected = i == m_combo->GetCurSel();
      DWORD bk = selected     ? info->dwSelectedBkColor
                 : i == m_hot ? info->dwHotBkColor
                              : info->dwBkColor;
      DrawColor(painter, rc, bk);
      rc.left += 6 + info->rcTextPadding.left;
      rc.right -= 6 + info->rcTextPadding.right;
      DWORD color = selected     ? info->dwSelectedTextColor
                    : i == m_hot ? info->dwHotTextColor
                                 : info->dwTextColor;
      DrawPlainText(painter, rc, m_combo->GetItemAt(i)->GetText(), color,
                    m_combo->GetManager() ? m_combo->GetManager()->GetFont(info->nFont) : QFont(),
                    info->uTextStyle | DT_SINGLELINE | DT_VCENTER);
    }
    painter.setPen(QColor(0xC0, 0xC0, 0xC0));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void mouseMoveEvent(QMouseEvent *event) override {
    // Undoes the paint offset: y 60 with offset 20 and 26-pixel rows gives 80 / 26 = 3. The result
    // may lie past the last item, so it is checked before it is used as an index.
    int hot = (static_cast<int>(event->position().y()) + m_offset) / RowHeight();
    if (hot != m_hot) {
      m_hot = hot;
      update();
      if (m_combo && hot >= 0 && hot < m_combo->GetCount()) {
        QString tip = QString::fromStdString(m_combo->GetItemAt(hot)->GetToolTip());
        if (tip.isEmpty())
          QToolTip::hideText();
        else
          QToolTip::showText(event->globalPosition().toPoint(), tip, this);
      }
    }
  }
  void wheelEvent(QWheelEvent *event) override {
    if (!m_combo)
      return;
    int total = m_combo->GetCount() * RowHeight();
    // A usual wheel notch of 120 moves 30 pixels. Ten 26-pixel rows in a 150-pixel window allow
    // offsets from 0 to 110; the inner max keeps the upper bound at 0 when all rows fit, as
    // std::clamp needs it no lower than the other bound.
    m_offset = std::clamp(m_offset - event->angleDelta().y() / 4, 0, std::max(0, total - height()));
    update();
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    int index = (static_cast<int>(event->position().y()) + m_offset) / RowHeight();
    CComboUI *combo = m_combo;
    // Closes before selecting, so handlers of the selection event run with the list already off
    // the screen.
    close();
    if (combo && index >= 0 && index < combo->GetCount())
      combo->SelectItem(index, false, true);
  }

private:
  CComboUI *m_combo;
  int m_hot = -1;
  int m_offset = 0;
};

CComboUI::CComboUI() {
  // The 24 on the right keeps text clear of the arrow, which PaintStatusImage draws between 16 and
  // 8 pixels inside the right edge.
  m_rcTextPadding = MakeRect(6, 0, 24, 0);
  m_dwBackColor = 0xFFFFFFFF;
  m_dwBorderColor = 0xFFC8C8C8;
  m_rcBorderSize = MakeRect(1, 1, 1, 1);
  m_ListInfo.uTextStyle = DT_VCENTER | DT_SINGLELINE;
}

CComboUI::~CComboUI() {
  if (m_pPopup) {
    m_pPopup->Detach();
    m_pPopup->close();
  }
}

LPCTSTR CComboUI::GetClass() const { return _T("ComboUI"); }

// The result travels as a void pointer, so each branch must cast to the very type the caller casts
// back to; the list owner base need not start at the object's own address.
LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_COMBO) == 0)
    return this;
  if (std::strcmp(pstrName, DUI_CTR_ILISTOWNER) == 0)
    return static_cast<IListOwnerUI *>(this);
  return CContainerUI::GetInterface(pstrName);
}

UINT CComboUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP : 0; }

CDuiString CComboUI::GetText() const {
  CControlUI *item = GetItemAt(m_iCurSel);
  return item ? item->GetText() : CDuiString();
}

// Disabling drops the hot and pushed bits, so the box does not look pressed when it is enabled
// again.
void CComboUI::SetEnabled(bool bEnable) {
  CContainerUI::SetEnabled(bEnable);
  if (!IsEnabled())
    m_uButtonState = 0;
}

namespace {

// The items from `from` on get their positions as indexes.
void NumberItems(CComboUI &combo, int from) {
  for (int i = std::max(from, 0); i < combo.GetCount(); ++i)
    if (auto *item = static_cast<IListItemUI *>(combo.GetItemAt(i)->GetInterface(DUI_CTR_LISTITEM)))
      item->SetIndex(i);
}

} // namespace

void CComboUI::Renumber() { NumberItems(*this, 0); }

bool CComboUI::Add(CControlUI *pControl) { return AddAt(pControl, GetCount()); }

bool CComboUI::AddAt(CControlUI *pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex))
    return false;
  // Items live in the pop-up, never inside the closed box.
  pControl->SetInternVisible(false);
  auto *item = static_cast<IListItemUI *>(pControl->GetInterface(DUI_CTR_LISTITEM));
  if (item)
    item->SetOwner(this);
  NumberItems(*this, iIndex); // the items before keep theirs: filling a combo stays linear
  // An insert at or before the selection shifts it: with item 2 selected, adding at 1 makes it 3.
  // No selection stays -1, since a negative iIndex was refused above.
  if (m_iCurSel >= iIndex)
    ++m_iCurSel;
  if (item && item->IsSelected() && m_iCurSel != iIndex) {
    // An item that came selected from the skin becomes the selection.
    if (CControlUI *old = GetItemAt(m_iCurSel))
      if (auto *oldItem = static_cast<IListItemUI *>(old->GetInterface(DUI_CTR_LISTITEM)))
        oldItem->Select(false, false);
    m_iCurSel = iIndex;
  }
  return true;
}

// The container's Remove calls its own RemoveAt by qualified name, which would skip the
// renumbering and selection upkeep below, so this one goes through the combo's.
bool CComboUI::Remove(CControlUI *pControl, bool bDoNotDestroy) {
  int index = GetItemIndex(pControl);
  return index >= 0 && RemoveAt(index, bDoNotDestroy);
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy))
    return false;
  NumberItems(*this, iIndex);
  // Removing the selected item leaves no selection; removing one before it moves the index down,
  // so 3 becomes 2. No itemselect is sent here in either case.
  if (m_iCurSel == iIndex)
    m_iCurSel = -1;
  else if (m_iCurSel > iIndex)
    --m_iCurSel;
  Invalidate();
  return true;
}

void CComboUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
  Invalidate();
}

bool CComboUI::SetItemIndex(CControlUI *pControl, int iIndex) {
  // Held by pointer because the move can shift it: taking A from 0 to 2 in A, B, C gives B, C, A,
  // and a selection on A follows from 0 to 2.
  CControlUI *selected = GetItemAt(m_iCurSel);
  if (!CContainerUI::SetItemIndex(pControl, iIndex))
    return false;
  Renumber();
  if (selected)
    m_iCurSel = GetItemIndex(selected);
  return true;
}

// The current index returns true at once, with no event. Otherwise the old item is deselected
// before the new one is checked, so a missing or disabled target ends with no selection, a false
// result and no itemselect.
bool CComboUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
  if (iIndex == m_iCurSel)
    return true;
  int old = m_iCurSel;
  if (old >= 0)
    if (auto *item = static_cast<IListItemUI *>(GetItemAt(old)->GetInterface(DUI_CTR_LISTITEM)))
      item->Select(false, bTriggerEvent);
  CControlUI *control = GetItemAt(iIndex);
  auto *item =
      control ? static_cast<IListItemUI *>(control->GetInterface(DUI_CTR_LISTITEM)) : nullptr;
  if (!item || !control->IsEnabled()) {
    m_iCurSel = -1;
    Invalidate();
    return false;
  }
  m_iCurSel = iIndex;
  item->Select(true, bTriggerEvent);
  if (bTakeFocus)
    SetFocus();
  Invalidate();
  if (bTriggerEvent && m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(m_iCurSel), old);
  return true;
}

// Refuses when the base does, when already open, or when there is no widget to place the pop-up
// by. The size is settled before "dropdown" is sent, so items added by its handler are painted but
// do not enlarge the window.
bool CComboUI::Activate() {
  if (!CControlUI::Activate() || IsDropped())
    return false;
  QWidget *anchor = GetWidget();
  if (!anchor)
    return false;
  auto *popup = new ComboPopup(this, anchor->window());
  int rows = std::max(1, GetCount());
  // The drop box height is a ceiling: three 26-pixel rows plus 2 give 80, while ten would give 262
  // and are cut to 150. An empty combo still gets the height of one row.
  int height =
      std::min<int>(m_szDropBox.cy > 0 ? m_szDropBox.cy : 150, rows * popup->RowHeight() + 2);
  int width = m_szDropBox.cx > 0 ? m_szDropBox.cx : GetWidth();
  popup->resize(width, height);
  popup->move(anchor->mapToGlobal(QPoint(0, GetHeight())));
  // A QPointer turns null once Qt deletes the pop-up, so IsDropped and CloseDrop never meet a
  // dangling pointer.
  m_pPopup = popup;
  popup->show();
  if (m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
  return true;
}

bool CComboUI::IsDropped() const { return m_pPopup && m_pPopup->isVisible(); }

void CComboUI::CloseDrop() {
  if (m_pPopup)
    m_pPopup->close();
}

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
  // The items are not laid out inside the box.
  CControlUI::SetPos(rc, bNeedInvalidate);
}

void CComboUI::DoEvent(TEventUI &event) {
  switch (event.Type) {
  case UIEVENT_SETFOCUS:
  case UIEVENT_KILLFOCUS:
    CControlUI::DoEvent(event);
    return;
  case UIEVENT_BUTTONDOWN:
    if (IsEnabled()) {
      Activate();
      m_uButtonState |= UISTATE_PUSHED;
      Invalidate();
    }
    return;
  case UIEVENT_BUTTONUP:
    m_uButtonState &= ~UISTATE_PUSHED;
    Invalidate();
    return;
  case UIEVENT_KEYDOWN:
    // Keys and wheel step without wrapping round. From no selection (-1) both directions ask for
    // item 0.
    if (event.wParam == VK_UP) {
      SelectItem(std::max(0, m_iCurSel - 1));
      return;
    }
    if (event.wParam == VK_DOWN) {
      SelectItem(std::min(GetCount() - 1, m_iCurSel + 1));
      return;
    }
    break;
  case UIEVENT_SCROLLWHEEL: {
    bool up = (event.wParam & 0xFFFF) == SB_LINEUP;
    SelectItem(up ? std::max(0, m_iCurSel - 1) : std::min(GetCount() - 1, m_iCurSel + 1));
    return;
  }
  case UIEVENT_MOUSEENTER:
  case UIEVENT_MOUSELEAVE:
    SwitchHotState(event);
    return;
  default:
    break;
  }
  CControlUI::DoEvent(event);
}

// Both strings must be non-null, as string_view measures them on construction. Names matched here
// do not reach the container, so "vscrollbar" creates no bar inside the box.
void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName, value = pstrValue;
  if (name == "textpadding")
    SetTextPadding(ParseRect(value));
  else if (name == "normalimage")
    m_sNormalImage = value;
  else if (name == "hotimage")
    m_sHotImage = value;
  else if (name == "pushedimage")
    m_sPushedImage = value;
  else if (name == "focusedimage")
    m_sFocusedImage = value;
  else if (name == "disabledimage")
    m_sDisabledImage = value;
  else if (name == "dropboxsize")
    SetDropBoxSize(ParseSize(value));
  else if (name == "font")
    m_iFont = ParseInt(value, -1);
  else if (name == "textcolor")
    m_dwTextColor = ParseColor(value);
  else if (name == "showtext")
    SetShowText(ParseBool(value));
  else if (name == "itemfont")
    m_ListInfo.nFont = ParseInt(value, -1);
  else if (name == "itemtextcolor")
    m_ListInfo.dwTextColor = ParseColor(value);
  else if (name == "itembkcolor")
    m_ListInfo.dwBkColor = ParseColor(value);
  else if (name == "itemselectedtextcolor")
    m_ListInfo.dwSelectedTextColor = ParseColor(value);
  else if (name == "itemselectedbkcolor")
    m_ListInfo.dwSelectedBkColor = ParseColor(value);
  else if (name == "itemhottextcolor")
    m_ListInfo.dwHotTextColor = ParseColor(value);
  else if (name == "itemhotbkcolor")
    m_ListInfo.dwHotBkColor = ParseColor(value);
  else if (name == "itemtextpadding")
    m_ListInfo.rcTextPadding = ParseRect(value);
  else if (name == "itemshowhtml")
    m_ListInfo.bShowHtml = ParseBool(value);
  else if (name == "itemendellipsis")
    m_ListInfo.uTextStyle |= ParseBool(value) ? DT_END_ELLIPSIS : 0;
  else if (name == "dropbox" || name == "vscrollbar" || name == "itemalign")
    ; // the pop-up draws its own frame and scrolls by wheel
  else
    CContainerUI::SetAttribute(pstrName, pstrValue);
}

// Tries disabled, pushed, hot, then focused; a state without its own image falls through, so a
// pressed and hovered box with only a hot image shows that one. An image that fails to draw gives
// way to the arrow.
void CComboUI::PaintStatusImage(QPainter &painter) {
  const CDuiString *image = &m_sNormalImage;
  if (!IsEnabled() && !m_sDisabledImage.empty())
    image = &m_sDisabledImage;
  else if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.empty())
    image = &m_sPushedImage;
  else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.empty())
    image = &m_sHotImage;
  else if (IsFocused() && !m_sFocusedImage.empty())
    image = &m_sFocusedImage;
  if (!image->empty() && DrawImage(painter, image->c_str()))
    return;
  // Without images: a small arrow at the right.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x80, 0x80, 0x80));
  int cx = m_rcItem.right - 12, cy = (m_rcItem.top + m_rcItem.bottom) / 2;
  QPointF arrow[3] = {{cx - 4.0, cy - 2.0}, {cx + 4.0, cy - 2.0}, {double(cx), cy + 3.0}};
  painter.drawPolygon(arrow, 3);
  painter.restore();
}

void CComboUI::PaintText(QPainter &painter) {
  if (!m_bShowText)
    return;
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  // A zero colour or a negative font index means not set, and the list's value is used; the
  // disabled colour overrides either text colour.
  DWORD color = m_dwTextColor ? m_dwTextColor : m_ListInfo.dwTextColor;
  if (!IsEnabled())
    color = m_ListInfo.dwDisabledTextColor;
  int font = m_iFont >= 0 ? m_iFont : m_ListInfo.nFont;
  DrawPlainText(painter, rc, GetText(), color, m_pManager ? m_pManager->GetFont(font) : QFont(),
                m_ListInfo.uTextStyle | DT_SINGLELINE | DT_VCENTER);
}

} // namespace DuiLib
