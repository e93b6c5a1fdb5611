// Drawing boxes on a template page with the mouse, panning it with the right button, and
// accepting or refusing what was drawn.
#include <control/controlpager.h>

#include <ui/cursor.h>
#include <ui/key_state.h>
#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>

#include <win/desktop.h>

#include <algorithm>
#include <new>

using namespace DuiLib;

namespace {

// Upper end of the kinds the mouse can draw; a current kind below 0 or above this starts no box.
constexpr int kLastDrawnKind = AREA_ANSWER;
// The analysis found no bubbles where a choice area or a bubble grid was drawn: the box stays
// for its manual layout.
constexpr int kNoChoiceFound = 4000;
constexpr int kNoGridFound = 4002;
// The analysis library's answer for an area where it found nothing.
constexpr int kAnalysisFoundNothing = -1;

// Null means there is nothing to tell the user, as for 0, 1 and negative results; FinishDrawing
// then shows no message.
const char *RefusalMessage(int result) {
  switch (result) {
  case 1000:
    return "正反面特征不能重复框选！";
  case 1002:
    return "准考证号不能重复框选！";
  case 2000:
    return "正反面特征内容不能超过30个文字！";
  case 3000:
    return "未识别到正反面特征文字内容，请重新框选！";
  case kNoChoiceFound:
    return "没有识别到客观题区域";
  case kNoGridFound:
    return "没有识别到填涂区";
  default:
    return nullptr;
  }
}

} // namespace

// Starting values for the next box, restored when a drawn box is refused so that its parameters do
// not carry over.
void ControlPager::ResetAnalysisParams() {
  m_nClusterPara1 = 8;
  m_nClusterPara2 = 1;
  m_rcRectangleSize = RECT{100, 100, 105, 105};
}

bool ControlPager::HasKind(int kind) const {
  return std::any_of(m_lstAreas.begin(), m_lstAreas.end(),
                     [kind](ControlDrawer *box) { return box->GetKind() == kind; });
}

// A left press creates m_pDrawing, moves stretch it, and either the release or a right press hands
// it to FinishDrawing. The right button also starts panning, which takes precedence over
// stretching while it lasts.
bool ControlPager::OnAreaDrawn(void *param) {
  const auto &event = *static_cast<TEventUI *>(param);
  const POINT pt = event.ptMouse;
  switch (event.Type) {
  case UIEVENT_BUTTONDOWN: {
    if (m_nCurrentKind < 0 || m_nCurrentKind > kLastDrawnKind)
      break;
    if (m_nAnchorMode != 0 && m_nCurrentKind == AREA_ANCHORS)
      break; // anchors are computed in this mode
    // The high bit of GetAsyncKeyState tells whether the button is down now. A press on an
    // existing area starts no new box.
    if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000) || FindAreaAt(pt.x, pt.y) == 1)
      break;
    if (m_pDrawing)
      Remove(m_pDrawing); // an unfinished box of an earlier press
    m_pDrawing = nullptr;
    auto *box = new (std::nothrow) ControlDrawer(this);
    if (!box)
      break;
    box->SetZoom(GetZoom() / 10);
    // Added to the page before Init, so a failing Init has to take it out again; box must not be
    // used after that Remove.
    Add(box);
    if (box->Init(m_nCurrentKind, 0) != 0) {
      Remove(box);
      break;
    }
    // Hit tests use the raw mouse point, while the box is placed with the mapped one. It starts
    // with no width or height at the pressed corner.
    int x = pt.x;
    int y = pt.y;
    MapPoint(x, y);
    const RECT start{x, y, x, y};
    box->Place(&start);
    m_pDrawing = box;
    m_bDrawing = true;
    break;
  }
  case UIEVENT_MOUSEMOVE:
    if (m_bPanning) {
      CScrollBarUI *horizontal = GetHorizontalScrollBar();
      CScrollBarUI *vertical = GetVerticalScrollBar();
      const int barHeight = horizontal ? horizontal->GetFixedHeight() : 0;
      const int barWidth = vertical ? vertical->GetFixedWidth() : 0;
      const RECT &page = GetPos();
      // Last position minus the current one: dragging from x 100 to x 110 gives dx = -10.
      int dx = m_ptLast.x - pt.x;
      int dy = m_ptLast.y - pt.y;
      if (pt.x < page.left || pt.x > page.right - barWidth)
        dx = 0;
      else if (pt.y < page.top || pt.y > page.bottom - barHeight)
        dy = 0;
      // Moves on even when a direction was set to 0, so that distance covered outside the page is
      // not made up in one jump on return.
      m_ptLast = pt;
      ScrollBy(dx, dy);
    } else if (m_pDrawing && m_bDrawing && FindAreaAt(pt.x, pt.y) != 1) {
      int x = pt.x;
      int y = pt.y;
      MapPoint(x, y);
      // Only the right and bottom edges follow the mouse; the corner of the press stays fixed.
      RECT rect = m_pDrawing->GetRect();
      rect.right = x;
      rect.bottom = y;
      m_pDrawing->Place(&rect);
    }
    break;
  case UIEVENT_BUTTONUP:
    if (m_pDrawing && m_bDrawing)
      FinishDrawing(true);
    break;
  case UIEVENT_RBUTTONDOWN:
    if (!m_bPanning) {
      SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
      m_bPanning = true;
      m_ptLast = pt;
    }
    if (m_pDrawing && m_bDrawing)
      FinishDrawing(false);
    break;
  case UIEVENT_PAGE_RBUTTONUP:
    if (m_bPanning) {
      SetCursor(LoadCursor(nullptr, IDC_ARROW));
      m_bPanning = false;
    }
    break;
  default:
    break;
  }
  return true; // the layout's own handling follows
}

