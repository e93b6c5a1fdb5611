/*
 * Gives push buttons and options their input handling and their state-dependent look. DoEvent
 * turns mouse events into bits of m_uButtonState, and the paint methods read those bits to choose
 * colours and images. A press followed by a release inside the button, or Return or space, leads
 * to Activate, which sends the click. An option's Activate sends that click first and then changes
 * its selection, clearing the other members of its group.
 */
#include <ui/attributes.h>
#include <ui/button.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <win/messages.h>

#include <QWidget>

#include <cstring>

namespace DuiLib {

// DT_VCENTER works only together with DT_SINGLELINE, so the two are set as a pair.
CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return _T("ButtonUI"); }

// The result is an untyped pointer to the class that was asked for, so the caller must cast it
// back to exactly that class. Names are compared with case, and unmatched ones pass up to the base
// class.
LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_BUTTON) == 0)
    return this;
  return CLabelUI::GetInterface(pstrName);
}

UINT CButtonUI::GetControlFlags() const {
  return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

void CButtonUI::OnWidgetCreated(QWidget *widget) { widget->setCursor(Qt::PointingHandCursor); }

bool CButtonUI::Activate() {
  if (!CControlUI::Activate())
    return false;
  // Without a manager nobody is notified, yet the activation still counts as done.
  if (m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Clearing the captured bit also means that a release arriving after the button was disabled is
  // ignored and cannot click.
  if (!IsEnabled())
    m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI &event) {
  // With the mouse disabled the control lets mouse events through to its parent; other events,
  // such as keys and focus, are still handled below.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent)
      m_pParent->DoEvent(event);
    else
      CLabelUI::DoEvent(event);
    return;
  }
  switch (event.Type) {
  case UIEVENT_SETFOCUS:
  case UIEVENT_KILLFOCUS:
    CLabelUI::DoEvent(event);
    return;
  case UIEVENT_KEYDOWN:
    if (IsKeyboardEnabled() && (event.wParam == VK_RETURN || event.chKey == ' ')) {
      Activate();
      return;
    }
    break;
  case UIEVENT_BUTTONDOWN:
  case UIEVENT_DBLCLICK:
    if (PtInRect(m_rcItem, event.ptMouse) && IsEnabled()) {
      // Captured records that the press began here and lasts until release; pushed is only the
      // look and follows the pointer. Dragging out and back in therefore still ends in a click.
      m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
      Invalidate();
    }
    return;
  case UIEVENT_MOUSEMOVE:
    if (m_uButtonState & UISTATE_CAPTURED) {
      if (PtInRect(m_rcItem, event.ptMouse))
        m_uButtonState |= UISTATE_PUSHED;
      else
        m_uButtonState &= ~UISTATE_PUSHED;
      Invalidate();
    }
    return;
  case UIEVENT_BUTTONUP:
    if (m_uButtonState & UISTATE_CAPTURED) {
      bool inside = PtInRect(m_rcItem, event.ptMouse);
      // The state is cleared before Activate, so the button is no longer pushed when the click
      // goes out.
      m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
      Invalidate();
      if (inside)
        Activate();
    }
    return;
  case UIEVENT_MOUSEENTER:
  case UIEVENT_MOUSELEAVE:
    SwitchHotState(event);
    return;
  default:
    break;
  }
  CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  // Names must match exactly, including case, and pstrName must not be null. Names not listed here
  // go on to the label.
  std::string_view name = pstrName;
  if (name == "normalimage")
    SetNormalImage(pstrValue);
  else if (name == "hotimage")
    SetHotImage(pstrValue);
  else if (name == "hotforeimage")
    m_sHotForeImage = pstrValue;
  else if (name == "pushedimage")
    SetPushedImage(pstrValue);
  else if (name == "focusedimage")
    SetFocusedImage(pstrValue);
  else if (name == "disabledimage")
    SetDisabledImage(pstrValue);
  else if (name == "hotbkcolor")
    SetHotBkColor(ParseColor(pstrValue));
  else if (name == "pushedbkcolor")
    SetPushedBkColor(ParseColor(pstrValue));
  else if (name == "hottextcolor")
    SetHotTextColor(ParseColor(pstrValue));
  else if (name == "pushedtextcolor")
    SetPushedTextColor(ParseColor(pstrValue));
  else if (name == "focusedtextcolor")
    SetFocusedTextColor(ParseColor(pstrValue));
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// Pushed outranks hot, and a colour of 0 means not set. A button that is pushed and hot with only
// a hot colour set is therefore painted in the hot colour.
void CButtonUI::PaintBkColor(QPainter &painter) {
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedBkColor)
    DrawColor(painter, m_rcItem, m_dwPushedBkColor);
  else if ((m_uButtonState & UISTATE_HOT) && m_dwHotBkColor)
    DrawColor(painter, m_rcItem, m_dwHotBkColor);
  else
    CLabelUI::PaintBkColor(painter);
}

// Same order as the background, with focus ranking below hot and the plain text colour last.
DWORD CButtonUI::StateTextColor() const {
  if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor)
    return m_dwPushedTextColor;
  if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor)
    return m_dwHotTextColor;
  if (IsFocused() && m_dwFocusedTextColor)
    return m_dwFocusedTextColor;
  return m_dwTextColor;
}

