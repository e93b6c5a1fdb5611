// clientwalk OUT_DIR ACCOUNT PASSWORD: signs in to the platform of the ini file beside it,
// as a user would through the sign-in dialog, walks through every page of the navigation
// row and writes a PNG of each window it passes through (1002.png, 605-<page id>.png, the
// scan progress page by school with a detail open as 605-6-detail.png, and any other window
// that opens on the way, named by its class). Offscreen; 0 when every
// window was written, 1 otherwise.
#include "dialoglogin.h"
#include "framemain.h"
#include "globals.h"

#include <content/contentbase.h>
#include <content/testing/pagehost.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/list.h>
#include <ui/testing/ui_test_kit.h>

#include <win/message_queue.h>
#include <win/window.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using namespace DuiLib;

namespace {

class Walk {
public:
  Walk(uitest::UiTestKit &kit, std::filesystem::path folder)
      : m_kit(kit), m_folder(std::move(folder)) {}

  bool Save(CWindowWnd &window, const std::string &name) {
    m_kit.PumpUntilIdle();
    QWidget *host = window.GetHostWidget();
    const std::filesystem::path file = m_folder / (name + ".png");
    const bool saved = host && host->grab().toImage().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
    m_failures += saved ? 0 : 1;
    return saved;
  }
  // Pumps (in real time: the platform answers) until the condition holds; false after a minute.
  bool PumpUntil(const std::function<bool()> &condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
      m_kit.PumpUntilIdle();
      if (condition())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Fail(const char *what) {
    std::fprintf(stderr, "clientwalk: %s\n", what);
    ++m_failures;
  }
  int Failures() const { return m_failures; }

private:
  uitest::UiTestKit &m_kit;
  std::filesystem::path m_folder;
  int m_failures = 0;
};

std::string ClassOf(CWindowWnd &window) {
  char name[64] = {};
  GetClassName(window.GetHWND(), name, sizeof(name));
  return name;
}

} // namespace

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
  Walk walk(kit, argv[1]);

  kit.OnModal([&](CWindowWnd &window) {
    auto *login = dynamic_cast<DialogLogin *>(&window);
    if (!login) {
      walk.Save(window, ClassOf(window));
      window.Close(0);
      return;
    }
    kit.PumpUntilIdle();
    kit.Type(kit.Find<CEditUI>(*login, "EditUser"), account);
    kit.Type(kit.Find<CEditUI>(*login, "EditPass"), password);
    walk.Save(window, "1002");
    kit.Click(kit.Find(*login, "ButtonLogin"));
  });

  FrameMain frame({"varnel"}, nullptr);
  if (!frame.CreateMain()) {
    walk.Fail("the main window could not be created");
    return 1;
  }
  HWND hwnd = frame.GetHWND();
  if (!walk.PumpUntil([&] { return !IsWindow(hwnd) || IsWindowVisible(hwnd); }) ||
      !IsWindow(hwnd)) {
    walk.Fail("the sign-in did not succeed");
    for (const auto &box : kit.MessageBoxes())
      std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    return 1;
  }
  // Its own size: the offscreen screen is smaller than a real one.
  kit.Click(kit.Find(frame, "TitleRest"));
  auto *row = kit.Find<CContainerUI>(frame, "LayouItem");
  for (int index = 0; row && index < row->GetCount(); ++index) {
    auto *option = dynamic_cast<COptionUI *>(row->GetItemAt(index));
    if (!option || !option->IsVisible() || !option->IsEnabled())
      continue;
    if (!option->IsSelected())
      kit.Click(option);
    if (!walk.PumpUntil([&] { return frame.PendingTasks() == 0; }))
      walk.Fail("a page's work did not finish");
    // The demo exam (the first listed) and its first course, as a user would choose them.
    for (const char *name : {"ComboExam", "ComboCourse"}) {
      auto *combo = frame.CurrentPage()
                        ? dynamic_cast<CComboUI *>(frame.CurrentPage()->FindSubControl(name))
                        : nullptr;
      if (!combo || combo->GetCount() == 0 || combo->GetCurSel() >= 0)
        continue;
      kit.Choose(combo, 0);
      if (!walk.PumpUntil([&] { return frame.PendingTasks() == 0; }))
        walk.Fail("a page's work did not finish");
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
      walk.PumpUntil([&] { return frame.PendingTasks() == 0; });
      auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListItem"));
      auto *row = dynamic_cast<CContainerUI *>(list ? list->GetItemAt(0) : nullptr);
      if (!row || !row->FindSubControl("btnDetail")) {
        walk.Fail("the scan progress page shows no school");
        continue;
      }
      kit.Click(row->FindSubControl("btnDetail"));
      if (!walk.PumpUntil([&] { return frame.PendingTasks() == 0; }))
        walk.Fail("a page's work did not finish");
      walk.Save(frame, "605-6-detail");
    }
  }
  for (const auto &box : kit.MessageBoxes())
    std::printf("message box %s: %s\n", box.caption.c_str(), box.text.c_str());
  ::PostMessage(hwnd, WM_CLOSE, 0, 0);
  kit.PumpUntilIdle();
  return walk.Failures() == 0 ? 0 : 1;
}
