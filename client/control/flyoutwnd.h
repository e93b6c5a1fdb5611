// The small menu a box's column or bubble opens on a right click: "copy" and "delete" for
// that column or option. It shows at the pointer without taking the activation, tells the
// box the choice as a notification from the column or option, closes when it loses the
// input, and deletes itself once its window is gone.
#pragma once

#include <ui/window_impl.h>

#include <string>

class CFlyoutWnd : public DuiLib::WindowImplBase {
public:
  CFlyoutWnd(DuiLib::CControlUI *sender, int skinId, std::string className);

  // Creates the window owned by `owner` and shows it at a point in the owner's client
  // coordinates: its window, or null (and the object deleted) when it cannot be made.
  HWND Show(HWND owner, POINT pt);

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return m_className.c_str(); }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_RESOURCE; }
  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;
  void OnFinalMessage(HWND hWnd) override;

private:
  // Whether the sender is still a control of its window (the box may have gone meanwhile).
  bool SenderAlive() const;

  DuiLib::CControlUI *m_pSender;
  DuiLib::CPaintManagerUI *m_pSenderManager;
  int m_nSkinId;
  std::string m_className;
  bool m_bClosing = false;
};
