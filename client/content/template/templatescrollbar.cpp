#include "templatescrollbar.h"

#include "templateverifypage.h"

#include <control/controlimage.h>

using namespace DuiLib;

SIZE FloatingImageOffset(int horizontal, int vertical, int pageSize) {
  // A negative floating offset counts from the page's far edge.
  return SIZE{horizontal > 0 ? -pageSize - horizontal : 0, vertical > 0 ? -pageSize - vertical : 0};
}

void CTemplateScrollUI::DoEvent(TEventUI &event) {
  CScrollBarUI::DoEvent(event);
  if (!m_pPage)
    return;
  const bool dragged = event.Type == UIEVENT_MOUSEMOVE && (event.wKeyState & MK_LBUTTON) != 0;
  const bool released = event.Type == UIEVENT_BUTTONUP;
  if (!dragged && !released)
    return;
  int &stored = IsHorizontal() ? m_pPage->m_nScrollH : m_pPage->m_nScrollV;
  if (!released && stored == GetScrollPos())
    return;
  stored = GetScrollPos();
  m_pPage->PlaceImage();
}
