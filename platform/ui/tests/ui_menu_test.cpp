// Pop-up menus and the tray icon: items in order, the chosen command returned or posted to
// the owner, disabled items that cannot be chosen, menus from a menu resource, and tray
// clicks that reach the window as its callback message.
#include "ui_fixture.h"

#include <ui/foreground.h>
#include <ui/popup_menu.h>
#include <ui/testing/menu_test_kit.h>
#include <ui/tray_icon.h>

#include <win/resources.h>
#include <win/window.h>

#include <QSystemTrayIcon>

#include <cstring>

using namespace DuiLib;

namespace {

// The separator counts as an item, which puts 32774 at position 2.
const char kMenu614[] = R"(<Menu><Popup text="">
  <MenuItem id="32772" text="删除"/><Separator/><MenuItem id="32774" text="清空"/>
</Popup></Menu>)";
// The id is not a number, which makes the whole resource fail to load.
const char kBrokenMenu[] = R"(<Menu><Popup><MenuItem id="x" text="bad"/></Popup></Menu>)";

// The lengths come from strlen and so leave out the terminating zero.
const win::ResourceEntry kMenus[] = {
    {"MENU", 614, reinterpret_cast<const unsigned char *>(kMenu614), std::strlen(kMenu614)},
    {"MENU", 615, reinterpret_cast<const unsigned char *>(kBrokenMenu), std::strlen(kBrokenMenu)},
};
// Registers the table during static initialisation, before a test runs. It stands below kMenus
// because objects of one source file are initialised in the order they are written.
const win::ResourceTableRegistration kMenuTable(kMenus, std::size(kMenus));

// A plain window that records the messages it gets.
struct RecordingWindow {
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Message> messages;
  // The procedure writes to messages through the captured this, so messages is declared first and
  // already exists when creation sends its first messages. The object must stay where it is: a
  // copy or move would leave the procedure with the old address.
  HWND hwnd = CreateWindowEx(0, "Recorder", "recorder", 0, nullptr,
                             [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                               // Leaves out creation, focus and similar messages, so the tests can
                               // check exact counts.
                               if (m == WM_COMMAND || (m >= WM_USER && m < WM_APP))
                                 messages.push_back({m, w, l});
                               return DefWindowProc(h, m, w, l);
                             });
  // Members outlive the destructor's body, so a message sent during destruction still finds the
  // vector.
  ~RecordingWindow() { DestroyWindow(hwnd); }
};

// Turns a shown menu into plain strings, with "-" for a separator, so order and content are
// compared in one step.
std::vector<std::string> Texts(const std::vector<uitest::ShownMenuItem> &items) {
  std::vector<std::string> texts;
  for (const auto &item : items)
    texts.push_back(item.separator ? "-" : item.text);
  return texts;
}

} // namespace

class MenuTest : public UiTest {};

TEST_F(MenuTest, TrayMenuReturnsTheChosenCommandOrZero) {
  struct Case {
    UINT choose;
    BOOL expected;
  };
  // The last case chooses 0, which matches no item and stands for a menu closed without a choice.
  for (Case c : {Case{1126, 1126}, Case{1125, 1125}, Case{0, 0}}) {
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 1125, "打开程序");
    AppendMenu(menu, MF_STRING, 1126, "退出");
    // The choice comes back as the result of TrackPopupMenu, so the chooser has to be in place
    // before that call.
    uitest::MenuChooser chooser({c.choose});
    POINT pt{};
    ASSERT_TRUE(GetCursorPos(&pt));
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, pt.x, pt.y, 0, nullptr, nullptr), c.expected);
    ASSERT_EQ(chooser.Shown().size(), 1u);
    EXPECT_EQ(Texts(chooser.Shown()[0]), (std::vector<std::string>{"打开程序", "退出"}));
    EXPECT_TRUE(DestroyMenu(menu));
  }
}

