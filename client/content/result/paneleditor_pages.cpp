// The panel's page images: page choice, zoom (remembered per page across papers), rotation,
// the turned pages' images, and the folder of re-recognised page files.
#include <content/result/paneleditor.h>

#include <timestamp.h>

#include <cstdio>
#include <mutex>

using namespace DuiLib;

namespace {

// Drives the two page views from the page combo and the zoom and rotate buttons. View yields null
// for an index other than 0 or 1, which is how a missing selection is refused. Zoom is kept in
// m_nZoom in tenths of a percent, so 1000 is 100%, while callers get whole percents or -1. Turns
// add up in m_nAngle, which decides what GetRotatedImages hands out.
constexpr int kZoomStep = 100;

struct RecogRoot {
  std::mutex lock;
  std::string folder;
};

RecogRoot &TheRecogRoot() {
  static RecogRoot root;
  return root;
}

} // namespace

ControlPager *PanelEditor::View(int nPage) const {
  return nPage == 0 || nPage == 1 ? m_pPages[nPage] : nullptr;
}

void PanelEditor::ShowZoomLabel(int nZoom) {
  char text[16];
  // Integer division drops the last digit: 1050 gives "105%", and so does 1055.
  std::snprintf(text, sizeof(text), "%d%%", nZoom / 10);
  m_pLabelZoom->SetText(text);
}

int PanelEditor::ApplyRememberedZoom(int nPage) {
  ControlPager *view = View(nPage);
  const int remembered = m_nZoom[nPage];
  // Zoom(0, false) serves to read the view's present zoom. The remembered value is passed as its
  // offset from 1000, so 1200 passes 200. The caller must have checked that the view exists.
  if (remembered != 1000 && view->Zoom(0, false) != remembered)
    m_nZoom[nPage] = view->Zoom(remembered - 1000, false);
  return m_nZoom[nPage];
}

void PanelEditor::OnPageSelect(TNotifyUI &) {
  const int index = m_pComboPage->GetCurSel();
  if (!View(index))
    return;
  ShowZoomLabel(ApplyRememberedZoom(index));
  for (int i = 0; i < 2; ++i)
    if (m_pPages[i])
      m_pPages[i]->SetVisible(i == index);
  m_pPages[index]->ShowPage();
}

int PanelEditor::RestoreZoom(int nPage) {
  if (!View(nPage))
    return -1;
  return ApplyRememberedZoom(nPage) / 10;
}

int PanelEditor::StepZoom(int nPage, bool bOut) {
  ControlPager *view = View(nPage);
  if (!view)
    return -1;
  // The view's answer is stored, not the sum of the old zoom and the step.
  m_nZoom[nPage] = view->Zoom(bOut ? -kZoomStep : kZoomStep, false);
  if (nPage == m_pComboPage->GetCurSel())
    ShowZoomLabel(m_nZoom[nPage]);
  return m_nZoom[nPage] / 10;
}

void PanelEditor::OnZoom(TNotifyUI &msg) {
  const int index = m_pComboPage->GetCurSel();
  if (!View(index))
    return;
  const bool out = msg.pSender && msg.pSender->GetName() == "ButtonZoomOut";
  StepZoom(index, out);
}

int PanelEditor::SetZoom(int nPage, int nPercent) {
  ControlPager *view = View(nPage);
  if (!view)
    return -1;
  view->Zoom(nPercent * 10, true);
  return view->GetZoom() / 10;
}

void PanelEditor::RotateImage(int nPage, bool bLeft) {
  ControlPager *view = View(nPage);
  if (!view)
    return;
  // Declined (the page keeps its boxes) or failed: the page did not turn.
  if (view->Rotate(bLeft, true) != 0)
    return;
  // A left and a right turn cancel to 0, and GetRotatedImages then leaves the page out.
  m_nAngle[nPage] += bLeft ? -90 : 90;
}

void PanelEditor::OnRotate(TNotifyUI &msg) {
  const bool left = msg.pSender && msg.pSender->GetName() == "ButtonLeft";
  RotateImage(m_pComboPage->GetCurSel(), left);
}

void PanelEditor::OnScroll(TNotifyUI &) {
  if (ControlPager *view = View(m_pComboPage->GetCurSel()))
    view->RefreshAreas();
}

int PanelEditor::GetRotatedImages(HGLOBAL hImages[2]) {
  int made = 0;
  for (int i = 0; i < 2; ++i) {
    // Cleared before the checks, so a page that is skipped leaves a null handle.
    hImages[i] = nullptr;
    SharedBitmap image;
    if (m_nAngle[i] == 0 || !m_pPages[i] || m_pPages[i]->GetImage(image) < 0)
      continue;
    if (SaveImageToMemory(image, &hImages[i], nullptr, 0) >= 0)
      ++made;
  }
  return made;
}

void PanelEditor::SetRecogRoot(const std::string &folder) {
  RecogRoot &root = TheRecogRoot();
  std::lock_guard guard(root.lock);
  // The time is stamped here, once, so later readers share one folder until the next call.
  root.folder = folder + "/" + NowTimestampText(2);
}

std::string PanelEditor::GetRecogRoot() {
  RecogRoot &root = TheRecogRoot();
  std::lock_guard guard(root.lock);
  return root.folder;
}
