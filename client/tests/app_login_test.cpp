// The sign-in dialog: its checks in order with their messages and colours, by button and by
// Enter; the remembered account and password (the registry's bytes); the weak-password
// answer; one sign-in at a time and a dialog closed during one; the automatic sign-in; and a
// sign-in against devserver.
#include "app_test_support.h"

#include "dialoglogin.h"
#include "rememberedpassword.h"
#include "settings.h"

#include "network/tests/network_test_support.h"

#include <ui/button.h>
#include <ui/label.h>

#include <win/desktop.h>

using namespace DuiLib;
using apptest::Platform;

namespace {

constexpr char kAgree[] = "请先阅读《用户协议》《隐私协议》,并同意";
constexpr char kAccountLength[] = "用户名长度为6至32个字符";
constexpr char kAccountKind[] = "请输入正确的手机号或身份证号";
constexpr char kPasswordLength[] = "密码长度为6至32个字符";

// The dialog with its checks recorded instead of run: the system check's window depends on
// the machine's disk, the version check's on the update service.
class TestLogin : public DialogLogin {
public:
  // The defaults give a dialog with nothing prefilled and no automatic sign-in; the tests of the
  // automatic one pass 1 with an account and password.
  TestLogin(int bAutoLogin = 0, std::string account = "", std::string password = "")
      : DialogLogin(bAutoLogin, std::move(account), std::move(password), nullptr) {}
  // Returning 0 lets the dialog carry on. The argument is kept in the entry, so a silent call
  // reads "system 1" and a test can compare both the order of the checks and how they were asked
  // for.
  int CheckSystem(int bSilent) override {
    checks.push_back("system " + std::to_string(bSilent));
    return 0;
  }
  int CheckVersion(int bVerbose) override {
    checks.push_back("version " + std::to_string(bVerbose));
    return 0;
  }
  std::vector<std::string> checks;
};

// A negative read becomes nullopt and a stored empty value becomes "". The tests rely on the
// difference: "LoginPass" is "" after it was forgotten, while "LoginName" is nullopt when no
// sign-in wrote it.
std::optional<std::string> RegistryBytes(const char *name) {
  std::string buffer(256, '\0');
  const int read = ReadRegistryValue(name, buffer.data(), 256);
  if (read < 0)
    return std::nullopt;
  // The buffer is cut to the length read, so a stored terminator would show up as one more byte
  // instead of being hidden.
  buffer.resize(static_cast<std::size_t>(read));
  return buffer;
}

class LoginTest : public ::testing::Test {
protected:
  // The platform and the user's globals are shared by the tests of this process, so both are
  // cleared here and one test's calls or user do not count in the next.
  void SetUp() override {
    kit = std::make_unique<uitest::UiTestKit>();
    Platform().Reset();
    apptest::ClearUser();
  }
  void TearDown() override {
    kit.reset();
    apptest::ClearUser();
  }