TEST_F(MenuTest, ResourceMenuPostsTheCommandAndIgnoresItsDisabledItem) {
  RecordingWindow owner;
  // The loaded handle is the outer menu. The items sit in its first sub-menu, and that handle
  // lives as long as the outer one.
  HMENU bar = LoadMenu(nullptr, 614);
  ASSERT_NE(bar, nullptr);
  HMENU popup = GetSubMenu(bar, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetMenuItemCount(popup), 3);
  EXPECT_EQ(GetMenuItemID(popup, 2), 32774u);
  // The return value is the state before the call, so MF_ENABLED here means the item was not grey
  // until now.
  EXPECT_EQ(EnableMenuItem(popup, 32774, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  EXPECT_FALSE(DestroyMenu(popup)) << "a sub-menu goes with its parent only";

  {
    // Each tracking below uses up one entry: the first tries the greyed 32774, the second picks
    // 32772.
    uitest::MenuChooser chooser({32774, 32772});
    // Without TPM_RETURNCMD the result tells that the menu was shown, not what was chosen. The
    // command is posted to the owner, hence the pump before its messages are checked.
    EXPECT_TRUE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 10, 10, 0, owner.hwnd, nullptr));
    kit->PumpUntilIdle();
    EXPECT_TRUE(owner.messages.empty()) << "the disabled item closes nothing and sends nothing";
    ASSERT_EQ(chooser.Shown().size(), 1u);
    EXPECT_EQ(Texts(chooser.Shown()[0]), (std::vector<std::string>{"删除", "-", "清空"}));
    EXPECT_FALSE(chooser.Shown()[0][2].enabled);

    EXPECT_TRUE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 10, 10, 0, owner.hwnd, nullptr));
    kit->PumpUntilIdle();
  }
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].message, WM_COMMAND);
  // The low word of wParam carries the command id.
  EXPECT_EQ(owner.messages[0].wParam & 0xFFFF, 32772u);
  EXPECT_TRUE(DestroyMenu(bar));
}

TEST_F(MenuTest, MissingOrMalformedMenuResourcesLoadAsNull) {
  EXPECT_EQ(LoadMenu(nullptr, 999), nullptr);
  EXPECT_EQ(LoadMenu(nullptr, 615), nullptr);
  // A null menu has no former state to return, so the result is -1 as an unsigned value.
  EXPECT_EQ(EnableMenuItem(nullptr, 1, MF_GRAYED), static_cast<UINT>(-1));
  EXPECT_FALSE(TrackPopupMenu(nullptr, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr));
}

TEST_F(MenuTest, TrayClicksReachTheWindowAsItsCallbackMessage) {
  RecordingWindow window;
  // Declared after the window, so the tray object is destroyed while its window still exists.
  auto tray = std::make_unique<CTrayIcon>();
  // The number 409 also comes back as wParam of each callback message, which tells the window
  // which icon was clicked.
  ASSERT_TRUE(tray->CreateTrayIcon(window.hwnd, 409, "澜程viz模板客户端", WM_USER + 1));
  EXPECT_EQ(tray->GetTooltipText(), "澜程viz模板客户端");
  QSystemTrayIcon *icon = tray->GetSystemTrayIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->icon().isNull()) << "an icon is shown even without the resource";

  // Emitting the Qt signals replaces real clicks. Trigger arrives as a left button release in
  // lParam, Context as a right button release.
  emit icon->activated(QSystemTrayIcon::Trigger);
  emit icon->activated(QSystemTrayIcon::Context);
  kit->PumpUntilIdle();
  ASSERT_EQ(window.messages.size(), 2u);
  EXPECT_EQ(window.messages[0].message, WM_USER + 1);
  EXPECT_EQ(window.messages[0].wParam, 409u);
  EXPECT_EQ(window.messages[0].lParam, static_cast<LPARAM>(WM_LBUTTONUP));
  EXPECT_EQ(window.messages[1].lParam, static_cast<LPARAM>(WM_RBUTTONUP));

  tray->DeleteTrayIcon();
  EXPECT_FALSE(tray->IsCreated());
  EXPECT_FALSE(tray->CreateTrayIcon(nullptr, 409, "", WM_USER + 1)) << "no window, no icon";
}
