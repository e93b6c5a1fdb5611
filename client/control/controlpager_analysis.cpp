// The page's side of the analysis: which library call a box kind takes, how its reply becomes
// the JSON the box loads, analysing a box again with its own parameters, computed anchors and
// denoising the page image.
#include <control/controlpager.h>

#include <jsontext.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/code_page.h>
#include <win/desktop.h>
#include <win/message_queue.h>

#include <algorithm>
#include <map>

using namespace DuiLib;

namespace {

// The longest page-identification text, in bytes of the Chinese code page.
constexpr std::size_t kLongestPageIdBytes = 59;

// Touching counts as overlapping.
bool Overlap(const RECT &a, const RECT &b) {
  // The left edge of a common area is the larger left and its right edge the smaller right,
  // likewise for top and bottom. With rectangles 0..10 and 10..20 across, 10 <= 10 holds, so a
  // shared edge is enough; with 0..10 and 11..20, 11 <= 10 fails.
  return std::max(a.left, b.left) <= std::min(a.right, b.right) &&
         std::max(a.top, b.top) <= std::min(a.bottom, b.bottom);
}

// Side-by-side questions come back with the ordinal of their block; the template wants block
// 1's questions first. A negative group counts as 1, like 0; a group no question carries is a
// shape error.
bool RegroupQuestions(const Json::Value &reply, Json::Value &out) {
  const Json::Value *choice = JsonMember(reply, "choice");
  if (!choice || !choice->isArray())
    return false;
  // Collected per block, because the reply may mix the blocks. Questions carrying groups 1, 2, 1,
  // 2 come out as first, third, second, fourth: order within a block is kept.
  std::map<int, Json::Value> groups;
  int last = 0;
  for (const Json::Value &question : *choice) {
    const Json::Value *group = JsonMember(question, "group");
    // A question without a group is left out of the result and does not fail the whole reply.
    if (!group)
      continue;
    const int g = std::max(1, JsonIntegerAs<int>(*group).value_or(1));
    groups[g].append(question);
    last = std::max(last, g);
  }
  // Blocks must be numbered without gaps: groups 1 and 3 fail at g = 2, when out already holds
  // block 1's questions. An empty choice array leaves last at 0, so the loop does not run and the
  // result is an empty success.
  for (int g = 1; g <= last; ++g) {
    const auto found = groups.find(g);
    if (found == groups.end())
      return false;
    for (const Json::Value &question : found->second)
      out.append(question);
  }
  return true;
}

} // namespace

// What type means depends on kind: for a choice area it is the question layout, for a barcode area
// only 3 has a call here, and the other kinds ignore it. A pair with no matching call gives -1;
// otherwise the library's own result is passed on. The reply is JSON text for the callers to
// parse, except for page identification, where it is the recognised text itself.
int ControlPager::RecognizeArea(int kind, int left, int top, int right, int bottom,
                                std::string &reply, int type) {
  switch (kind) {
  case AREA_PAGEID: {
    std::wstring text;
    const int result = m_fennix->InterfaceOCR(left, top, right, bottom, text);
    reply = WideToAnsi(text);
    return result;
  }
  case AREA_BARCODE:
    return type == 3 ? m_fennix->InterfaceSetArea(left, top, right, bottom, 3, reply) : -1;
  case AREA_CHOICE:
    switch (type) {
    case 0:
      return m_fennix->InterfaceRecRow(left, top, right, bottom, reply);
    case 1:
      return m_fennix->InterfaceRecCol(left, top, right, bottom, reply);
    case 2:
      return m_fennix->InterfaceRecRow2(left, top, right, bottom, 1, reply);
    default:
      return -1;
    }
  case AREA_ANCHORS:
  case AREA_VOLUMN:
  case AREA_ABSENT:
  case AREA_OFFDER:
  case AREA_COURSE:
  case AREA_OPTION:
    return m_fennix->InterfaceRecBlack(left, top, right, bottom, reply);
  default:
    return -1;
  }
}

