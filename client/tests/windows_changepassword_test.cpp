// The change-password dialog: its rule table, the messages it shows, the change sent from its
// own thread (scripted platform, and once against devserver), and a dialog closed while its
// change is still under way.
#include "dlgchangepassword.h"
#include "network/netwkserver.h"
#include "network/tests/network_test_support.h"

#include <ui/testing/ui_test_kit.h>

#include <net/transport.h>
#include <win/desktop.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace DuiLib;

namespace {

// A platform whose password change answers as told, optionally holding the call until it
// is released. It outlives every change thread (the tests keep it for the whole program).
class ScriptedPlatform : public NetwkServer {
public:
  // Records the call before it waits, so Calls() shows a change that is still held. The result and
  // reply are read after the wait, so the answer in force at release is the one that counts.
  int ModifyPassword(std::string &errorText, const char *newPassword, const char *oldPassword,
                     Json::Value &) override {
    std::unique_lock lock(m_mutex);
    m_calls.push_back({newPassword, oldPassword});
    // Waiting gives up the mutex, which lets the test call Answer, Calls or Release meanwhile. The
    // condition covers spurious wake-ups and a release that came before the wait.
    m_wake.wait(lock, [&] { return !m_hold; });
    errorText = m_reply;
    // Counted just before the function returns, so a test that sees the new count cannot assume
    // that the caller has already handled the result.
    ++m_returned;
    return m_result;
  }
  // Sets the answer for later calls but wakes nobody; a call that is already held needs Release.
  void Answer(int result, std::string reply, bool hold = false) {
    std::lock_guard lock(m_mutex);
    m_result = result;
    m_reply = std::move(reply);
    m_hold = hold;
  }
  // The lock ends before the notification, so the woken thread can take the mutex at once.
  void Release() {
    {
      std::lock_guard lock(m_mutex);
      m_hold = false;
    }
    m_wake.notify_all();
  }
  // Returns a copy made under the lock, because a change thread may append while the test reads.
  std::vector<std::pair<std::string, std::string>> Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  int Returned() {
    std::lock_guard lock(m_mutex);
    return m_returned;
  }
  // Clears the records only. The answer and the hold flag carry over from the previous test, so a
  // test that sends a change sets them with Answer.
  void Reset() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
    m_returned = 0;
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  // Each pair is the new password first, then the old one, in the parameter order of
  // ModifyPassword.
  std::vector<std::pair<std::string, std::string>> m_calls;
  int m_result = 0;
  std::string m_reply;
  bool m_hold = false;
  int m_returned = 0;
};

// All tests share this one object, which is why SetUp resets its records.
ScriptedPlatform &Platform() {
  static ScriptedPlatform *platform = new ScriptedPlatform; // outlives detached threads
  return *platform;
}

// A test registers its steps with Inside and then calls DlgChangePassword::Run, which blocks in
// the modal loop where those steps run. What the dialog showed and sent is checked during the
// steps or after Run returns.
class ChangePasswordTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A new kit for each test starts with an empty list of message boxes.
    kit = std::make_unique<uitest::UiTestKit>();
    Platform().Reset();
  }
  void TearDown() override { kit.reset(); }

  void Fill(WindowImplBase &window, const char *oldText, const char *newText, const char *repeat) {
    kit->Type(Edit(window, "editOld"), oldText);
    kit->Type(Edit(window, "editNew"), newText);
    kit->Type(Edit(window, "editRepeat"), repeat);
  }
  // Gives null when no control has the name or when it is not an edit.
  static CEditUI *Edit(WindowImplBase &window, const char *name) {
    return dynamic_cast<CEditUI *>(window.GetPaintManager()->FindControl(name));
  }
  static CControlUI *Find(WindowImplBase &window, const char *name) {
    return window.GetPaintManager()->FindControl(name);
  }
  // Pumps until the condition holds (bounded).
  bool PumpUntil(const std::function<bool()> &condition) {
    // 2000 rounds with a 5 ms pause allow at least 10 seconds before giving up.
    for (int round = 0; round < 2000; ++round) {
      // Pumping comes before the test of the condition, because the change thread's outcome
      // reaches the dialog through the message loop.
      kit->PumpUntilIdle();
      if (condition())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // Must be called before Run, since Run does not return until the dialog has closed. The cast to
  // a reference throws if the modal window is of another type.
  void Inside(std::function<void(WindowImplBase &)> inside) {
    kit->OnModal([inside](CWindowWnd &window) { inside(dynamic_cast<WindowImplBase &>(window)); });
  }

  std::unique_ptr<uitest::UiTestKit> kit;
};

} // namespace

