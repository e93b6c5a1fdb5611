// The base of the client's dialog-resource windows (the main window and the sign-in
// dialog): a dialog whose whole area the toolkit draws from a skin, with the window's task
// helper, the skin's own title bar (minimise, pseudo-maximise onto the work area, restore,
// close, welcome text), Escape that never closes it, and the system check.
#pragma once

#include "windowtask.h"

#include <ui/window_impl.h>

#include <string>

class ContentBase;

class DialogBase : public DuiLib::WindowImplBase {
public:
  DialogBase(int nDialogId, int nSkinId);
  ~DialogBase() override;

  // WM_INITDIALOG: the skin is built by then; centres the window, keeps that rectangle as
  // the restore target, fills the work area when g_bMaximized is set, attaches the task
  // helper. 0.
  virtual LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled);
  // Creates the dialog over the parent and runs it modally: the value given to Close, 0 when
  // it was destroyed without one, -1 when it could not be created.
  int DoModal(HWND hWndParent);

  virtual void InitTitleBar(DuiLib::LPCTSTR pstrExtraButton = nullptr);
  // The title buttons' notifications (a TNotifyUI); always handled.
  virtual bool OnTitleClick(void *param);
  // Negative keeps the window open when "TitleShut" is clicked.
  virtual int CanClose();
  // Measures the available memory and the free disk of the data folder and shows the check
  // dialog when asked (silent 0) or when a figure is below its threshold; the result of
  // reading LocalDirt.
  virtual int CheckSystem(int bSilent);
  // Asks the update service for a newer client and offers it: verbose 0 (sign-in) says
  // nothing when up to date and ends the program when a forced update is refused; verbose 1
  // (settings page) says when up to date or when the check failed. 0, or negative when the
  // check failed; an accepted update ends the program.
  virtual int CheckVersion(int bVerbose);

  const RECT &GetRestoreRect() const { return m_rcRestore; }
  HWND GetCheckParent() const;

protected:
  // The dialog's own message map, asked before the toolkit: WM_INITDIALOG here; a class
  // with more messages answers them and hands the rest to this one.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                    LRESULT &lResult);

  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("#32770"); }
  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_RESOURCE; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override;
  LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

  WindowTask m_task;
  int m_nDialogId;
  std::string m_strMessage;
  int m_nSkinId;
  RECT m_rcRestore{};
  DuiLib::CDuiString m_strExtraTitleButton;
  ContentBase *m_pOwnerPage = nullptr;

private:
  void ShowTitleButtons();
  bool m_bCleanedUp = false;
};
