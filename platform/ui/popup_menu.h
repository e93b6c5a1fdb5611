// Pop-up menus as the programs make them: from items (CreatePopupMenu, AppendMenu) or from
// a menu resource (LoadMenu: XML of type "MENU"), tracked at a screen point over a QMenu.
// The chosen command is returned (TPM_RETURNCMD) or posted to the owner as WM_COMMAND.
//
// Menu resource form:
//   <Menu><Popup text="...">
//     <MenuItem id="32772" text="删除"/> <Separator/> <MenuItem id="32774" text="清空"
//     grayed="true"/>
//   </Popup></Menu>
#pragma once

#include <win/types.h>

#include <functional>

class QMenu;

struct HMENU__;
using HMENU = HMENU__ *;

inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

HMENU CreatePopupMenu();
HMENU CreateMenu();
// MF_POPUP: `idOrSubMenu` is a menu made by CreatePopupMenu, which this menu then owns.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, LPCSTR text);
// The item's previous state (MF_GRAYED, MF_DISABLED), or (UINT)-1 when there is no such item.
UINT EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The item's previous check state, or (DWORD)-1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
int GetMenuItemCount(HMENU menu);
// The command of the item at `pos`; (UINT)-1 for a sub-menu or no item.
UINT GetMenuItemID(HMENU menu, int pos);
// The sub-menu at `pos`, owned by `menu`; null when that item has none.
HMENU GetSubMenu(HMENU menu, int pos);
// The menu resource `id` of type "MENU" from the program's resources; null when it is
// missing or not a menu. `instance` is unused (one program, one resource table).
HMENU LoadMenu(void *instance, UINT id);
// Frees a menu with its sub-menus; a sub-menu is freed only with its parent.
BOOL DestroyMenu(HMENU menu);

// Shows the menu at (x, y) in screen coordinates on the UI thread and waits for the choice.
// TPM_RETURNCMD: returns the chosen command, 0 when nothing was chosen. Otherwise posts
// WM_COMMAND (command in the low word) to `owner` unless TPM_NONOTIFY, and returns TRUE.
// FALSE (0) from any other thread, for a null menu, or when the menu is already open.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT *rect);

// Tests: called inside the menu's loop with each menu TrackPopupMenu shows (items carry
// their command as QAction::data). Returns the observer it replaces.
using PopupMenuObserver = std::function<void(QMenu &)>;
PopupMenuObserver SetPopupMenuObserver(PopupMenuObserver observer);