TEST(PasswordRules, EachCheckInOrderWithItsMessage) {
  // A named string, because the table keeps pointers into it through c_str().
  const std::string three = "新密码需至少包含数字/小写字母/大写字母/常见英文符号中的3种";
  struct Case {
    const char *oldText, *newText, *repeat;
    const char *error; // null: passes
  } cases[] = {
      {"", "Abcdef12", "Abcdef12", "请输入原密码"},
      {"old", "", "", "请输入新密码"},
      {"old", "Abcdef12", "", "请输入确认密码"},
      {"old", "Abcdef12", "Abcdef13", "两次新密码输入不一致"},
      {"old", "Abcde12", "Abcde12", "新密码为8-30位"},                                      // 7
      {"old", "Abcdef12", "Abcdef12", nullptr},                                             // 8
      {"old", "Abcdefghij0123456789abcdefgh12", "Abcdefghij0123456789abcdefgh12", nullptr}, // 30
      {"old", "Abcdefghij0123456789abcdefgh123", "Abcdefghij0123456789abcdefgh123",
       "新密码为8-30位"},                              // 31
      {"old", "密码Ab1", "密码Ab1", "新密码为8-30位"}, // 5 characters, 7 GBK bytes
      {"old", "密码Abc12", "密码Abc12", nullptr},      // 7 characters, 9 GBK bytes
      {"old", "abcdef12", "abcdef12", three.c_str()},
      {"old", "abcdef1.", "abcdef1.", nullptr},
      {"old", "ABCDEF!~", "ABCDEF!~", three.c_str()},
      {"old", "ABCDEF!~1", "ABCDEF!~1", nullptr},
      {"old", "abc def12", "abc def12", three.c_str()}, // a blank counts for nothing
      {"old", "abc-def12", "abc-def12", three.c_str()}, // nor does a hyphen
  };
  // Most refused rows satisfy the rules checked before the one they break. "ABCDEF!~" has a valid
  // length of 8 but only capitals and symbols, two kinds; adding a digit makes three and passes.
  for (const Case &c : cases) {
    // Null means that the password passes. Both sides become strings so that the texts are
    // compared and not the pointers.
    const char *error = PasswordChangeError(c.oldText, c.newText, c.repeat);
    EXPECT_EQ(error ? std::string(error) : "passes", c.error ? std::string(c.error) : "passes")
        << c.newText;
  }
}

TEST_F(ChangePasswordTest, ABrokenRuleIsShownAndNothingIsSent) {
  ScopedNetwkServer scoped(Platform());
  Inside([&](WindowImplBase &window) {
    // Eight letters satisfy the length rule, but they are of one kind only, so the rule about
    // three kinds is the one that fires.
    Fill(window, "Old#2024", "abcdefgh", "abcdefgh");
    kit->Click(Find(window, "ButtonSave"));
    kit->SendKey(window, VK_ESCAPE);
    EXPECT_TRUE(IsWindow(window.GetHWND())) << "neither the rule nor Escape closes it";
    // Cancel is needed to end the modal loop, because nothing before it closes the dialog.
    kit->Click(Find(window, "ButtonCancel"));
  });
  // Run gives 1 for a cancelled dialog and also after a successful change, so its result does not
  // tell the two apart.
  EXPECT_EQ(DlgChangePassword::Run(nullptr), 1);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text,
            "新密码需至少包含数字/小写字母/大写字母/常见英文符号中的3种");
  EXPECT_EQ(kit->MessageBoxes()[0].caption, "提示");
  EXPECT_EQ(kit->MessageBoxes()[0].type, MB_OK);
  EXPECT_TRUE(Platform().Calls().empty());
}

TEST_F(ChangePasswordTest, APlatformRefusalIsShownAndASuccessClosesTheDialog) {
  ScopedNetwkServer scoped(Platform());
  Inside([&](WindowImplBase &window) {
    // The answer is set before the click, since the change runs on its own thread and may read it
    // right away.
    Platform().Answer(-1, "原密码错误");
    Fill(window, "Wrong#2024", "Stronger#2025", "Stronger#2025");
    kit->Click(Find(window, "ButtonSave"));
    ASSERT_TRUE(PumpUntil([&] { return kit->MessageBoxes().size() == 1; }));
    EXPECT_EQ(kit->MessageBoxes()[0].text, "原密码错误");
    EXPECT_TRUE(IsWindow(window.GetHWND())) << "open for another try";

    Platform().Answer(0, "");
    // The window deletes itself when it closes: keep its handle, not the object.
    HWND hwnd = window.GetHWND();
    // The fields still hold the first attempt's text, so the second call carries the same two
    // passwords.
    kit->Click(Find(window, "ButtonSave"));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  });
  EXPECT_EQ(DlgChangePassword::Run(nullptr), 1);
  ASSERT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_EQ(kit->MessageBoxes()[1].text, "密码修改成功");
  EXPECT_EQ(kit->MessageBoxes()[1].caption, "提示");
  auto calls = Platform().Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"Stronger#2025", "Wrong#2024"}));
}