// Works by m_nCurrentKind, so callers set that first. Negative results are failures. 0 means out
// describes the area without bubbles or rectangles taken from a reply, 1 means out was taken from
// the library's reply, and 2000 and 3000 refuse a page-identification text. The form of out
// differs by kind and has to match what the box's readers take.
int ControlPager::ApplyRecognition(int left, int top, int right, int bottom, Json::Value &out) {
  out = Json::Value();
  const Json::Value rect = MakeRectJson(left, top, right, bottom);
  std::string reply;
  switch (m_nCurrentKind) {
  case AREA_PAGEID: {
    out["rect"] = rect;
    out["type"] = m_nPageIdType;
    std::string text;
    if (m_nPageIdType == 2) {
      // The call's result is not looked at; a recognition that yields no text shows up as 3000
      // below.
      RecognizeArea(AREA_PAGEID, left, top, right, bottom, text, 0);
      m_strOcrText = text;
      // The limit counts bytes as the Chinese code page stores the text.
      if (win::GbkByteLength(text) > kLongestPageIdBytes)
        return 2000;
      if (text.empty())
        return 3000;
      out["content"] = text;
    }
    // SendMessage returns only after the window has handled the message, so the address of the
    // local text stays valid for that long. A handler that needs the text later must copy it. For
    // identification types other than 2 the text sent is empty.
    if (m_pManager)
      ::SendMessage(m_pManager->GetPaintWindow(), WM_BOX_OCR_RESULT,
                    reinterpret_cast<WPARAM>(&text), static_cast<LPARAM>(m_nPageKey));
    return 0;
  }
  case AREA_BARCODE: {
    // Only type 3, the bubble grid, needs analysing. For the other types the drawn rectangle and
    // the type are the whole description.
    if (m_nAreaType != 3) {
      out["rect"] = rect;
      out["type"] = m_nAreaType;
      return 0;
    }
    if (const int r = RecognizeArea(AREA_BARCODE, left, top, right, bottom, reply, 3); r < 0)
      return r;
    const std::optional<Json::Value> parsed = ParseJson(reply);
    const Json::Value *grid = parsed ? JsonMember(*parsed, "number") : nullptr;
    if (!grid)
      return TEMPLATE_ERR_SHAPE;
    out = *grid;
    return 1;
  }
  case AREA_CHOICE: {
    if (const int r = RecognizeArea(AREA_CHOICE, left, top, right, bottom, reply, m_nChoiceLayout);
        r < 0)
      return r;
    const std::optional<Json::Value> parsed = ParseJson(reply);
    if (!parsed)
      return TEMPLATE_ERR_SHAPE;
    out = Json::Value(Json::arrayValue);
    // Only layout 0 brings its questions back by block; the other layouts keep the order of the
    // reply.
    if (m_nChoiceLayout == 0)
      return RegroupQuestions(*parsed, out) ? 1 : TEMPLATE_ERR_SHAPE;
    const Json::Value *choice = JsonMember(*parsed, "choice");
    if (!choice || !choice->isArray())
      return TEMPLATE_ERR_SHAPE;
    out = *choice;
    return 1;
  }
  case AREA_ANCHORS:
  case AREA_VOLUMN:
  case AREA_ABSENT:
  case AREA_OFFDER:
  case AREA_COURSE:
  case AREA_OPTION: {
    if (const int r = RecognizeArea(m_nCurrentKind, left, top, right, bottom, reply, 0); r < 0) {
      ::MessageBox(m_hWndPaint, "请只框选一个矩形区域。", "警告", MB_OK | MB_ICONWARNING);
      return r;
    }
    const std::optional<Json::Value> parsed = ParseJson(reply);
    const Json::Value *anchors = parsed ? JsonMember(*parsed, "anchors") : nullptr;
    // Emptiness is tested before the first element is taken, here and for the points below, so an
    // empty reply ends as a shape error.
    if (!anchors || !anchors->isArray() || anchors->empty())
      return TEMPLATE_ERR_SHAPE;
    const Json::Value *points = JsonMember((*anchors)[0u], "points");
    if (!points || !points->isArray() || points->empty())
      return TEMPLATE_ERR_SHAPE;
    const Json::Value &block = (*points)[0u];
    // Anchors and course boxes load from an array of rectangles, the remaining kinds from an
    // object with a "rect" member. LoadJsonSteps hands its boxes the same two forms.
    if (m_nCurrentKind == AREA_ANCHORS || m_nCurrentKind == AREA_COURSE) {
      if (m_nCurrentKind == AREA_ANCHORS) {
        // The rectangle the library found is compared, not the one drawn. A box being drawn joins
        // m_lstAreas only after this succeeds, so it cannot collide with itself.
        const RECT found = ReadRectJson(block);
        for (ControlDrawer *box : m_lstAreas)
          if (box->GetKind() == AREA_ANCHORS && Overlap(found, box->GetRect())) {
            ::MessageBox(m_hWndPaint, "定位点重合", "错误", MB_OK | MB_ICONWARNING);
            return -1;
          }
      }
      out = Json::Value(Json::arrayValue);
      out.append(block);
    } else {
      out["rect"] = block;
    }
    return 1;
  }
  default:
    return -1;
  }
}

int ControlPager::RecognizeChoice(ControlDrawer *box) { return RecognizeAgain(box, AREA_CHOICE); }

int ControlPager::RecognizeNumber(ControlDrawer *box) { return RecognizeAgain(box, AREA_BARCODE); }

