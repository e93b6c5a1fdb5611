/*
 * Keeps a value inside a range and paints the matching share of the bar. Skin attributes go
 * through the setters, and both range setters end in SetValue, which clamps the value and
 * repaints. PaintStatusImage then turns the value into a rectangle and fills it with the image or,
 * without one, the colour. A value is clamped to the range in force when it is set, so a larger
 * maximum has to come first.
 */
#include <ui/attributes.h>
#include <ui/paint_manager.h>
#include <ui/progress.h>
#include <ui/render.h>

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace DuiLib {

CProgressUI::CProgressUI() { m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER; }

LPCTSTR CProgressUI::GetClass() const { return _T("ProgressUI"); }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
  if (std::strcmp(pstrName, DUI_CTR_PROGRESS) == 0)
    return this;
  return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool bHorizontal) {
  m_bHorizontal = bHorizontal;
  Invalidate();
}
// A minimum above the maximum drags the maximum along, as std::clamp needs low <= high: 150 on a
// 0..100 bar gives 150..150 and value 150.
void CProgressUI::SetMinValue(int nMin) {
  m_nMin = nMin;
  if (m_nMax < m_nMin)
    m_nMax = m_nMin;
  SetValue(m_nValue);
}
void CProgressUI::SetMaxValue(int nMax) {
  m_nMax = std::max(nMax, m_nMin);
  SetValue(m_nValue);
}
void CProgressUI::SetValue(int nValue) {
  m_nValue = std::clamp(nValue, m_nMin, m_nMax);
  Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  std::string_view name = pstrName;
  if (name == "hor")
    SetHorizontal(ParseBool(pstrValue));
  else if (name == "min")
    SetMinValue(ParseInt(pstrValue));
  else if (name == "max")
    SetMaxValue(ParseInt(pstrValue));
  else if (name == "value")
    SetValue(ParseInt(pstrValue));
  else if (name == "isstretchfore")
    m_bStretchForeImage = ParseBool(pstrValue);
  else if (name == "forecolor")
    SetForeColor(ParseColor(pstrValue));
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// The fill grows from the left, or from the bottom when vertical: value 50 of 0..200 on an 80
// pixel wide bar fills 20 pixels.
void CProgressUI::PaintStatusImage(QPainter &painter) {
  if (m_nMax <= m_nMin)
    return;
  RECT rc = m_rcItem;
  double share = double(m_nValue - m_nMin) / double(m_nMax - m_nMin);
  if (m_bHorizontal)
    rc.right = rc.left + static_cast<LONG>(RectWidth(m_rcItem) * share);
  else
    rc.top = rc.bottom - static_cast<LONG>(RectHeight(m_rcItem) * share);
  if (RectEmpty(rc))
    return;
  if (!m_sForeImage.empty()) {
    if (m_bStretchForeImage) {
      DrawImageString(painter, m_pManager, rc, m_sForeImage);
    } else {
      // Without stretching, the image is laid out for the whole control and the clip uncovers only
      // the filled part.
      painter.save();
      painter.setClipRect(ToQRect(rc));
      DrawImage(painter, m_sForeImage.c_str());
      painter.restore();
    }
    return;
  }
  DrawColor(painter, rc, m_dwForeColor ? m_dwForeColor : 0xFF3C8CF0);
}

} // namespace DuiLib
