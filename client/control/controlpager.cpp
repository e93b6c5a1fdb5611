#include <control/controlpager.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>
#include <ui/ui_slices.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/window.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

using namespace DuiLib;

// The template check dialog floats its page images.
constexpr char kCheckTemplateClass[] = "CheckTemplateWindow";

bool IsCheckTemplateWindow(HWND window) {
  char name[64] = {};
  GetClassName(window, name, static_cast<int>(sizeof(name)));
  return std::strncmp(name, kCheckTemplateClass, sizeof(kCheckTemplateClass) - 1) == 0;
}

} // namespace

ControlPager::ControlPager() : m_fennix(MakeFennix()) {
  // A side dropped or left loses its thousands of boxes a slice at a time.
  SetItemsFirstCleanUp(true);
}

ControlPager::~ControlPager() {
  m_lstAreas.clear();
  m_fennix.reset();
}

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

int ControlPager::RemoveArea(ControlDrawer *box) {
  m_bModified = true;
  const auto found = std::find(m_lstAreas.begin(), m_lstAreas.end(), box);
  if (found == m_lstAreas.end())
    return -1168;
  const int kind = box->GetKind();
  DestroyArea(box);
  if (kind == AREA_PAGEID && m_hWndPaint) {
    std::string none;
    ::SendMessage(m_hWndPaint, WM_BOX_OCR_RESULT, reinterpret_cast<WPARAM>(&none),
                  static_cast<LPARAM>(m_nPageKey));
  }
  return 0;
}

int ControlPager::ProbeArea(const RECT &) { return -1; }

int ControlPager::GetNextQuestionNumber() {
  int next = 1;
  for (ControlDrawer *box : m_lstAreas)
    if (box->GetKind() == AREA_CHOICE && !box->IsEmpty())
      next = std::max(next, box->GetMaxQuestionNumber());
  return next;
}

int ControlPager::GetAreaType() { return m_nAreaType; }

int ControlPager::SetImage(const SharedBitmap &image, bool analysis, const std::string &imageName) {
  MakeImageControl(analysis, imageName);
  // The library's grey image replaces the page image: the page shows what is analysed.
  SharedBitmap shown = image;
  if (analysis) {
    if (const int setUp = InitiateFromImage(*m_fennix, shown); setUp < 0)
      return setUp;
  }
  PutImage(shown);
  return 0;
}

int ControlPager::SetAnalysedImage(const SharedBitmap &analysed, std::unique_ptr<FennixApi> fennix,
                                   const std::string &imageName) {
  m_fennix = std::move(fennix);
  MakeImageControl(true, imageName);
  PutImage(analysed);
  return 0;
}

void ControlPager::MakeImageControl(bool analysis, const std::string &imageName) {
  if (m_pImage)
    return;
  m_pImage = new ControlImage(imageName);
  Add(m_pImage);
  m_pImage->SetMouseEnabled(false);
  if (m_pManager && IsCheckTemplateWindow(m_pManager->GetPaintWindow()))
    m_pImage->SetFloat(true);
  if (analysis && !m_bDrawHandlerHooked) {
    OnEvent += MakeDelegate(this, &ControlPager::OnAreaDrawn);
    m_bDrawHandlerHooked = true;
  }
}

void ControlPager::PutImage(const SharedBitmap &shown) {
  m_pImage->SetImage(shown, false);
  m_nRotateDir = -1;
  SetVisible(false);
}

int ControlPager::GetImage(SharedBitmap &image) {
  if (!m_pImage)
    return -1;
  return m_pImage->GetImage(image);
}

int ControlPager::ShowPage() {
  if (!m_bVisible) {
    // A side of a thousand questions holds some ten thousand controls, and showing them in
    // one go held the window for a third of a second: the page shows with its image now,
    // its boxes after it. Hidden while the page is, they hide without work.
    for (ControlDrawer *box : m_lstAreas)
      box->SetVisible(false);
    SetVisible(true);
    ShowBoxes(++m_nShowRun);
  }
  if (m_pImage) {
    m_pImage->SetVisible(true);
    m_pImage->Render(false);
  }
  if (m_pManager)
    m_hWndPaint = m_pManager->GetPaintWindow();
  return 0;
}

