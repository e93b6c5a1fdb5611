/*
 * Shows the measured memory and disk space, each marked green or orange against its threshold. Run
 * passes the figures in, InitWindow turns them into texts, pictures and visible rows once the skin
 * exists, and the button ends the modal run with 1.
 */
#include "dlgsetcheck.h"

#include "systemcheck.h"

using namespace DuiLib;

namespace {

// The dest numbers are left, top, right and bottom: a 20 by 20 picture, 10 down from the control's
// top.
const char kGreenTip[] = "file='image\\ic_tips_green.png' dest='0,10,20,30'";
const char kOrangeTip[] = "file='image\\ic_tips_orange.png' dest='0,10,20,30'";

} // namespace

DlgSetCheck::DlgSetCheck(int nSkinId, int nMemoryMb, double fDiskGb, int bSilent)
    : SkinWindow(nSkinId), m_nMemoryMb(nMemoryMb), m_fDiskGb(fDiskGb), m_bSilent(bSilent) {}

int DlgSetCheck::Run(HWND hWndParent, int nSkinId, int nMemoryMb, double fDiskGb, int bSilent) {
  auto *dialog = new DlgSetCheck(nSkinId, nMemoryMb, fDiskGb, bSilent);
  return dialog->RunModal(hWndParent, _T("SetCheckDialog"), WS_POPUP, WS_EX_TOOLWINDOW);
}

void DlgSetCheck::InitWindow() {
  CenterWindow();
  auto find = [this](const char *name) { return m_PaintManager.FindControl(name); };
  auto show = [&](const char *name, bool visible) {
    if (CControlUI *control = find(name))
      control->SetVisible(visible);
  };
  auto image = [&](const char *name, const char *picture) {
    if (CControlUI *control = find(name))
      control->SetBkImage(picture);
  };
  CDuiString text;
  if (CControlUI *memory = find("LabelMem")) {
    text.Format("%dMB", m_nMemoryMb);
    memory->SetText(text.c_str());
  }
  if (CControlUI *disk = find("LabelDisk")) {
    // Rounded for display only; the test below uses the exact figure, so 9.96 reads 10.0GB yet
    // still counts as less than 10.
    text.Format("%.1fGB", m_fDiskGb);
    disk->SetText(text.c_str());
  }
  if (m_bSilent) {
    show("Label1", true);
    show("Label2", true);
  } else {
    // Asked for by the user: no warning row, and the window shrinks by its height.
    ResizeClient(550, 325);
    show("Horion1", false);
    show("Label1", false);
    show("Label2", false);
  }
  // For whole megabytes this is the same as being below the threshold; a figure equal to it is
  // green, as for the disk.
  const bool memoryLow = m_nMemoryMb <= kSystemCheckMemoryMb - 1;
  show("LabelMemMsg", memoryLow);
  image("LabelMemImg", memoryLow ? kOrangeTip : kGreenTip);
  const bool diskLow = m_fDiskGb < kSystemCheckDiskGb;
  show("LabelDiskMsg", diskLow);
  image("LabelDiskImg", diskLow ? kOrangeTip : kGreenTip);
}

void DlgSetCheck::Notify(TNotifyUI &msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "OkBtn")
    Close(1);
}