TEST_F(ChangePasswordTest, ASecondSaveWhileTheChangeRunsSendsNothing) {
  ScopedNetwkServer scoped(Platform());
  Platform().Answer(-1, "原密码错误", /*hold=*/true);
  Inside([&](WindowImplBase &window) {
    Fill(window, "Wrong#2024", "Stronger#2025", "Stronger#2025");
    kit->Click(Find(window, "ButtonSave"));
    // Waits until the change has reached the platform and is held there, so that the next click
    // certainly falls while it runs.
    ASSERT_TRUE(PumpUntil([&] { return Platform().Calls().size() == 1; }));
    kit->Click(Find(window, "ButtonSave"));
    // Gives the second click every chance to send something before the first change is released.
    kit->PumpUntilIdle();
    Platform().Release();
    ASSERT_TRUE(PumpUntil([&] { return kit->MessageBoxes().size() == 1; }));
    // Once the outcome is in, "保存" sends again.
    Platform().Answer(0, "");
    HWND hwnd = window.GetHWND(); // the last click may free the window
    kit->Click(Find(window, "ButtonSave"));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  });
  EXPECT_EQ(DlgChangePassword::Run(nullptr), 1);
  // The first and the last click make two calls; the one in between would have made a third.
  EXPECT_EQ(Platform().Calls().size(), 2u);
  ASSERT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "原密码错误");
  EXPECT_EQ(kit->MessageBoxes()[1].text, "密码修改成功");
}

TEST_F(ChangePasswordTest, ADialogClosedWhileItsChangeRunsDropsTheOutcome) {
  ScopedNetwkServer scoped(Platform());
  Platform().Answer(0, "", /*hold=*/true);
  Inside([&](WindowImplBase &window) {
    Fill(window, "Old#2024", "Stronger#2025", "Stronger#2025");
    kit->Click(Find(window, "ButtonSave"));
    ASSERT_TRUE(PumpUntil([&] { return Platform().Calls().size() == 1; }));
    kit->Click(Find(window, "TitleShut"));
  });
  // Run returns while the platform still holds the change, so closing the dialog does not wait for
  // its thread.
  EXPECT_EQ(DlgChangePassword::Run(nullptr), 1);
  kit->PumpUntilIdle(); // the dialog is freed by now
  Platform().Release();
  ASSERT_TRUE(PumpUntil([&] { return Platform().Returned() == 1; }));
  // Returned() goes up just before ModifyPassword returns, so the thread needs a moment more to
  // post its outcome. Without the pause the check for no message box could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the thread posts and ends
  kit->PumpUntilIdle();
  EXPECT_TRUE(kit->MessageBoxes().empty()) << "nothing is shown for a dialog that is gone";
}

TEST_F(ChangePasswordTest, ChangesThePasswordOnThePlatform) {
  devserver::DevServer server;
  server.Start(TestFixture());
  NetwkServer client;
  client.UseSettings(SettingsFor(server));
  // The options set here apply beyond this client, so the test resets them at its end.
  net::SetTransportOptions(SettingsFor(server).transport);
  ScopedNetwkServer scoped(client);
  std::string errorText, name, role, region, area;
  // A weak password: the sign-in stops there, keeping its token for the change.
  ASSERT_EQ(client.Login(errorText, name, role, region, area, "weakuser", "123456"),
            kResultWeakPassword)
      << errorText;

  Inside([&](WindowImplBase &window) {
    Fill(window, "123456", "Stronger#2025", "Stronger#2025");
    // The window deletes itself when it closes: keep its handle, not the object.
    HWND hwnd = window.GetHWND();
    kit->Click(Find(window, "ButtonSave"));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  });
  EXPECT_EQ(DlgChangePassword::Run(nullptr), 1);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "密码修改成功");
  // Exactly one request arrived, so one click sent one change.
  EXPECT_EQ(server.RequestsTo("/passport/api/account/modify_password").size(), 1u);
  // Signing in with the new password shows that the server stored it and that the dialog did not
  // merely report success.
  EXPECT_GE(client.Login(errorText, name, role, region, area, "weakuser", "Stronger#2025"), 0)
      << "the new password signs in: " << errorText;
  EXPECT_EQ(role, "GLY");
  // The client and the server are locals, so the refresh thread is stopped while both still exist.
  client.StopRefreshThread();
  net::SetTransportOptions({});
}
