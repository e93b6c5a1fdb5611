// What the offscreen walks through the client share: pictures of windows, waiting on the UI
// thread's events for a condition (five minutes at most), and signing in through the sign-in
// dialog as a user would.
#pragma once

#include "framemain.h"

#include <ui/testing/ui_test_kit.h>

#include <filesystem>
#include <functional>
#include <string>

class Walk {
public:
  Walk(uitest::UiTestKit &kit, std::filesystem::path folder, std::string program);

  uitest::UiTestKit &Kit() { return m_kit; }
  // Writes FOLDER/NAME.png of the window; false (and a failure counted) when it cannot.
  bool Save(DuiLib::CWindowWnd &window, const std::string &name);
  // Serves the UI thread, waking on its messages, until the condition holds; the kit's clock
  // follows real time meanwhile so the client's timers run. False (and a failure counted,
  // naming `what`) after five minutes.
  bool WaitUntil(const std::function<bool()> &condition, const std::string &what);
  void Fail(const std::string &what);
  int Failures() const { return m_failures; }

private:
  uitest::UiTestKit &m_kit;
  std::filesystem::path m_folder;
  std::string m_program;
  int m_failures = 0;
};

// The class name of a window ("FrameMain", "DialogLogin"...).
std::string ClassOf(DuiLib::CWindowWnd &window);

// Answers the sign-in dialog with the account (its picture saved as 1002.png) and hands
// every other modal window to `other`, then creates the main window and waits until the
// sign-in has shown it. False (failures counted, the message boxes shown printed) when the
// sign-in did not succeed.
bool SignIn(Walk &walk, FrameMain &frame, const std::string &account, const std::string &password,
            std::function<void(DuiLib::CWindowWnd &)> other);
