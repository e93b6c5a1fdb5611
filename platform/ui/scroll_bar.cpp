/*
 * Maps a scroll position to a thumb on a rail, and mouse input back to a position. GetThumbRect is
 * the one place that computes the thumb, and both painting and hit testing use it. With an owner,
 * a click or drag sets the owner's scroll position and leaves this bar's own position alone;
 * without one it goes to SetScrollPos, which clamps, repaints and notifies. A drag lives in
 * m_bDragging from the press on the thumb to the button's release.
 */
#include <ui/attributes.h>
#include <ui/container.h>
#include <ui/paint_manager.h>
#include <ui/render.h>
#include <ui/scroll_bar.h>

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace DuiLib {

CScrollBarUI::CScrollBarUI() {
  m_cxyFixed.cx = 10;
  m_cxyFixed.cy = 0;
  m_dwBackColor = 0xFFF0F0F0;
}

LPCTSTR CScrollBarUI::GetClass() const { return _T("ScrollBarUI"); }

LPVOID CScrollBarUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_SCROLLBAR) == 0)
    return this;
  return CControlUI::GetInterface(pstrName);
}

// The fixed sizes change places with the direction, the default 10 by 0 becoming 0 by 10. Setting
// the same direction again must stop early, or the second swap would undo the first.
void CScrollBarUI::SetHorizontal(bool bHorizontal) {
  if (m_bHorizontal == bHorizontal)
    return;
  m_bHorizontal = bHorizontal;
  std::swap(m_cxyFixed.cx, m_cxyFixed.cy);
  NeedParentUpdate();
}

// A shrinking range pulls the position down with it, without the notification SetScrollPos sends.
void CScrollBarUI::SetScrollRange(int nRange) {
  m_nRange = std::max(0, nRange);
  if (m_nScrollPos > m_nRange)
    m_nScrollPos = m_nRange;
  Invalidate();
}

void CScrollBarUI::SetScrollPos(int nPos) {
  nPos = std::clamp(nPos, 0, m_nRange);
  // An unchanged position ends here, so a listener that sets the same position again does not
  // start another round of notifications.
  if (nPos == m_nScrollPos)
    return;
  m_nScrollPos = nPos;
  Invalidate();
  if (m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL);
}

// For a bar 200 long with range 300, the thumb is 200 * 200 / 500 = 80 long; at position 150 it is
// offset by (200 - 80) * 150 / 300 = 60.
RECT CScrollBarUI::GetThumbRect() const {
  RECT rc = m_rcItem;
  int length = m_bHorizontal ? RectWidth(rc) : RectHeight(rc);
  if (length <= 0)
    return rc;
  // The thumb shows the visible share of the content.
  int thumb = std::max(20, length * length / std::max(1, length + m_nRange));
  // The minimum of 20 keeps the thumb easy to grab, but on a bar shorter than that it must not
  // stick out.
  thumb = std::min(thumb, length);
  int offset = m_nRange > 0 ? (length - thumb) * m_nScrollPos / m_nRange : 0;
  if (m_bHorizontal) {
    rc.left += offset;
    rc.right = rc.left + thumb;
  } else {
    rc.top += offset;
    rc.bottom = rc.top + thumb;
  }
  return rc;
}

