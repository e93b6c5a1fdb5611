/*
 * Installs a menu observer that runs inside each menu's loop, notes the items and then clicks one
 * or presses Escape. The destructor puts the earlier observer back, so choosers must be destroyed
 * in reverse order of creation.
 */
#include <ui/testing/menu_test_kit.h>

#include <QAction>
#include <QMenu>
#include <QTest>

namespace uitest {

MenuChooser::MenuChooser(std::deque<UINT> commands) : m_commands(std::move(commands)) {
  m_previous = SetPopupMenuObserver([this](QMenu &menu) {
    std::vector<ShownMenuItem> items;
    QAction *target = nullptr;
    // Each menu uses up one command, found or not; an empty queue gives 0, which dismisses.
    UINT wanted = m_commands.empty() ? 0 : m_commands.front();
    if (!m_commands.empty())
      m_commands.pop_front();
    for (QAction *action : menu.actions()) {
      ShownMenuItem item;
      item.separator = action->isSeparator();
      item.text = action->text().toStdString();
      item.enabled = action->isEnabled();
      item.command = action->data().toUInt();
      items.push_back(item);
      if (wanted != 0 && item.command == wanted && !item.separator)
        target = action;
    }
    m_shown.push_back(std::move(items));
    if (target) {
      // A disabled item takes the click without closing the menu, as it would for a user.
      QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(target).center());
      if (!menu.isVisible())
        return;
    }
    // Also reached after a click that left the menu open, which would otherwise keep its loop
    // waiting.
    QTest::keyClick(&menu, Qt::Key_Escape);
  });
}

MenuChooser::~MenuChooser() { SetPopupMenuObserver(std::move(m_previous)); }

} // namespace uitest
