// screens OUT_DIR: renders every window of the client offscreen into OUT_DIR, one PNG per
// window named by its skin id (623.png...), so each can be looked at without a display.
// A new window is one row of kScreens: open it as the program does; a modal window is
// captured as its loop starts and then closed.
#include "dialoglogin.h"
#include "dlgchangepassword.h"
#include "dlgsetcheck.h"
#include "frameagreement.h"
#include "framemain.h"
#include "framemessagebox.h"
#include "globals.h"

#include <ui/testing/ui_test_kit.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <QImage>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace DuiLib;

// An owner window of a given size, as the sign-in dialog or the main window would be.
class OwnerWindow : public WindowImplBase {
public:
  OwnerWindow(int width, int height) : m_width(width), m_height(height) {}

protected:
  LPCTSTR GetWindowClassName() const override { return _T("ScreensOwner"); }
  CDuiString GetSkinFile() override {
    CDuiString skin;
    skin.Format("<Window size=\"%d,%d\"><VerticalLayout bkcolor=\"#FFE9EEF3\"/></Window>", m_width,
                m_height);
    return skin;
  }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_FILE; }

private:
  int m_width;
  int m_height;
};

class ScreenShooter {
public:
  ScreenShooter(uitest::UiTestKit &kit, std::filesystem::path folder)
      : m_kit(kit), m_folder(std::move(folder)) {}

  // A shown owner window of that size for windows that need one.
  HWND Owner(int width = 920, int height = 600) {
    m_owner = std::make_unique<OwnerWindow>(width, height);
    m_owner->Create(nullptr, "owner", UI_WNDSTYLE_FRAME, 0);
    m_kit.PumpUntilIdle();
    return m_owner->GetHWND();
  }
  // Saves the window's picture as NAME.png.
  bool Save(CWindowWnd &window, const std::string &name) {
    m_kit.PumpUntilIdle();
    QWidget *host = window.GetHostWidget();
    const std::filesystem::path file = m_folder / (name + ".png");
    bool saved = host && host->grab().toImage().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
    m_failures += saved ? 0 : 1;
    return saved;
  }
  // The next modal window is saved as NAME.png when its loop starts, then closed.
  void CaptureNextModal(const std::string &name) {
    m_kit.OnModal([this, name](CWindowWnd &window) {
      Save(window, name);
      window.Close(0);
    });
  }
  // The next modal windows go to the handler.
  void OnNextModal(std::function<void(CWindowWnd &)> handler) { m_kit.OnModal(std::move(handler)); }
  uitest::UiTestKit &Kit() { return m_kit; }
  int Failures() const { return m_failures; }

private:
  uitest::UiTestKit &m_kit;
  std::filesystem::path m_folder;
  std::unique_ptr<OwnerWindow> m_owner;
  int m_failures = 0;
};

// The sign-in dialog without its checks, whose windows would cover it (a small disk, no
// update service).
class ScreenLogin : public DialogLogin {
public:
  ScreenLogin() : DialogLogin(0, "", "", nullptr) {}
  int CheckSystem(int) override { return 0; }
  int CheckVersion(int) override { return 0; }
};

struct Screen {
  const char *name;
  std::function<void(ScreenShooter &)> show;
};

const Screen kScreens[] = {
    {"5006",
     [](ScreenShooter &shot) {
       shot.CaptureNextModal("5006");
       DlgSetCheck::Run(shot.Owner(), 5006, 1023, 9.9, 1);
     }},
    {"623",
     [](ScreenShooter &shot) {
       shot.CaptureNextModal("623");
       DlgChangePassword::Run(shot.Owner());
     }},
    {"618",
     [](ScreenShooter &shot) {
       shot.CaptureNextModal("618");
       FrameAgreement::Run(shot.Owner(920, 600), "用户协议",
                           "用户协议\n\n一、总则\n本协议是您与平台之间关于使用扫描客户端的约定。"
                           "请您在使用前仔细阅读本协议的全部内容。\n\n二、账号\n您应妥善保管"
                           "账号和密码，因保管不善造成的损失由您自行承担。");
     }},
    {"624",
     [](ScreenShooter &shot) {
       shot.CaptureNextModal("624");
       ShowMessageBox(shot.Owner(), "第2页定位点少于3个，识别可能不准确，是否继续保存模板？", 2);
     }},
    {"1002",
     [](ScreenShooter &shot) {
       // As a user sees it after pressing "登录" with the password still missing.
       shot.OnNextModal([&shot](CWindowWnd &window) {
         auto &dialog = dynamic_cast<WindowImplBase &>(window);
         shot.Kit().PumpUntilIdle();
         if (auto *user = shot.Kit().Find<CEditUI>(dialog, "EditUser"))
           shot.Kit().Type(user, "13800138000");
         shot.Kit().Click(shot.Kit().Find(dialog, "ButtonLogin"));
         shot.Save(window, "1002");
         window.Close(0);
       });
       ScreenLogin dialog;
       dialog.DoModal(shot.Owner());
     }},
    // Last: closing the main window ends the message loop.
    {"605",
     [](ScreenShooter &shot) {
       g_strUserName = "张老师";
       g_strUserRoles = "XXGLY";
       shot.OnNextModal([](CWindowWnd &window) { window.Close(IDYES); }); // signed in
       FrameMain frame({"varnel"}, nullptr);
       frame.CreateMain();
       shot.Kit().PumpUntilIdle();
       // Restored to its own size: the offscreen screen is smaller than a real one.
       shot.Kit().Click(shot.Kit().Find(frame, "TitleRest"));
       shot.Save(frame, "605");
       ::PostMessage(frame.GetHWND(), WM_CLOSE, 0, 0);
       shot.Kit().PumpUntilIdle();
     }},
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screens OUT_DIR\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "screens: cannot make %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  uitest::EnsureApplication();
  uitest::UiTestKit kit;
  ScreenShooter shot(kit, folder);
  for (const Screen &screen : kScreens) {
    screen.show(shot);
    kit.PumpUntilIdle();
  }
  return shot.Failures() == 0 ? 0 : 1;
}