// The drawing state is cleared before anything else, because the message boxes further on keep
// dispatching window messages, and a mouse event arriving then must not find this box still being
// drawn. The messages argument governs only the texts of RefusalMessage.
void ControlPager::FinishDrawing(bool messages) {
  m_bDrawing = false;
  ControlDrawer *box = m_pDrawing;
  m_pDrawing = nullptr;
  // Kept with the box so that RecognizeAgain can later use the same parameters.
  box->SetRecognitionParams(m_nClusterPara1, m_nClusterPara2, m_rcRectangleSize);
  const int result = RecognizeNewArea(box);
  if (messages)
    if (const char *message = RefusalMessage(result))
      ::MessageBox(m_hWndPaint, message, "提示", MB_OK);
  // Said why, the kept box offers its manual layout.
  if (result == kNoChoiceFound || result == kNoGridFound)
    box->OpenSettings(GetNextQuestionNumber());
}

// Ends in one of two ways: the box is removed, or it joins m_lstAreas. After refuse the box must
// not be touched, and its code is passed back as the result.
int ControlPager::RecognizeNewArea(ControlDrawer *box) {
  const RECT rect = box->GetRect();
  const int kind = box->GetKind();
  int result = 0;
  auto refuse = [&](int code) {
    Remove(box);
    ResetAnalysisParams();
    return code;
  };
  if (rect.right - rect.left <= 1 || rect.bottom - rect.top <= 1)
    return refuse(0);
  // One page identification and one exam number per page. The new box is not in the list yet, so
  // HasKind sees only earlier ones.
  if (kind == AREA_PAGEID && HasKind(AREA_PAGEID))
    return refuse(1000);
  if (kind == AREA_BARCODE && HasKind(AREA_BARCODE))
    return refuse(1002);
  SetFirstClusterPara(*m_fennix, m_nClusterPara1, m_nClusterPara2);
  SetRectangleLength(*m_fennix, m_rcRectangleSize.left, m_rcRectangleSize.top,
                     m_rcRectangleSize.right, m_rcRectangleSize.bottom);
  Json::Value json;
  result = ApplyRecognition(rect.left, rect.top, rect.right, rect.bottom, json);
  const bool bubbles = kind == AREA_CHOICE || (kind == AREA_BARCODE && m_nAreaType == 3);
  if (result == kAnalysisFoundNothing && bubbles) {
    // The box stays without bubbles; its settings open on the manual layout.
    _BOX_LAYOUT layout = box->GetLayout();
    layout.bManual = 1;
    box->SetLayout(layout);
    m_lstAreas.push_back(box);
    box->Place();
    m_bModified = true;
    return kind == AREA_CHOICE ? kNoChoiceFound : kNoGridFound;
  }
  // 2000 and 3000 are refusals although positive, so the sign alone does not decide; 0 and 1 go on
  // to load the box.
  if (result < 0 || result == 2000 || result == 3000)
    return refuse(result);
  box->LoadJson(json, m_nPageKey, true);
  m_lstAreas.push_back(box);
  box->Place();
  m_bModified = true;
  box->OpenSettings(GetNextQuestionNumber());
  return result;
}
