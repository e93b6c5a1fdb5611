/*
 * Measures and draws text for labels and for text controls with links. Attributes and setters
 * change the style, font and colours, and DrawLabelText then takes either the markup or the plain
 * path. The text control also keeps the link layout that the markup path returns: it is computed
 * on a move or text change and again on each paint, and the mouse handling looks links up in it.
 */
#include <ui/attributes.h>
#include <ui/label.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <QPainter>
#include <QWidget>

#include <cstring>

namespace DuiLib {

CLabelUI::CLabelUI() = default;

LPCTSTR CLabelUI::GetClass() const { return _T("LabelUI"); }

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_LABEL) == 0)
    return this;
  return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
  m_uTextStyle = uStyle;
  Invalidate();
}
void CLabelUI::SetTextColor(DWORD dwTextColor) {
  m_dwTextColor = dwTextColor;
  Invalidate();
}
void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
  m_dwDisabledTextColor = dwTextColor;
  Invalidate();
}
void CLabelUI::SetFont(int index) {
  m_iFont = index;
  Invalidate();
}
void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  Invalidate();
}
void CLabelUI::SetShowHtml(bool bShowHtml) {
  m_bShowHtml = bShowHtml;
  Invalidate();
}
void CLabelUI::SetAutoCalcWidth(bool bAutoCalcWidth) {
  m_bAutoCalcWidth = bAutoCalcWidth;
  // The width reported by EstimateSize changes with this flag, so the parent has to lay its items
  // out again; a repaint alone would keep the old width.
  NeedParentUpdate();
}

void CLabelUI::SetText(LPCTSTR pstrText) {
  CControlUI::SetText(pstrText);
  if (m_bAutoCalcWidth)
    NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  // Without automatic width the fixed size is the answer, and a 0 in it lets a stacking layout
  // stretch the label.
  if (!m_bAutoCalcWidth)
    return m_cxyFixed;
  SIZE size = m_cxyFixed;
  QFont font = m_pManager ? m_pManager->GetFont(m_iFont) : QFont();
  // The 9999 by 9999 rectangle leaves markup room to run on one line, so the result is its natural
  // width.
  SIZE text = m_bShowHtml ? DrawMarkupText(nullptr, m_pManager, MakeRect(0, 0, 9999, 9999), m_sText,
                                           0, m_iFont, DT_SINGLELINE)
                                .size
                          : MeasurePlainText(m_sText, font, 0, DT_SINGLELINE);
  // Replaces the fixed width, while the height stays as fixed. A text 80 wide with paddings of 4
  // and 6 gives 90.
  size.cx = text.cx + m_rcTextPadding.left + m_rcTextPadding.right;
  (void)szAvailable;
  return size;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName, value = pstrValue;
  if (name == "align") {
    // The horizontal flags are always reset, but the vertical ones change only if the value names
    // top or bottom. On the default style, "right bottom" drops DT_VCENTER and gives DT_RIGHT,
    // DT_BOTTOM and DT_SINGLELINE.
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (value.find("center") != std::string_view::npos)
      m_uTextStyle |= DT_CENTER;
    else if (value.find("right") != std::string_view::npos)
      m_uTextStyle |= DT_RIGHT;
    if (value.find("top") != std::string_view::npos)
      m_uTextStyle = (m_uTextStyle & ~(DT_VCENTER | DT_BOTTOM)) | DT_TOP;
    if (value.find("bottom") != std::string_view::npos)
      m_uTextStyle = (m_uTextStyle & ~DT_VCENTER) | DT_BOTTOM;
  } else if (name == "valign") {
    // Unlike align, this compares the whole value; "top" or an unknown word leaves no vertical
    // flag set.
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (value == "center" || value == "vcenter")
      m_uTextStyle |= DT_VCENTER;
    else if (value == "bottom")
      m_uTextStyle |= DT_BOTTOM;
  } else if (name == "endellipsis") {
    if (ParseBool(value))
      m_uTextStyle |= DT_END_ELLIPSIS;
    else
      m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (name == "wordbreak" || name == "multiline") {
    if (ParseBool(value)) {
      // Single line and word break exclude each other, so each branch clears the one before
      // setting the other.
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK | DT_EDITCONTROL;
    } else {
      m_uTextStyle &= ~(DT_WORDBREAK | DT_EDITCONTROL);
      m_uTextStyle |= DT_SINGLELINE;
    }
  } else if (name == "font")
    SetFont(ParseInt(value, -1));
  else if (name == "textcolor")
    SetTextColor(ParseColor(value));
  else if (name == "disabledtextcolor")
    SetDisabledTextColor(ParseColor(value));
  else if (name == "textpadding")
    SetTextPadding(ParseRect(value));
  else if (name == "showhtml")
    SetShowHtml(ParseBool(value));
  else if (name == "autocalcwidth")
    SetAutoCalcWidth(ParseBool(value));
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

RECT CLabelUI::TextRect() const {
  RECT rc = m_rcItem;
  rc.left += m_rcTextPadding.left;
  rc.right -= m_rcTextPadding.right;
  rc.top += m_rcTextPadding.top;
  rc.bottom -= m_rcTextPadding.bottom;
  return rc;
}

DWORD CLabelUI::EffectiveTextColor(DWORD color) const {
  // A disabled control ignores the colour passed in. In both states 0 means not set and falls back
  // to the manager's default, or to a constant when there is no manager.
  if (!IsEnabled())
    return m_dwDisabledTextColor
               ? m_dwDisabledTextColor
               : (m_pManager ? m_pManager->GetDefaultDisabledColor() : 0xFFA7A6AA);
  if (color)
    return color;
  return m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000;
}

MarkupLayout CLabelUI::DrawLabelText(QPainter &painter, DWORD color, int hotLink) {
  RECT rc = TextRect();
  if (m_bShowHtml)
    return DrawMarkupText(&painter, m_pManager, rc, m_sText, EffectiveTextColor(color), m_iFont,
                          m_uTextStyle, hotLink);
  QFont font = m_pManager ? m_pManager->GetFont(m_iFont) : QFont();
  DrawPlainText(painter, rc, m_sText, EffectiveTextColor(color), font, m_uTextStyle);
  // Plain text has no links; the empty layout makes a text control forget those of earlier markup.
  return {};
}

void CLabelUI::PaintText(QPainter &painter) { DrawLabelText(painter, m_dwTextColor); }

CTextUI::CTextUI() {
  // Replaces the label's default style as a whole, so text is neither single-line nor vertically
  // centred.
  m_uTextStyle = DT_WORDBREAK;
  m_bShowHtml = true;
}

LPCTSTR CTextUI::GetClass() const { return _T("TextUI"); }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_TEXT) == 0)
    return this;
  // Passing the name on means a text control also answers to the label's interface name.
  return CLabelUI::GetInterface(pstrName);
}