void CButtonUI::PaintText(QPainter &painter) { DrawLabelText(painter, StateTextColor()); }

// Tries the images in the order disabled, pushed, hot, focused. A state whose image is not set, or
// for which DrawImage returns false, falls through to the next. The foreground image is reached
// only when no state image was drawn, on top of the normal one.
void CButtonUI::PaintStatusImage(QPainter &painter) {
  if (!IsEnabled() && !m_sDisabledImage.empty() && DrawImage(painter, m_sDisabledImage.c_str()))
    return;
  if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.empty() &&
      DrawImage(painter, m_sPushedImage.c_str()))
    return;
  if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.empty() &&
      DrawImage(painter, m_sHotImage.c_str())) {
    // The hot foreground is laid over a hot image only; without one it is not drawn.
    if (!m_sHotForeImage.empty())
      DrawImage(painter, m_sHotForeImage.c_str());
    return;
  }
  if (IsFocused() && !m_sFocusedImage.empty() && DrawImage(painter, m_sFocusedImage.c_str()))
    return;
  if (!m_sNormalImage.empty())
    DrawImage(painter, m_sNormalImage.c_str());
  if (!m_sForeImage.empty())
    DrawImage(painter, m_sForeImage.c_str());
}

COptionUI::~COptionUI() = default;

LPCTSTR COptionUI::GetClass() const { return _T("OptionUI"); }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_OPTION) == 0)
    return this;
  return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName) {
  m_sGroupName = pStrGroupName ? pStrGroupName : "";
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  // Stops repeated notifications when nothing changes.
  if (m_bSelected == bSelected)
    return;
  m_bSelected = bSelected;
  if (m_bSelected)
    m_uButtonState |= UISTATE_SELECTED;
  else
    m_uButtonState &= ~UISTATE_SELECTED;
  Invalidate();
  // Without a manager the option changes only itself: siblings stay as they are and no event is
  // sent.
  if (!m_pManager)
    return;
  if (!m_sGroupName.empty()) {
    // A group member being switched off stops here and sends nothing. If B is selected and A of
    // the same group is activated, A clears B and only A sends the selection change.
    if (!m_bSelected)
      return;
    for (CControlUI *control : m_pManager->FindSubControlsByClass(nullptr, DUI_CTR_OPTION)) {
      // The cast fits because GetInterface returns the COptionUI pointer itself for this name.
      auto *other = static_cast<COptionUI *>(control->GetInterface(DUI_CTR_OPTION));
      if (other != this && other->m_sGroupName == m_sGroupName)
        other->Selected(false, bTriggerEvent);
    }
  }
  if (bTriggerEvent)
    m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate())
    return false;
  // A grouped option cannot be switched off by clicking it again: Selected(true) returns at once.
  // Without a group each activation toggles.
  if (!m_sGroupName.empty())
    Selected(true);
  else
    Selected(!m_bSelected);
  return true;
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName;
  // The group should be set before "selected": while the group name is empty, selecting the option
  // does not clear its siblings, and SetGroup does not do so later.
  if (name == "group")
    SetGroup(pstrValue);
  else if (name == "selected")
    Selected(ParseBool(pstrValue), false);
  else if (name == "selectedimage")
    SetSelectedImage(pstrValue);
  else if (name == "selectedhotimage")
    SetSelectedHotImage(pstrValue);
  else if (name == "selectedtextcolor")
    SetSelectedTextColor(ParseColor(pstrValue));
  else if (name == "selectedbkcolor")
    SetSelectedBkColor(ParseColor(pstrValue));
  else
    CButtonUI::SetAttribute(pstrName, pstrValue);
}

// The selected colour outranks pushed and hot, so those show on a selected option only when no
// selected colour is set.
void COptionUI::PaintBkColor(QPainter &painter) {
  if (m_bSelected && m_dwSelectedBkColor)
    DrawColor(painter, m_rcItem, m_dwSelectedBkColor);
  else
    CButtonUI::PaintBkColor(painter);
}

// A selected option prefers its selected hot image, drawn without the foreground, then its
// selected image with the foreground on top. If neither is drawn it looks like an ordinary button
// in the same state.
void COptionUI::PaintStatusImage(QPainter &painter) {
  if (m_bSelected) {
    if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.empty() &&
        DrawImage(painter, m_sSelectedHotImage.c_str()))
      return;
    if (!m_sSelectedImage.empty() && DrawImage(painter, m_sSelectedImage.c_str())) {
      if (!m_sForeImage.empty())
        DrawImage(painter, m_sForeImage.c_str());
      return;
    }
  }
  CButtonUI::PaintStatusImage(painter);
}

// As with the background, a selected text colour other than 0 wins over the button's state
// colours.
DWORD COptionUI::StateTextColor() const {
  if (m_bSelected && m_dwSelectedTextColor)
    return m_dwSelectedTextColor;
  return CButtonUI::StateTextColor();
}

} // namespace DuiLib