  // Runs the dialog with `inside` called once its first paint is done; its modal result.
  int Run(TestLogin &dialog, std::function<void(WindowImplBase &)> inside) {
    // The handler runs for the dialog under test and also for the modal windows it opens. Those
    // others are noted by class and closed with 0 at once, so the click that opened one returns
    // and the test goes on.
    kit->OnModal([this, &dialog, inside](CWindowWnd &window) {
      if (&window != &dialog) {
        modalClasses.push_back(ClassOf(window));
        window.Close(0);
        return;
      }
      // This must come before `inside`: the recorded checks and the filled fields that the tests
      // look at first are the work of messages still queued at this point.
      kit->PumpUntilIdle(); // "windowinit": the prefill and the automatic sign-in
      inside(dialog);
    });
    // Blocks until the dialog is closed, so `inside` has to close it or start a sign-in that does.
    return dialog.DoModal(nullptr);
  }
  static std::string ClassOf(CWindowWnd &window) {
    char name[64] = {};
    GetClassName(window.GetHWND(), name, sizeof(name));
    return name;
  }
  void Fill(WindowImplBase &window, const std::string &account, const std::string &password) {
    Edit(window, "EditUser")->SetText(account.c_str());
    Edit(window, "EditPass")->SetText(password.c_str());
  }
  static CEditUI *Edit(WindowImplBase &window, const char *name) {
    return dynamic_cast<CEditUI *>(window.GetPaintManager()->FindControl(name));
  }
  static CControlUI *Find(WindowImplBase &window, const char *name) {
    return window.GetPaintManager()->FindControl(name);
  }
  // Text and colour are returned as a pair so that one comparison covers both: the same sentence
  // appears in white from the button and in red from Enter.
  static std::pair<std::string, DWORD> Message(WindowImplBase &window) {
    auto *label = dynamic_cast<CLabelUI *>(Find(window, "LabelError"));
    return {std::string(label->GetText()), label->GetTextColor()};
  }
  // The key is sent to the window and acts on the focused field, so the focus has to be set first.
  void PressEnterIn(WindowImplBase &window, const char *field) {
    Edit(window, field)->SetFocus();
    kit->SendKey(window, VK_RETURN);
  }

  // As a member it is in place before SetUp runs and is removed after TearDown, so what the
  // dialogs store lands in it for the whole test.
  apptest::TempHome home;
  std::unique_ptr<uitest::UiTestKit> kit;
  std::vector<std::string> modalClasses;
};

} // namespace

TEST(LoginChecks, EachCheckInOrderAroundItsLimits) {
  // The lengths sit on and beside the accepted ones: 11 and 18 pass, 10, 12 and 17 do not. Bytes
  // are counted in GBK, not UTF-8: the six-character name is 12 bytes in GBK and refused, though
  // its 18 bytes in UTF-8 would pass as an 18-digit number. Five characters and a digit make 5 x 2
  // + 1 = 11 and pass.
  const std::string n10(10, '1'), n11(11, '1'), n12(12, '1'), n17(17, '1'), n18(18, '1');
  struct Case {
    bool agreed;
    std::string account, password;
    const char *error; // null: passes
  } cases[] = {
      {false, "", "", kAgree},
      {false, n11, "Secret#2024", kAgree},
      {true, "13800", "Secret#2024", kAccountLength},
      {true, std::string(33, '1'), "Secret#2024", kAccountLength},
      {true, "138001", "Secret#2024", kAccountKind}, // 6: long enough, but no kind of number
      {true, n10, "Secret#2024", kAccountKind},
      {true, n12, "Secret#2024", kAccountKind},
      {true, n17, "Secret#2024", kAccountKind},
      {true, std::string(32, '1'), "Secret#2024", kAccountKind},
      {true, n11, "Secret#2024", nullptr},
      {true, n18, "Secret#2024", nullptr},
      {true, "张老师的手机", "Secret#2024", kAccountKind}, // 6 characters, 12 GBK bytes
      {true, "一二三四五1", "Secret#2024", nullptr},       // 6 characters, 11 GBK bytes
      {true, n11, "", kPasswordLength},
      {true, n11, "12345", kPasswordLength},
      {true, n11, "123456", nullptr},
      {true, n11, std::string(32, 'a'), nullptr},
      {true, n11, std::string(33, 'a'), kPasswordLength},
      {true, n11, "密码12", nullptr}, // 4 characters, 6 GBK bytes
  };
  for (const Case &c : cases) {
    const char *error = LoginInputError(c.agreed, c.account, c.password);
    // A null result stands for "passes" on both sides, because a std::string must not be built
    // from a null pointer and a failure then prints something readable.
    EXPECT_EQ(error ? std::string(error) : "passes", c.error ? std::string(c.error) : "passes")
        << c.account << " / " << c.password;
  }
}

