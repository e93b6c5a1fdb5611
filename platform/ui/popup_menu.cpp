/*
 * Keeps Win32-style menus as a tree of plain data and shows one through Qt only while it is being
 * tracked. Menus are built item by item or parsed from an XML resource, and both routes go through
 * AppendMenu, which moves a submenu into its parent's ownership. Tracking copies the tree into a
 * temporary QMenu, runs it modally and turns the chosen action back into a command id, which is
 * returned or posted to the owner window. One process-wide observer slot can hook into a popup
 * while it is open.
 */
#include <ui/popup_menu.h>
#include <ui/window_impl.h>

#include <win/message_queue.h>
#include <win/resources.h>

#include <QAction>
#include <QCoreApplication>
#include <QDomDocument>
#include <QMenu>
#include <QPointer>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

// An item with a sub is a popup and owns that menu, so deleting a top-level menu frees the whole
// tree. The parent pointer is non-owning and marks a menu as already attached.
struct HMENU__ {
  struct Item {
    UINT id = 0;
    UINT flags = 0;
    std::string text;
    std::unique_ptr<HMENU__> sub;
  };
  std::vector<Item> items;
  HMENU__ *parent = nullptr;
  bool tracking = false;
};

namespace {

PopupMenuObserver &ObserverSlot() {
  static PopupMenuObserver observer;
  return observer;
}

// By position, only this menu's own items count. By command, the search goes depth first through
// submenus and the first match wins; popups and separators never match by id.
HMENU__::Item *FindItem(HMENU menu, UINT item, UINT flags) {
  if (!menu)
    return nullptr;
  if (flags & MF_BYPOSITION)
    return item < menu->items.size() ? &menu->items[item] : nullptr;
  for (auto &entry : menu->items) {
    if (!entry.sub && !(entry.flags & MF_SEPARATOR) && entry.id == item)
      return &entry;
    if (entry.sub)
      if (auto *found = FindItem(entry.sub.get(), item, flags))
        return found;
  }
  return nullptr;
}

bool ParseMenu(const QDomElement &element, HMENU menu) {
  for (QDomElement child = element.firstChildElement(); !child.isNull();
       child = child.nextSiblingElement()) {
    QString tag = child.tagName().toLower();
    std::string text = child.attribute("text").toStdString();
    UINT state = 0;
    if (child.attribute("grayed") == "true")
      state |= MF_GRAYED;
    if (child.attribute("checked") == "true")
      state |= MF_CHECKED;
    if (tag == "separator") {
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    } else if (tag == "menuitem") {
      bool ok = false;
      UINT id = child.attribute("id").toUInt(&ok);
      // Ids must fit the 16 bits AppendMenu keeps: 70000 is refused here rather than being cut to
      // 4464. Zero is refused because tracking uses it for "nothing chosen".
      if (!ok || id == 0 || id > 0xFFFF)
        return false;
      AppendMenu(menu, MF_STRING | state, id, text.c_str());
    } else if (tag == "popup") {
      HMENU sub = CreatePopupMenu();
      if (!ParseMenu(child, sub)) {
        // The submenu is not attached yet, so nothing else would free it.
        DestroyMenu(sub);
        return false;
      }
      AppendMenu(menu, MF_POPUP | state, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else {
      return false;
    }
  }
  return true;
}

void Fill(QMenu &target, HMENU menu) {
  for (const auto &item : menu->items) {
    if (item.flags & MF_SEPARATOR) {
      target.addSeparator();
      continue;
    }
    QString text = QString::fromStdString(item.text);
    QAction *action = nullptr;
    if (item.sub) {
      QMenu *sub = target.addMenu(text);
      Fill(*sub, item.sub.get());
      action = sub->menuAction();
    } else {
      action = target.addAction(text);
      // The id travels with the action, so the result of exec can be mapped back without searching
      // the tree.
      action->setData(item.id);
    }
    action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    if (item.flags & MF_CHECKED) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
}

bool OnQtThread() {
  auto *app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

} // namespace

HMENU CreatePopupMenu() { return new HMENU__; }
HMENU CreateMenu() { return new HMENU__; }

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, LPCSTR text) {
  if (!menu)
    return FALSE;
  HMENU__::Item item;
  item.flags = flags;
  item.text = text ? text : "";
  if (flags & MF_POPUP) {
    auto *sub = reinterpret_cast<HMENU>(idOrSubMenu);
    // A menu can have only one owner. On failure the submenu still belongs to the caller.
    if (!sub || sub == menu || sub->parent)
      return FALSE;
    sub->parent = menu;
    item.sub.reset(sub);
  } else if (!(flags & MF_SEPARATOR)) {
    item.id = static_cast<UINT>(idOrSubMenu & 0xFFFF);
  }
  menu->items.push_back(std::move(item));
  return TRUE;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  auto *entry = FindItem(menu, item, enable);
  if (!entry)
    return static_cast<UINT>(-1);
  UINT previous = entry->flags & (MF_GRAYED | MF_DISABLED);
  // Only the two availability bits change. Flags 0x9 (checked and grayed) with MF_ENABLED become
  // 0x8, and the call returns 1, the old grayed bit.
  entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return previous;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  auto *entry = FindItem(menu, item, check);
  if (!entry)
    return static_cast<DWORD>(-1);
  DWORD previous = entry->flags & MF_CHECKED;
  entry->flags = (entry->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return previous;
}

int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int pos) {
  if (!menu || pos < 0 || pos >= GetMenuItemCount(menu) || menu->items[pos].sub)
    return static_cast<UINT>(-1);
  return menu->items[pos].id;
}

HMENU GetSubMenu(HMENU menu, int pos) {
  if (!menu || pos < 0 || pos >= GetMenuItemCount(menu))
    return nullptr;
  return menu->items[pos].sub.get();
}

HMENU LoadMenu(void *, UINT id) {
  auto resource = win::FindResource("MENU", static_cast<int>(id));
  if (!resource)
    return nullptr;
  QDomDocument document;
  if (!document.setContent(QByteArray(reinterpret_cast<const char *>(resource->data()),
                                      static_cast<qsizetype>(resource->size()))))
    return nullptr;
  QDomElement root = document.documentElement();
  if (root.tagName().compare("Menu", Qt::CaseInsensitive) != 0)
    return nullptr;
  HMENU menu = CreateMenu();
  if (!ParseMenu(root, menu)) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

BOOL DestroyMenu(HMENU menu) {
  // A submenu goes away only with its parent, and a menu being shown must outlive its popup loop.
  if (!menu || menu->parent || menu->tracking)
    return FALSE;
  delete menu;
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT *) {
  if (!menu || menu->tracking || !OnQtThread())
    return FALSE;
  QWidget *parent = nullptr;
  if (owner && IsWindow(owner))
    parent = reinterpret_cast<QWidget *>(::SendMessage(owner, DuiLib::WM_UI_GETHOST, 0, 0));
  QMenu popup(parent);
  Fill(popup, menu);
  if (auto &observer = ObserverSlot()) {
    QPointer<QMenu> guard(&popup);
    QObject::connect(&popup, &QMenu::aboutToShow, &popup, [guard, &observer] {
      // Run once the menu is up, inside its own loop.
      QMetaObject::invokeMethod(
          guard,
          [guard, &observer] {
            if (guard && observer)
              observer(*guard);
          },
          Qt::QueuedConnection);
    });
  }
  // exec runs a nested event loop, so handlers can re-enter; the flag makes tracking or destroying
  // this menu fail until it returns.
  menu->tracking = true;
  QAction *chosen = popup.exec(QPoint(x, y));
  menu->tracking = false;
  // A dismissed menu gives a null action and so 0, which posts no WM_COMMAND.
  UINT command = chosen ? chosen->data().toUInt() : 0;
  if (flags & TPM_RETURNCMD)
    return static_cast<BOOL>(command);
  if (command && owner && !(flags & TPM_NONOTIFY))
    ::PostMessage(owner, WM_COMMAND, static_cast<WPARAM>(command), 0);
  return TRUE;
}

PopupMenuObserver SetPopupMenuObserver(PopupMenuObserver observer) {
  // Hands back the previous observer so the caller can restore it.
  return std::exchange(ObserverSlot(), std::move(observer));
}
