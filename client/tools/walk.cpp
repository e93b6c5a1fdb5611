/*
 * Drives the client's windows from one thread, with every failure counted instead of thrown, so a
 * walk goes on and its caller reads the count at the end. WaitUntil is the core: each pass moves
 * the kit's clock, tests the condition, then sleeps until a message comes. SignIn installs its
 * modal handler before creating the main window and leaves it installed, so later dialogs still
 * reach `other`.
 */
#include "walk.h"

#include "dialoglogin.h"

#include <ui/edit.h>

#include <win/message_queue.h>
#include <win/window.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

using namespace DuiLib;

namespace {

// Wakes the UI thread's wait at least every so often: some conditions change on workers
// that post nothing.
class Waker {
public:
  explicit Waker(DWORD thread)
      : m_thread([this, thread](std::stop_token stop) {
          // The predicate is constantly false, so the wait ends only by timeout or stop. Each 50
          // ms timeout posts an empty message, and a failed post ends the thread.
          std::unique_lock lock(m_lock);
          while (!m_cv.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; }))
            if (stop.stop_requested() || !PostThreadMessage(thread, WM_NULL, 0, 0))
              return;
        }) {}

private:
  std::mutex m_lock;
  std::condition_variable_any m_cv;
  // Declared last so that it starts after the lock and condition exist, and is stopped and joined
  // before they go.
  std::jthread m_thread;
};

} // namespace

Walk::Walk(uitest::UiTestKit &kit, std::filesystem::path folder, std::string program)
    : m_kit(kit), m_folder(std::move(folder)), m_program(std::move(program)) {}

bool Walk::Save(CWindowWnd &window, const std::string &name) {
  m_kit.PumpUntilIdle();
  QWidget *host = window.GetHostWidget();
  const std::filesystem::path file = m_folder / (name + ".png");
  const bool saved = host && host->grab().toImage().save(QString::fromStdString(file.string()));
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
  m_failures += saved ? 0 : 1;
  return saved;
}

bool Walk::WaitUntil(const std::function<bool()> &condition, const std::string &what) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  auto last = start;
  const Waker waker(GetCurrentThreadId());
  while (true) {
    const auto now = Clock::now();
    m_kit.AdvanceTime(static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
    last = now;
    // Tested before the time limit, so a condition met on the last pass still succeeds.
    if (condition())
      return true;
    if (now - start > std::chrono::minutes(5)) {
      Fail("waited over five minutes for " + what);
      return false;
    }
    WaitMessage();
  }
}

void Walk::Fail(const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", m_program.c_str(), what.c_str());
  ++m_failures;
}

std::string ClassOf(CWindowWnd &window) {
  char name[64] = {};
  GetClassName(window.GetHWND(), name, sizeof(name));
  return name;
}

bool SignIn(Walk &walk, FrameMain &frame, const std::string &account, const std::string &password,
            std::function<void(CWindowWnd &)> other) {
  uitest::UiTestKit &kit = walk.Kit();
  // Account, password and `other` are copied because the handler outlives this call; the walk and
  // kit are references and must outlive the handler.
  kit.OnModal([&walk, &kit, account, password, other](CWindowWnd &window) {
    auto *login = dynamic_cast<DialogLogin *>(&window);
    if (!login) {
      other(window);
      return;
    }
    kit.PumpUntilIdle();
    // A remembered account is prefilled: typing adds to it.
    for (const auto &[name, text] : {std::pair{"EditUser", account}, {"EditPass", password}}) {
      auto *edit = kit.Find<CEditUI>(*login, name);
      edit->SetText("");
      kit.Type(edit, text);
    }
    walk.Save(window, "1002");
    // Counted before the click, so an older message box is not taken for the answer.
    const std::size_t boxes = kit.MessageBoxes().size();
    // The handle is kept because the dialog may be gone after the click; `login` is used again
    // only while the window exists.
    HWND dialog = login->GetHWND();
    kit.Click(kit.Find(*login, "ButtonLogin"));
    // A refused sign-in says why and leaves the dialog open: closed, the program ends.
    walk.WaitUntil([&] { return !IsWindow(dialog) || kit.MessageBoxes().size() > boxes; },
                   "the sign-in's answer");
    kit.PumpUntilIdle();
    if (IsWindow(dialog))
      login->Close(0);
  });
  if (!frame.CreateMain()) {
    walk.Fail("the main window could not be created");
    return false;
  }
  HWND hwnd = frame.GetHWND();
  // A destroyed window also ends the wait, hence the second test.
  if (!walk.WaitUntil([&] { return !IsWindow(hwnd) || IsWindowVisible(hwnd); }, "the sign-in") ||
      !IsWindow(hwnd)) {
    walk.Fail("the sign-in did not succeed");
    for (const auto &box : kit.MessageBoxes())
      std::fprintf(stderr, "%s: %s\n", box.caption.c_str(), box.text.c_str());
    return false;
  }
  return true;
}