void ControlPager::ShowBoxes(unsigned run) {
  // A page of a few boxes shows them at once, however slow the machine.
  constexpr int kBoxesAtOnce = 16;
  DuiLib::SliceBudget budget(DuiLib::kSliceBudget);
  int shown = 0;
  for (ControlDrawer *box : m_lstAreas) {
    if (box->IsVisible())
      continue;
    if (shown >= kBoxesAtOnce && budget.Spent()) {
      DuiLib::PostSlice([alive = std::weak_ptr<ControlPager *>(m_self), run] {
        if (const auto self = alive.lock(); self && (*self)->m_nShowRun == run)
          (*self)->ShowBoxes(run);
      });
      return;
    }
    box->SetVisible(true);
    ++shown;
  }
}

int ControlPager::HidePage(bool dropImage) {
  ++m_nShowRun;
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
  // The analysis works on the turned image from now on (a failure leaves the old one).
  SharedBitmap turnedImage;
  if (m_pImage->GetImage(turnedImage) >= 0 && turnedImage)
    InitiateFromImage(*m_fennix, turnedImage);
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
  m_bModified = true;
}

void ControlPager::DestroyArea(ControlDrawer *box) {
  m_lstAreas.remove(box);
  Remove(box);
}

void ControlPager::RemoveAnchorAreas() {
  std::vector<ControlDrawer *> anchors;
  for (ControlDrawer *box : m_lstAreas)
    if (box->GetKind() == AREA_ANCHORS)
      anchors.push_back(box);
  for (ControlDrawer *box : anchors)
    DestroyArea(box);
}

int ControlPager::RemoveArea(int kind) {
  for (ControlDrawer *box : m_lstAreas)
    if (box->GetKind() == kind) {
      DestroyArea(box);
      m_bModified = true;
      return 0;
    }
  return -1168;
}

int ControlPager::CountAreas(int kind) const {
  return static_cast<int>(
      std::count_if(m_lstAreas.begin(), m_lstAreas.end(), [kind](ControlDrawer *box) {
        return box->GetKind() == kind && !box->IsEmpty();
      }));
}

int ControlPager::MoveAreas(int dx, int dy) {
  for (ControlDrawer *box : m_lstAreas)
    box->MoveBy(dx, dy);
  return 0;
}

int ControlPager::FindAreaAt(int x, int y, ControlDrawer **box) {
  for (ControlDrawer *each : m_lstAreas)
    if (each->HitTest(POINT{x, y}) == 1) {
      if (box)
        *box = each;
      return 1;
    }
  return -1168;
}

ControlDrawer *ControlPager::CreateArea(int kind, const RECT &rect) {
  auto *box = new (std::nothrow) ControlDrawer(this);
  if (!box)
    return nullptr;
  Add(box);
  const bool anchorLike = kind == AREA_ANCHORS || kind == AREA_COURSE;
  if (box->Init(kind, anchorLike ? m_nAnchorMode : 0) != 0) {
    Remove(box);
    return nullptr;
  }
  m_lstAreas.push_back(box);
  box->Place(&rect);
  return box;
}

ControlDrawer *ControlPager::FindOrCreateArea(int kind, const RECT &rect) {
  ControlDrawer *box = nullptr;
  if (FindArea(rect.left, rect.top, rect.right, rect.bottom, &box) == 1)
    return box;
  return CreateArea(kind, rect);
}

int ControlPager::SetCurrentKind(int kind) {
  const int previous = m_nCurrentKind;
  if (kind >= 0)
    m_nCurrentKind = kind;
  return previous;
}

// Each setter gives the previous value and stores the new one unless it is negative.
int ControlPager::SetChoiceLayout(int layout) {
  const int previous = m_nChoiceLayout;
  if (layout >= 0)
    m_nChoiceLayout = layout;
  return previous;
}

