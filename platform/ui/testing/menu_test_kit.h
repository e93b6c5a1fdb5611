// Answers the pop-up menus that TrackPopupMenu shows: records each menu's items and picks
// one by command as a user would, with the pointer; a command that is not there (or 0)
// dismisses the menu with Escape.
#pragma once

#include <ui/popup_menu.h>

#include <deque>
#include <string>
#include <vector>

namespace uitest {

struct ShownMenuItem {
  UINT command = 0;
  std::string text;
  bool enabled = true;
  bool separator = false;
};

class MenuChooser {
public:
  explicit MenuChooser(std::deque<UINT> commands);
  ~MenuChooser();
  MenuChooser(const MenuChooser &) = delete;
  MenuChooser &operator=(const MenuChooser &) = delete;

  // One entry per menu shown, top level items in order.
  const std::vector<std::vector<ShownMenuItem>> &Shown() const { return m_shown; }

private:
  std::deque<UINT> m_commands;
  std::vector<std::vector<ShownMenuItem>> m_shown;
  PopupMenuObserver m_previous;
};

} // namespace uitest