void CScrollBarUI::DoEvent(TEventUI &event) {
  switch (event.Type) {
  case UIEVENT_BUTTONDOWN:
  // The second press of a quick pair arrives as a double click; handling it alike lets fast clicks
  // on the rail each move a page.
  case UIEVENT_DBLCLICK: {
    RECT thumb = GetThumbRect();
    if (PtInRect(thumb, event.ptMouse)) {
      m_bDragging = true;
      m_ptDragStart = event.ptMouse;
      m_nDragStartPos = m_nScrollPos;
    } else {
      // A click on the rail moves a page towards the click.
      int page = m_bHorizontal ? GetWidth() : GetHeight();
      bool before = m_bHorizontal ? event.ptMouse.x < thumb.left : event.ptMouse.y < thumb.top;
      int pos = m_nScrollPos + (before ? -page : page);
      if (m_pOwner) {
        // The owner's position holds both directions, so it is read first and only this bar's part
        // is replaced.
        SIZE sz = m_pOwner->GetScrollPos();
        (m_bHorizontal ? sz.cx : sz.cy) = pos;
        m_pOwner->SetScrollPos(sz);
      } else {
        SetScrollPos(pos);
      }
    }
    return;
  }
  case UIEVENT_BUTTONUP:
    m_bDragging = false;
    return;
  case UIEVENT_MOUSEMOVE:
    if (m_bDragging) {
      int length = m_bHorizontal ? GetWidth() : GetHeight();
      RECT thumb = GetThumbRect();
      // The pixels the thumb can travel stand for the whole range. With 120 free and range 300,
      // moving 40 pixels scrolls by 100.
      int free = length - (m_bHorizontal ? RectWidth(thumb) : RectHeight(thumb));
      int moved =
          m_bHorizontal ? event.ptMouse.x - m_ptDragStart.x : event.ptMouse.y - m_ptDragStart.y;
      // Counting from the start of the drag, not from the last move, keeps rounding errors from
      // adding up. When the thumb fills the bar nothing is free, and the check avoids dividing by
      // zero.
      int pos = m_nDragStartPos + (free > 0 ? moved * m_nRange / free : 0);
      if (m_pOwner) {
        SIZE sz = m_pOwner->GetScrollPos();
        (m_bHorizontal ? sz.cx : sz.cy) = pos;
        m_pOwner->SetScrollPos(sz);
      } else {
        SetScrollPos(pos);
      }
    }
    return;
  case UIEVENT_MOUSEENTER:
    m_bThumbHot = true;
    Invalidate();
    return;
  case UIEVENT_MOUSELEAVE:
    m_bThumbHot = false;
    Invalidate();
    return;
  case UIEVENT_SCROLLWHEEL:
    // An owner decides itself how far the wheel scrolls; the line size below serves a bar on its
    // own.
    if (m_pOwner) {
      m_pOwner->DoEvent(event);
      return;
    }
    SetScrollPos(m_nScrollPos + (static_cast<WORD>(event.wParam & 0xFFFF) == SB_LINEUP
                                     ? -m_nLineSize
                                     : m_nLineSize));
    return;
  default:
    break;
  }
  CControlUI::DoEvent(event);
}

// "value" is clamped to the range set so far, so "range" has to come before it when the value is
// above the current range.
void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName;
  if (name == "hor")
    SetHorizontal(ParseBool(pstrValue));
  else if (name == "range")
    SetScrollRange(ParseInt(pstrValue));
  else if (name == "value")
    SetScrollPos(ParseInt(pstrValue));
  else if (name == "linesize")
    SetLineSize(ParseInt(pstrValue));
  else if (name == "thumbcolor")
    m_dwThumbColor = ParseColor(pstrValue);
  else if (name == "thumbhotcolor")
    m_dwThumbHotColor = ParseColor(pstrValue);
  else if (name == "thumbnormalimage")
    m_sThumbImage = pstrValue;
  else if (name == "thumbhotimage")
    m_sThumbHotImage = pstrValue;
  else if (name == "bknormalimage" || name == "railnormalimage")
    m_sRailImage = pstrValue;
  else
    CControlUI::SetAttribute(pstrName, pstrValue);
}

void CScrollBarUI::PaintBkColor(QPainter &painter) {
  CControlUI::PaintBkColor(painter);
  if (!m_sRailImage.empty())
    DrawImage(painter, m_sRailImage.c_str());
}

void CScrollBarUI::PaintStatusImage(QPainter &painter) {
  RECT thumb = GetThumbRect();
  // Without a hot image the normal one stays in use under the pointer. If there is no image, or it
  // cannot be drawn, the coloured thumb below takes over.
  const CDuiString &image =
      m_bThumbHot && !m_sThumbHotImage.empty() ? m_sThumbHotImage : m_sThumbImage;
  if (!image.empty() && DrawImageString(painter, m_pManager, thumb, image))
    return;
  RECT inner = thumb;
  if (m_bHorizontal) {
    inner.top += 2;
    inner.bottom -= 2;
  } else {
    inner.left += 2;
    inner.right -= 2;
  }
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ToQColor(m_bThumbHot ? m_dwThumbHotColor : m_dwThumbColor));
  // Half the shorter side gives fully round ends: a thumb 10 wide is inset to 6 and gets radius 3.
  int radius = std::min(RectWidth(inner), RectHeight(inner)) / 2;
  painter.drawRoundedRect(ToQRect(inner), radius, radius);
  painter.restore();
}

} // namespace DuiLib
