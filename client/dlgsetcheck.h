// The memory and disk check dialog: the two figures against their recommended values, with
// a green or orange state each; its button "确定" closes it.
#pragma once

#include "skinwindow.h"

class DlgSetCheck : public SkinWindow {
public:
  // Creates and runs the dialog; its modal result.
  static int Run(HWND hWndParent, int nSkinId, int nMemoryMb, double fDiskGb, int bSilent);

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

protected:
  DlgSetCheck(int nSkinId, int nMemoryMb, double fDiskGb, int bSilent);
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("SetCheckDialog"); }

private:
  int m_nMemoryMb;
  double m_fDiskGb;
  int m_bSilent;
};
