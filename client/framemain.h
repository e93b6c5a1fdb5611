// The client's one top-level window: it reads the command line, keeps the program to one
// instance, signs the user in (by token after a URL launch, else through the sign-in
// dialog) and then hosts the pages: a navigation row selects the page, exactly one page
// lives in "LayoutMain", and window messages and certain keys reach the current page first.
#pragma once

#include "dialogbase.h"

#include <map>
#include <string>
#include <vector>

namespace DuiLib {
class CContainerUI;
class CTabLayoutUI;
} // namespace DuiLib

class SingleInstance;

class FrameMain : public DialogBase {
public:
  // `args` is the program's command line (argv[0] first); `pInstance` the per-user instance
  // lock, null when the window need not keep the program to one instance (tests).
  FrameMain(std::vector<std::string> args, SingleInstance *pInstance);
  ~FrameMain() override;

  // Creates the window hidden; its initialisation runs inside. Null when it could not be made.
  HWND CreateMain();

  void OnWindowInit(DuiLib::TNotifyUI &msg);
  bool OnNavSelect(void *param);

  ContentBase *CurrentPage() const { return m_pCurPage; }
  int PendingTasks() const { return m_task.PendingCount(); }
  const std::map<std::string, std::string> &LaunchParameters() const { return m_mapLaunch; }
  const std::string &LoginQuery() const { return m_strLoginQuery; }

  DUI_DECLARE_MESSAGE_MAP()

protected:
  LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                            LRESULT &lResult) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

  // The page of the id built into the page host, or null: the page factory.
  virtual ContentBase *CreatePage(int nPageId, DuiLib::CContainerUI *pParent,
                                  const std::string &handedOver);

  LRESULT OnStartLogin(WPARAM wParam, LPARAM lParam);
  LRESULT OnSwitchPage(LPARAM lParam);
  LRESULT OnSetBusy(WPARAM wParam);
  LRESULT OnOpenLocalPage(WPARAM wParam);
  LRESULT OnRestoreInstance();
  // The program ends (EndProgram): every page shuts down without asking, keeping what is
  // unsaved, then the window goes and the message loop ends with the exit code.
  LRESULT OnEndProgram(WPARAM exitCode);
  // Another instance asked this one to come forward: out of the minimised state, onto the
  // work area, raised.
  void BringForward();

private:
  DuiLib::CControlUI *NavItem(int nIndex) const;
  // Deactivates (or, when the program is ending, shuts down) every page and removes them.
  void RemovePages(bool bEnding = false);

  DuiLib::CContainerUI *m_pNavItems = nullptr;
  DuiLib::CTabLayoutUI *m_pTabMain = nullptr;
  ContentBase *m_pCurPage = nullptr;
  std::string m_strLoginQuery;
  std::vector<std::string> m_vecArgs;
  std::map<std::string, std::string> m_mapLaunch;
  SingleInstance *m_pInstance;
  // The text a local-upload request hands to the page it opens.
  std::string m_strHandOver;
};
