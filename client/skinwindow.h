// What the client's small modal windows share: a skin from the program's resources named by
// its id, Escape that does not close, a modal run over a parent, and self-deletion once the
// window is gone (the opener keeps no pointer).
#pragma once

#include <ui/window_impl.h>

#include <memory>

class SkinWindow : public DuiLib::WindowImplBase {
public:
  explicit SkinWindow(int nSkinId) : m_nSkinId(nSkinId) {}
  ~SkinWindow() override { *m_alive = false; }

protected:
  // Creates the window and runs it modally; the object is deleted when this returns. The
  // modal result, or -1 (and the object deleted) when the window could not be created.
  int RunModal(HWND hWndParent, DuiLib::LPCTSTR pstrTitle, DWORD dwStyle, DWORD dwExStyle);
  // Centred on the full-screen client area, then 60 pixels below that centre.
  void PlaceBelowScreenCentre();

  DuiLib::CDuiString GetSkinFolder() override { return DuiLib::CDuiString(); }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::UILIB_RESOURCETYPE GetResourceType() const override { return DuiLib::UILIB_RESOURCE; }
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  void OnFinalMessage(HWND hWnd) override;

  int m_nSkinId;

private:
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