int ControlPager::SetAreaType(int type) {
  const int previous = m_nAreaType;
  if (type >= 0)
    m_nAreaType = type;
  return previous;
}

int ControlPager::SetPageIdType(int type) {
  const int previous = m_nPageIdType;
  if (type >= 0)
    m_nPageIdType = type;
  return previous;
}

int ControlPager::SetAnchorMode(int mode) {
  const int previous = m_nAnchorMode;
  if (mode >= 0)
    m_nAnchorMode = mode;
  return previous;
}

int ControlPager::FindArea(int left, int top, int right, int bottom, ControlDrawer **box) {
  for (ControlDrawer *each : m_lstAreas) {
    const RECT rc = each->GetRect();
    if (rc.left == left && rc.top == top && rc.right == right && rc.bottom == bottom) {
      if (box)
        *box = each;
      return 1;
    }
  }
  return -1168;
}

int ControlPager::CountAnchors() const {
  return static_cast<int>(
      std::count_if(m_lstAreas.begin(), m_lstAreas.end(),
                    [](ControlDrawer *box) { return box->GetKind() == AREA_ANCHORS; }));
}

std::vector<TemplateRect> ControlPager::GridColumnsLeftOut() const {
  std::vector<TemplateRect> leftOut;
  for (const ControlDrawer *box : m_lstAreas)
    if (box->GetKind() == AREA_BARCODE)
      leftOut.insert(leftOut.end(), box->GridColumnsLeftOut().begin(),
                     box->GridColumnsLeftOut().end());
  return leftOut;
}

int ControlPager::HighlightAreas(bool scrollTo) {
  ControlDrawer *first = nullptr;
  for (ControlDrawer *box : m_lstAreas) {
    CContainerUI *content = box->GetContent();
    if (box->IsEmpty() || !content)
      continue;
    content->SetBkColor(0x0FFF0000);
    content->SetBkColor2(0x0FFF0000);
    if (box->GetKind() == m_nCurrentKind) {
      content->SetBorderColor(0xFFFF0000);
      content->SetBorderSize(4);
      if (!first)
        first = box;
    } else {
      content->SetBorderColor(0xFF0000FF);
      content->SetBorderSize(2);
    }
  }
  if (!first || !scrollTo)
    return 0;
  ScrollToArea(first);
  return 1;
}

int ControlPager::ScrollToArea(ControlDrawer *box) {
  if (!box)
    return -1;
  const RECT &boxPos = box->GetPos();
  const RECT &pagePos = GetPos();
  const SIZE scroll = GetScrollPos();
  CScrollBarUI *horizontal = GetHorizontalScrollBar();
  CScrollBarUI *vertical = GetVerticalScrollBar();
  const int rangeH = horizontal ? horizontal->GetScrollRange() : 0;
  const int rangeV = vertical ? vertical->GetScrollRange() : 0;
  auto step = [](int delta, int position, int range) {
    // Towards the box: right or down as far as the range allows, else back to 0 at most.
    return delta < 1 ? std::min(std::abs(delta), range - position)
                     : -std::min(static_cast<int>(position), delta);
  };
  const int dx = step((pagePos.left + pagePos.right) / 2 - (boxPos.left + boxPos.right) / 2,
                      scroll.cx, rangeH);
  const int dy = step((pagePos.top + pagePos.bottom) / 2 - (boxPos.top + boxPos.bottom) / 2,
                      scroll.cy, rangeV);
  ScrollBy(dx, dy);
  return 0;
}

void ControlPager::ScrollBy(int dx, int dy) {
  const SIZE scroll = GetScrollPos();
  if (CScrollBarUI *horizontal = GetHorizontalScrollBar())
    horizontal->SetScrollPos(scroll.cx + dx);
  if (CScrollBarUI *vertical = GetVerticalScrollBar())
    vertical->SetScrollPos(scroll.cy + dy);
  if (m_pManager)
    m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL);
}
