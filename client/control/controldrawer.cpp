#include <control/controldrawer.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/message_queue.h>

#include <algorithm>
#include <new>

namespace {

using namespace DuiLib;

constexpr int kMinBoxWidth = 160;      // room for the box's two buttons side by side
constexpr int kButtonStripHeight = 35; // the buttons' row under the content
constexpr DWORD kAreaFill = 0x0FFF0000;
constexpr DWORD kAreaBorder = 0xFFFF0000;
constexpr DWORD kBoxBorder = 0xFF0000FF;

} // namespace

ControlDrawer::ControlDrawer(ControlHelper *owner) : m_pOwner(owner) {
  SetFloat(true);
  SetBorderColor(kBoxBorder);
  SetMouseEnabled(false); // the page under the box takes what the content does not
}

ControlDrawer::~ControlDrawer() = default;

CContainerUI *ControlDrawer::CreateContent() {
  auto *content = new (std::nothrow) CContainerUI;
  if (!content)
    return nullptr;
  content->SetFloat(true);
  content->SetBkColor(kAreaFill);
  content->SetBkColor2(kAreaFill);
  content->SetBorderSize(2);
  content->SetBorderColor(kAreaBorder);
  Add(content);
  return content;
}

int ControlDrawer::SetKind(UINT_PTR tag) {
  SetBorderColor(kAreaBorder);
  m_pContent = CreateContent();
  if (!m_pContent)
    return -1;
  m_pContent->SetTag(tag);
  m_pContent->OnEvent += DuiLib::MakeDelegate(this, &ControlDrawer::OnClick);
  m_nKind = AREA_REGION;
  return 0;
}

bool ControlDrawer::OnClick(void *param) {
  const auto *event = static_cast<TEventUI *>(param);
  if (event->Type == UIEVENT_BUTTONDOWN && m_pManager && m_pContent)
    ::PostMessage(m_pManager->GetPaintWindow(), WM_BOX_CLICKED, 0,
                  static_cast<LPARAM>(m_pContent->GetTag()));
  return true;
}

int ControlDrawer::Place(const RECT *rect) {
  if (rect)
    m_rcArea = *rect;
  RECT view{};
  if (m_pOwner)
    m_pOwner->MapRect(view, m_rcArea);
  const int w = view.right - view.left;
  const int h = view.bottom - view.top;
  if (m_pContent) {
    m_pContent->SetFixedXY(SIZE{0, 0});
    m_pContent->SetFixedWidth(w);
    m_pContent->SetFixedHeight(h);
  }
  const int boxWidth = std::max(w, kMinBoxWidth);
  const int boxHeight = h + kButtonStripHeight;
  // A float position below 0 counts the box's left (top) edge from the page's right (bottom)
  // edge: an area partly left of or above the visible part keeps its content over it.
  SIZE xy{view.left, view.top};
  if (m_pParent) {
    const RECT &page = m_pParent->GetPos();
    if (xy.cx < 0)
      xy.cx = page.left + view.left - page.right;
    if (xy.cy < 0)
      xy.cy = page.top + view.top - page.bottom;
  }
  SetFixedXY(xy);
  SetFixedWidth(boxWidth);
  SetFixedHeight(boxHeight);
  NeedParentUpdate();
  NeedUpdate();
  return 0;
}
