// Controls that light up under the mouse (buttons, combos, list rows) keep their state flags
// in m_uButtonState. This base adds the flags and the switch of the hot flag to any control
// class, so the derived classes keep the design's names and bases.
#pragma once

#include <ui/control.h>

namespace DuiLib {

template <class Base> class CHotStateUI : public Base {
protected:
  // Mouse enter sets the hot flag of an enabled control, mouse leave clears it; both repaint.
  // True when the event was one of the two.
  bool SwitchHotState(const TEventUI &event) {
    if (event.Type == UIEVENT_MOUSEENTER) {
      if (this->IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        this->Invalidate();
      }
      return true;
    }
    if (event.Type == UIEVENT_MOUSELEAVE) {
      m_uButtonState &= ~UISTATE_HOT;
      this->Invalidate();
      return true;
    }
    return false;
  }

  UINT m_uButtonState = 0;
};

} // namespace DuiLib