TEST_F(LoginTest, TheButtonShowsItsMessagesInWhiteAndEnterItsOwnInRed) {
  TestLogin dialog;
  Run(dialog, [&](WindowImplBase &window) {
    EXPECT_EQ(std::string(Find(window, "LabelVersion")->GetText()), "当前版本号：v2.8.8");
    // The version check runs ahead of the system check, and both are done before the user can
    // type.
    EXPECT_EQ(dialog.checks, (std::vector<std::string>{"version 0", "system 1"}));
    // Ten digits are within 6 to 32, so the length checks pass and the kind check is the one that
    // answers.
    Fill(window, "1380013800", "Secret#2024");
    kit->Click(Find(window, "ButtonLogin"));
    EXPECT_EQ(Message(window), std::make_pair(std::string(kAccountKind), kLoginMessageWhite));
    PressEnterIn(window, "EditPass"); // lengths pass, so Enter runs the button's checks
    EXPECT_EQ(Message(window), std::make_pair(std::string(kAccountKind), kLoginMessageWhite));

    Fill(window, "13800138000", "12345");
    // Enter is pressed in the account field, yet the 5-character password is what fails, so the
    // focus has to move to the password field.
    PressEnterIn(window, "EditUser");
    EXPECT_EQ(Message(window), std::make_pair(std::string(kPasswordLength), kLoginMessageRed));
    EXPECT_TRUE(Edit(window, "EditPass")->IsFocused());
    kit->Click(Find(window, "ButtonLogin"));
    EXPECT_EQ(Message(window), std::make_pair(std::string(kPasswordLength), kLoginMessageWhite));

    // The box starts ticked; otherwise the first click on the button would have shown the
    // agreement message instead of the account's.
    kit->Click(Find(window, "CheckAgree")); // cleared
    Fill(window, "13800138000", "Secret#2024");
    kit->Click(Find(window, "ButtonLogin"));
    EXPECT_EQ(Message(window), std::make_pair(std::string(kAgree), kLoginMessageWhite));
    // Two things are wrong now, the cleared box and the 4-character account. The button would name
    // the agreement first; Enter names the length.
    Fill(window, "1380", "Secret#2024");
    PressEnterIn(window, "EditPass");
    EXPECT_EQ(Message(window), std::make_pair(std::string(kAccountLength), kLoginMessageRed))
        << "Enter's length checks come before the agreement";
    EXPECT_TRUE(Edit(window, "EditUser")->IsFocused());
    kit->SendKey(window, VK_ESCAPE);
    EXPECT_TRUE(IsWindow(window.GetHWND())) << "Escape does not close";
    kit->Click(Find(window, "TitleShut"));
  });
  EXPECT_TRUE(Platform().Calls().empty()) << "nothing was sent";
}

