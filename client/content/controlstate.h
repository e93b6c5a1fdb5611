// Reading and setting the state of a page's controls that a skin may lack.
#pragma once

#include <ui/button.h>
#include <ui/control.h>

// True for a ticked option; false for anything else, a missing control included.
inline bool IsSelected(const DuiLib::CControlUI *control) {
  const auto *option = dynamic_cast<const DuiLib::COptionUI *>(control);
  return option && option->IsSelected();
}

inline void EnableControl(DuiLib::CControlUI *control, bool enable) {
  if (control)
    control->SetEnabled(enable);
}