UINT CTextUI::GetControlFlags() const {
  // Asks for cursor handling only while there are links to point at.
  return IsEnabled() && !m_layout.contents.empty() ? UIFLAG_SETCURSOR : 0;
}

CDuiString *CTextUI::GetLinkContent(int iIndex) {
  if (iIndex < 0 || iIndex >= static_cast<int>(m_layout.contents.size()))
    return nullptr;
  // Points into m_layout, which a move, a text change or a paint replaces, so callers must not
  // keep the pointer.
  return &m_layout.contents[iIndex];
}

int CTextUI::LinkAt(POINT pt) const {
  for (const auto &link : m_layout.links)
    if (PtInRect(link.rc, pt))
      return link.index;
  return -1;
}

void CTextUI::Relayout() {
  // With no painter this only computes the layout, so links can be hit before the first paint. It
  // uses TextRect, which is why SetPos calls it after the base class has taken the new rectangle.
  m_layout = m_bShowHtml ? DrawMarkupText(nullptr, m_pManager, TextRect(), m_sText, m_dwTextColor,
                                          m_iFont, m_uTextStyle, m_iHotLink)
                         : MarkupLayout{};
}

void CTextUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CLabelUI::SetPos(rc, bNeedInvalidate);
  Relayout();
}

void CTextUI::SetText(LPCTSTR pstrText) {
  CLabelUI::SetText(pstrText);
  Relayout();
}

void CTextUI::DoEvent(TEventUI &event) {
  // A control closed to the mouse hands mouse events to its parent; without a parent they are
  // dropped.
  if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
    if (m_pParent)
      m_pParent->DoEvent(event);
    return;
  }
  // Only the release point decides which link is reported; where the button went down is not
  // remembered.
  if (event.Type == UIEVENT_BUTTONUP && IsEnabled()) {
    int link = LinkAt(event.ptMouse);
    if (link >= 0 && m_pManager) {
      m_pManager->SendNotify(this, DUI_MSGTYPE_LINK, static_cast<WPARAM>(link));
      return;
    }
  }
  if (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_MOUSELEAVE) {
    int hot = event.Type == UIEVENT_MOUSEMOVE ? LinkAt(event.ptMouse) : -1;
    // Cursor and repaint are touched only when the hot link changes, so moving within one link
    // costs nothing. Leaving the control counts as -1, which restores the arrow.
    if (hot != m_iHotLink) {
      m_iHotLink = hot;
      if (QWidget *widget = GetWidget())
        widget->setCursor(hot >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
      Invalidate();
    }
  }
  // A press on a link stops here and does not reach the base class.
  if (event.Type == UIEVENT_BUTTONDOWN && LinkAt(event.ptMouse) >= 0)
    return;
  CLabelUI::DoEvent(event);
}

void CTextUI::PaintText(QPainter &painter) {
  m_layout = DrawLabelText(painter, m_dwTextColor, m_iHotLink);
}

} // namespace DuiLib