TEST_F(LoginTest, ARememberedPasswordIsStoredSealedAndComesBackNextTime) {
  // Sends the dialogs' sign-ins to the recorded platform while it lives. It is declared before the
  // dialogs, so it is destroyed after them.
  ScopedNetwkServer scoped(Platform());
  TestLogin first;
  const int result = Run(first, [&](WindowImplBase &window) {
    EXPECT_FALSE(dynamic_cast<COptionUI *>(Find(window, "ButtonSave"))->IsSelected());
    kit->Click(Find(window, "ButtonSave"));
    // The default of -1 tells a missing value from a stored 0.
    EXPECT_EQ(ReadRegistryInt("LoginSave", -1), 1) << "written at the click";
    Fill(window, "13800138000", "Mobile#2024");
    kit->Click(Find(window, "ButtonLogin"));
  });
  // The dialog closes itself with IDYES once the sign-in has succeeded; the lambda only clicks and
  // returns.
  ASSERT_EQ(result, IDYES);
  EXPECT_EQ(g_strUserName, "张老师");
  EXPECT_EQ(g_strUserRoles, "XXGLY");
  EXPECT_EQ(g_strAccount, "13800138000");
  ASSERT_EQ(Platform().Calls().size(), 1u);
  EXPECT_EQ(Platform().Calls()[0].password, "Mobile#2024");
  // The account is 11 bytes; with a terminator stored it would be 12 and the comparison would
  // fail.
  EXPECT_EQ(RegistryBytes("LoginName"), std::optional<std::string>("13800138000"))
      << "the account's bytes without a terminator";
  const auto sealed = RegistryBytes("LoginPass");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->find("Mobile#2024"), std::string::npos) << "never in clear";
  // Not finding the clear text would also hold for garbage, so the value is opened again to show
  // that it really carries the password.
  EXPECT_EQ(OpenRememberedPassword(*sealed), std::optional<std::string>("Mobile#2024"));
  EXPECT_EQ(std::filesystem::status(RememberedPasswordKeyFile()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  TestLogin second;
  Run(second, [&](WindowImplBase &window) {
    EXPECT_EQ(std::string(Edit(window, "EditUser")->GetText()), "13800138000");
    EXPECT_EQ(std::string(Edit(window, "EditPass")->GetText()), "Mobile#2024");
    EXPECT_TRUE(dynamic_cast<COptionUI *>(Find(window, "ButtonSave"))->IsSelected());
    kit->Click(Find(window, "ButtonSave")); // off: forgotten at once
    EXPECT_EQ(ReadRegistryInt("LoginSave", -1), 0);
    // Forgetting writes an empty value rather than removing it, hence "" and not nullopt.
    EXPECT_EQ(RegistryBytes("LoginPass"), std::optional<std::string>(""));
    kit->Click(Find(window, "ButtonLogin"));
  });
  // A sign-in with the box off must not store the password again.
  EXPECT_EQ(RegistryBytes("LoginPass"), std::optional<std::string>(""));

  // The account is remembered whether or not the box is ticked; only the password depends on it.
  TestLogin third;
  Run(third, [&](WindowImplBase &window) {
    EXPECT_EQ(std::string(Edit(window, "EditUser")->GetText()), "13800138000");
    EXPECT_EQ(std::string(Edit(window, "EditPass")->GetText()), "");
    window.Close(0);
  });
}

TEST_F(LoginTest, AForeignOrTamperedLoginPassFillsNothing) {
  // 11 is the byte count of the account and of the password below, without terminators, the same
  // form the dialog writes.
  WriteRegistryValue("LoginName", "13800138000", 11);
  WriteRegistryInt("LoginSave", 1);
  WriteRegistryValue("LoginPass", "Mobile#2024", 11); // clear text from elsewhere
  TestLogin dialog;
  Run(dialog, [&](WindowImplBase &window) {
    EXPECT_EQ(std::string(Edit(window, "EditUser")->GetText()), "13800138000");
    EXPECT_EQ(std::string(Edit(window, "EditPass")->GetText()), "");
    window.Close(0);
  });
}

TEST_F(LoginTest, AWeakPasswordAsksAndOkOpensTheChangeDialog) {
  ScopedNetwkServer scoped(Platform());
  Platform().Script(kResultWeakPassword, kWeakPasswordText);
  // The answers are used in order: OK for the first sign-in's question, Cancel for the second's.
  kit->AnswerMessageBoxes({IDOK, IDCANCEL});
  TestLogin dialog;
  Run(dialog, [&](WindowImplBase &window) {
    // Six characters are the shortest password the input checks let through, so the answer about
    // its weakness comes from the platform.
    Fill(window, "13800138000", "123456");
    kit->Click(Find(window, "ButtonLogin"));
    // The sign-in ends on a later message, so the test pumps until the box has been shown. A
    // failed ASSERT here leaves only the lambda, not the test.
    ASSERT_TRUE(apptest::PumpUntil(*kit, [&] { return kit->MessageBoxes().size() == 1; }));
    EXPECT_EQ(modalClasses, std::vector<std::string>{"ChangePasswordWindow"});
    EXPECT_EQ(Message(window).first, "");
    EXPECT_TRUE(Find(window, "ButtonLogin")->IsEnabled());

    kit->Click(Find(window, "ButtonLogin")); // Cancel this time: nothing more
    ASSERT_TRUE(apptest::PumpUntil(*kit, [&] { return kit->MessageBoxes().size() == 2; }));
    EXPECT_EQ(modalClasses.size(), 1u);
    EXPECT_TRUE(IsWindow(window.GetHWND())) << "the dialog stays for another sign-in";
    window.Close(0);
  });
  EXPECT_EQ(kit->MessageBoxes()[0].text, kWeakPasswordText);
  EXPECT_EQ(kit->MessageBoxes()[0].caption, "提示");
  EXPECT_EQ(kit->MessageBoxes()[0].type, MB_OKCANCEL);
  EXPECT_EQ(RegistryBytes("LoginName"), std::nullopt) << "not signed in";
}

TEST_F(LoginTest, EnterDuringASignInStartsNoSecondAndAClosedDialogIsLeftAlone) {
  ScopedNetwkServer scoped(Platform());
  // With hold set, the call is recorded but does not return until Release(), which keeps the
  // sign-in under way for as long as the test needs.
  Platform().Script(0, "", "XXGLY", /*hold=*/true);
  TestLogin dialog;
  const int result = Run(dialog, [&](WindowImplBase &window) {
    Fill(window, "13800138000", "Mobile#2024");
    kit->Click(Find(window, "ButtonLogin"));
    ASSERT_TRUE(apptest::PumpUntil(*kit, [&] { return Platform().Calls().size() == 1; }));
    EXPECT_EQ(Message(window).first, "正在登录");
    EXPECT_FALSE(Find(window, "ButtonLogin")->IsEnabled());
    // Enter does not pass through the disabled button, so it is tried from both fields to show
    // that it is held back as well.
    PressEnterIn(window, "EditPass");
    PressEnterIn(window, "EditUser");
    kit->PumpUntilIdle();
    EXPECT_EQ(Platform().Calls().size(), 1u) << "one sign-in at a time";
    kit->Click(Find(window, "TitleShut"));
  });
  EXPECT_EQ(result, 0);
  kit->PumpUntilIdle();
  // Released only after the dialog is gone, so the completion finds nobody waiting for it.
  Platform().Release();
  ASSERT_TRUE(apptest::PumpUntil(*kit, [&] { return Platform().Returned() == 1; }));
  // Returned() counts the platform call, not its completion reaching the window thread. That
  // nothing happens has no event to wait for, so a fixed pause lets a late completion arrive
  // before the queue is pumped.
  std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the completion is dropped
  kit->PumpUntilIdle();
  EXPECT_EQ(g_strUserName, "") << "a sign-in whose dialog is gone changes nothing";
  EXPECT_EQ(RegistryBytes("LoginName"), std::nullopt);
}

TEST_F(LoginTest, PrefilledValuesSignInAtOnceOnlyWhenBothAreGiven) {
  ScopedNetwkServer scoped(Platform());
  TestLogin automatic(1, "13800138000", "Mobile#2024");
  EXPECT_EQ(Run(automatic,
                [&](WindowImplBase &) {
                  // The sign-in was started by Run's first pump. The second pump here delivers its
                  // completion, which closes the dialog.
                  ASSERT_TRUE(apptest::PumpUntil(*kit, [&] { return Platform().Returned() == 1; }));
                  kit->PumpUntilIdle();
                }),
            IDYES);
  ASSERT_EQ(Platform().Calls().size(), 1u);
  EXPECT_EQ(Platform().Calls()[0].account, "13800138000");

  TestLogin halfGiven(1, "13800138000", "");
  Run(halfGiven, [&](WindowImplBase &window) {
    EXPECT_EQ(std::string(Edit(window, "EditUser")->GetText()), "13800138000")
        << "the remembered account, not the prefill";
    window.Close(0);
  });
  // Still the one call of the first dialog: without a password the automatic sign-in does not
  // start.
  EXPECT_EQ(Platform().Calls().size(), 1u);
}

TEST_F(LoginTest, TheAgreementsOpenWithTheirTitles) {
  std::string text;
  // An unknown id counts as success with an empty text, so a caller has to look at the text to
  // know whether there is any.
  EXPECT_TRUE(DialogLogin::LoadAgreementText(4711, text));
  EXPECT_EQ(text, "") << "no such resource";
  TestLogin dialog;
  Run(dialog, [&](WindowImplBase &window) {
    kit->Click(Find(window, "BtnUserAgree"));
    kit->Click(Find(window, "BtnPrivacyAgree"));
    window.Close(0);
  });
  EXPECT_EQ(modalClasses, (std::vector<std::string>{"AgreementWindow", "AgreementWindow"}));
}

TEST_F(LoginTest, SignsInOnDevserverAndShowsItsRefusalInRed) {
  devserver::DevServer server;
  server.Start(TestFixture());
  NetwkServer client;
  client.UseSettings(SettingsFor(server));
  ScopedNetwkServer scoped(client);
  TestLogin dialog;
  const int result = Run(dialog, [&](WindowImplBase &window) {
    Fill(window, "13800138000", "Wrong#2024");
    kit->Click(Find(window, "ButtonLogin"));
    // Relies on the click itself putting up the progress text. If the label were still empty here,
    // the wait would end at once and the check for a non-empty message would fail.
    ASSERT_TRUE(apptest::PumpUntil(*kit, [&] { return Message(window).first != "正在登录"; }));
    EXPECT_EQ(Message(window).second, kLoginMessageRed);
    EXPECT_FALSE(Message(window).first.empty());
    Fill(window, "13800138000", "Mobile#2024");
    kit->Click(Find(window, "ButtonLogin"));
    // The handle is copied first because the wait lasts until the window is destroyed, when the
    // window object can no longer be asked for it.
    HWND hwnd = window.GetHWND();
    ASSERT_TRUE(apptest::PumpUntil(*kit, [&] { return !IsWindow(hwnd); }));
  });
  EXPECT_EQ(result, IDYES);
  EXPECT_EQ(g_strUserName, "李老师");
  // One refused and one accepted attempt from the same dialog.
  EXPECT_EQ(server.RequestsTo("/passport/api/auth/login").size(), 2u);
  // The sign-in's refresh thread is stopped while client and server still exist, and the transport
  // options, which are process-wide, go back to their defaults for the next test.
  client.StopRefreshThread();
  net::SetTransportOptions({});
}

TEST(RememberedPassword, AKeyOthersCouldReadIsReplacedAndItsPasswordsAreLost) {
  apptest::TempHome home;
  // In an empty home the first sealing also creates the key file, whose permissions are changed
  // below.
  const auto sealed = SealRememberedPassword("Mobile#2024");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(OpenRememberedPassword(*sealed), std::optional<std::string>("Mobile#2024"));
  // Adds group read to the owner's read and write, 0600 to 0640, which is enough for the key to be
  // refused.
  std::filesystem::permissions(RememberedPasswordKeyFile(), std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(OpenRememberedPassword(*sealed)) << "an exposed key is not used";
  const auto resealed = SealRememberedPassword("Mobile#2024");
  ASSERT_TRUE(resealed);
  EXPECT_EQ(std::filesystem::status(RememberedPasswordKeyFile()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The file's permissions are right again by now, so this failure shows that the key itself was
  // replaced and not merely closed to others.
  EXPECT_FALSE(OpenRememberedPassword(*sealed)) << "sealed under the old key";
  EXPECT_EQ(OpenRememberedPassword(*resealed), std::optional<std::string>("Mobile#2024"));
}
