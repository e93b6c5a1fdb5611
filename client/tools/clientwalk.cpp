// clientwalk OUT_DIR ACCOUNT PASSWORD: signs in to the platform of the ini file beside it,
// as a user would through the sign-in dialog, walks through every page of the navigation
// row and writes a PNG of each window it passes through (1002.png, 605-<page id>.png, the
// scan progress page by school with a detail open as 605-6-detail.png, and any other window
// that opens on the way, named by its class). Offscreen; 0 when every
// window was written, 1 otherwise.
#include "walk.h"

#include "globals.h"

#include <content/contentbase.h>
#include <content/testing/pagehost.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/list.h>
#include <ui/testing/ui_test_kit.h>

#include <win/message_queue.h>
#include <win/window.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace DuiLib;

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: clientwalk OUT_DIR ACCOUNT PASSWORD\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::create_directories(argv[1], error);
  const std::string account = argv[2];
  const std::string password = argv[3];
  uitest::UiTestKit kit;
  Walk walk(kit, argv[1], "clientwalk");
  FrameMain frame({"varnel"}, nullptr);
  if (!SignIn(walk, frame, account, password, [&](CWindowWnd &window) {
        walk.Save(window, ClassOf(window));
        window.Close(0);
      }))
    return 1;
  HWND hwnd = frame.GetHWND();
  // Its own size: the offscreen screen is smaller than a real one.
  kit.Click(kit.Find(frame, "TitleRest"));
  auto *row = kit.Find<CContainerUI>(frame, "LayouItem");
  for (int index = 0; row && index < row->GetCount(); ++index) {
    auto *option = dynamic_cast<COptionUI *>(row->GetItemAt(index));
    if (!option || !option->IsVisible() || !option->IsEnabled())
      continue;
    if (!option->IsSelected())
      kit.Click(option);
    walk.WaitUntil([&] { return frame.PendingTasks() == 0; }, "a page's work");
    // The demo exam (the first listed) and its first course, as a user would choose them.
    for (const char *name : {"ComboExam", "ComboCourse"}) {
      auto *combo = frame.CurrentPage()
                        ? dynamic_cast<CComboUI *>(frame.CurrentPage()->FindSubControl(name))
                        : nullptr;
      if (!combo || combo->GetCount() == 0 || combo->GetCurSel() >= 0)
        continue;
      kit.Choose(combo, 0);
      walk.WaitUntil([&] { return frame.PendingTasks() == 0; }, "a page's work");
    }
    const int id = frame.CurrentPage() ? frame.CurrentPage()->GetPageId() : 0;
    if (id == PAGE_LOCAL) // the scans kept locally for the demo exam chosen above
      pagetest::WaitForWebRows(kit, frame.CurrentPage());
    walk.Save(frame, "605-" + std::to_string(id));
    // The scan progress page also by school, with the first school's detail open.
    if (id == PAGE_PROGRESS) {
      ContentBase *page = frame.CurrentPage();
      if (auto *condition = dynamic_cast<CComboUI *>(page->FindSubControl("ComboCondition")))
        kit.Choose(condition, 1);
      walk.WaitUntil([&] { return frame.PendingTasks() == 0; }, "a page's work");
      auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListItem"));
      auto *row = dynamic_cast<CContainerUI *>(list ? list->GetItemAt(0) : nullptr);
      if (!row || !row->FindSubControl("btnDetail")) {
        walk.Fail("the scan progress page shows no school");
        continue;
      }
      kit.Click(row->FindSubControl("btnDetail"));
      walk.WaitUntil([&] { return frame.PendingTasks() == 0; }, "a page's work");
      walk.Save(frame, "605-6-detail");
    }
  }
  for (const auto &box : kit.MessageBoxes())
    std::printf("message box %s: %s\n", box.caption.c_str(), box.text.c_str());
  ::PostMessage(hwnd, WM_CLOSE, 0, 0);
  kit.PumpUntilIdle();
  return walk.Failures() == 0 ? 0 : 1;
}
