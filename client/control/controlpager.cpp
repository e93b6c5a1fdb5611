#include <control/controlpager.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/window.h>

#include <cstring>

namespace {

// The template check dialog floats its page images.
constexpr char kCheckTemplateClass[] = "CheckTemplateWindow";

bool IsCheckTemplateWindow(HWND window) {
  char name[64] = {};
  GetClassName(window, name, static_cast<int>(sizeof(name)));
  return std::strncmp(name, kCheckTemplateClass, sizeof(kCheckTemplateClass) - 1) == 0;
}

} // namespace

ControlPager::ControlPager() = default;

ControlPager::~ControlPager() { m_lstAreas.clear(); }

bool ControlPager::MapRect(RECT &rect, const RECT &imageRect) {
  rect = imageRect;
  if (m_pImage)
    m_pImage->MapRect(rect, imageRect.left, imageRect.top, imageRect.right, imageRect.bottom);
  return m_nRotateDir != -1;
}

int ControlPager::MapPoint(int &x, int &y) {
  if (m_pImage)
    m_pImage->ViewToImage(x, y);
  return 0;
}

int ControlPager::SetImage(const SharedBitmap &image, bool analysis, const std::string &imageName) {
  (void)analysis; // the template editor sets up its analysis image here
  if (!m_pImage) {
    m_pImage = new ControlImage(imageName);
    Add(m_pImage);
    m_pImage->SetMouseEnabled(false);
    if (m_pManager && IsCheckTemplateWindow(m_pManager->GetPaintWindow()))
      m_pImage->SetFloat(true);
  }
  m_pImage->SetImage(image, false);
  m_nRotateDir = -1;
  SetVisible(false);
  return 0;
}

int ControlPager::GetImage(SharedBitmap &image) {
  if (!m_pImage)
    return -1;
  return m_pImage->GetImage(image);
}

int ControlPager::ShowPage() {
  SetVisible(true);
  if (m_pImage) {
    m_pImage->SetVisible(true);
    m_pImage->Render(false);
  }
  if (m_pManager)
    m_hWndPaint = m_pManager->GetPaintWindow();
  return 0;
}

int ControlPager::HidePage(bool dropImage) {
  if (m_pImage) {
    m_pImage->SetVisible(false);
    if (dropImage)
      m_pImage->ClearImage();
  }
  SetVisible(false);
  return 0;
}

int ControlPager::Zoom(int step, bool fit) {
  if (!m_pImage)
    return 100;
  const int zoom = m_pImage->Zoom(step, fit);
  m_nRotateDir = -1;
  RefreshAreas();
  return zoom;
}

int ControlPager::GetZoom() { return m_pImage ? m_pImage->GetZoom() : 100; }

int ControlPager::RefreshAreas() {
  for (ControlDrawer *box : m_lstAreas)
    box->Place();
  NeedUpdate();
  return 0;
}

int ControlPager::Rotate(bool toLeft, bool ask) {
  if (!m_lstAreas.empty() && ask) {
    if (::MessageBox(m_hWndPaint, "旋转后将清除所有标记", "提示",
                     MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
      return 1;
    ClearAreas();
  }
  if (!m_pImage)
    return 0;
  const int turned = m_pImage->Rotate(toLeft);
  if (turned < 0)
    return turned;
  m_nRotation = (m_nRotation + (toLeft ? -90 : 90) + 360) % 360;
  m_nRotateDir = toLeft ? 1 : 0;
  RefreshAreas();
  m_nRotateDir = -1;
  return 0;
}

int ControlPager::AddArea(int kind, const RECT &rect) {
  auto *box = new ControlDrawer(this);
  Add(box);
  if (box->SetKind(static_cast<UINT_PTR>(kind)) != 0) {
    Remove(box);
    return -1;
  }
  m_lstAreas.push_back(box);
  box->Place(&rect);
  return 0;
}

void ControlPager::ClearAreas() {
  for (ControlDrawer *box : m_lstAreas)
    Remove(box);
  m_lstAreas.clear();
}