// The box's own parameters are copied into the page's members and given to the library before the
// analysis, so the box is read with the settings it was made with. A result of 0 can mean that the
// box was removed, so callers must not use it afterwards without checking.
int ControlPager::RecognizeAgain(ControlDrawer *box, int kind) {
  box->GetRecognitionParams(m_nClusterPara1, m_nClusterPara2, m_rcRectangleSize);
  if (const int r = SetFirstClusterPara(*m_fennix, m_nClusterPara1, m_nClusterPara2); r < 0)
    return r;
  if (const int r = SetRectangleLength(*m_fennix, m_rcRectangleSize.left, m_rcRectangleSize.top,
                                       m_rcRectangleSize.right, m_rcRectangleSize.bottom);
      r < 0)
    return r;
  const RECT rect = box->GetRect();
  if (rect.right - rect.left <= 1 || rect.bottom - rect.top <= 1) {
    // Nothing left to analyse: the box goes, from the children and the list together; not
    // while its settings window still works on it.
    if (box->IsSettingsOpen())
      return -1;
    DestroyArea(box);
    m_bModified = true;
    return 0;
  }
  // ApplyRecognition chooses its branch by this member, not by an argument.
  m_nCurrentKind = kind;
  // Read before the sub-boxes are cleared, since the numbering would be lost with them. A box that
  // began at question 21 is renumbered from 21 after the new read; 0 skips that step.
  const int first = kind == AREA_CHOICE ? box->GetFirstQuestionNumber() : 0;
  Json::Value json;
  const int r = ApplyRecognition(rect.left, rect.top, rect.right, rect.bottom, json);
  if (r < 0)
    return r;
  // Cleared only once the analysis has succeeded, so a failed analysis leaves the old bubbles in
  // place.
  box->ClearSubBoxes();
  const int read = kind == AREA_CHOICE ? box->ReadChoice(json, true) : box->ReadBarcode(json);
  if (read < 0)
    return read;
  box->Place();
  if (first != 0 && box->GetContent())
    box->RenumberQuestions(first);
  m_bModified = true;
  return r;
}

int ControlPager::LoadAnchorsFromAnalysis() {
  if (m_nAnchorMode != 1)
    return -1;
  return LoadAnchorsFromReply(FindAnchors(*m_fennix));
}

// Uses nothing but the library object it is given, no page members, so the analysis can run apart
// from the boxes that LoadAnchorsFromReply makes from its reply.
std::string ControlPager::FindAnchors(FennixApi &fennix) {
  std::string reply;
  GetAllAnchors(fennix, reply);
  return reply;
}

// Checks the mode itself, since a reply can be passed in without going through
// LoadAnchorsFromAnalysis. A reply without usable anchors gives 0; otherwise the result is the
// number of points in the reply, including those for which no box could be made.
int ControlPager::LoadAnchorsFromReply(const std::string &reply) {
  if (m_nAnchorMode != 1)
    return -1;
  const Json::Value parsed = ParseJson(reply).value_or(Json::Value());
  const Json::Value *anchors = JsonMember(parsed, "anchors");
  if (!anchors || !anchors->isArray() || anchors->empty())
    return 0;
  const Json::Value *points = JsonMember((*anchors)[0u], "points");
  if (!points || !points->isArray())
    return 0;
  for (const Json::Value &point : *points) {
    const RECT rect = ReadRectJson(point);
    ControlDrawer *box = FindOrCreateArea(AREA_ANCHORS, rect);
    if (!box)
      continue;
    Json::Value one(Json::arrayValue);
    one.append(point);
    box->LoadJson(one, m_nPageKey, false);
    box->Place();
  }
  return static_cast<int>(points->size());
}

int ControlPager::Denoise(int level) {
  SharedBitmap shown;
  if (GetImage(shown) < 0 || !shown)
    return -1;
  // Filled by DenoiseCopy and shown only on success, so a failure leaves the displayed image as it
  // was.
  SharedBitmap fresh;
  const int r = DenoiseCopy(*m_fennix, shown, level, fresh);
  if (r >= 0)
    ShowAnalysedImage(fresh);
  return r;
}

int ControlPager::DenoiseCopy(FennixApi &fennix, const SharedBitmap &image, int level,
                              SharedBitmap &denoised) {
  // The library works on a copy, so the page keeps its image until the denoised one is ready.
  HGLOBAL block = nullptr;
  if (const int saved = SaveImageToMemory(image, &block, nullptr, 0); saved < 0)
    return saved;
  SharedBitmap fresh;
  if (const int loaded = LoadBitmapFromHGlobal(fresh, &block, TRUE); loaded < 0)
    return loaded;
  int r = DenoiseImage(fennix, fresh, level);
  // The library is initiated from the denoised image, so that later analysis matches what the page
  // will show. The output is set even when that step fails, so callers must go by the result, not
  // by whether an image came back.
  if (r >= 0) {
    r = InitiateFromImage(fennix, fresh);
    denoised = fresh;
  }
  return r;
}

void ControlPager::ShowAnalysedImage(const SharedBitmap &image) {
  m_pImage->SetImage(image, false);
  m_pImage->Render(false);
}

std::vector<DuiLib::CControlUI *>
ControlPager::QuestionColumns(const std::vector<unsigned> &numbers) const {
  // Columns follow the order of the boxes in m_lstAreas, not the order of the numbers asked for.
  std::vector<DuiLib::CControlUI *> columns;
  for (ControlDrawer *box : m_lstAreas)
    if (box->GetKind() == AREA_CHOICE)
      for (DuiLib::CControlUI *column : box->QuestionColumns(numbers))
        columns.push_back(column);
  return columns;
}
