/*
 * Keeps an area box lying over its page: the rect in image pixels is the record, and Place maps it
 * through the owner to view coordinates and lays out content, buttons and columns from it. A
 * column and its sub-boxes hold their own image rects and values as text in their user data.
 * Methods that shift, grow or renumber rewrite that text, and a placing call then makes new rects
 * visible. Init or SetKind has to run first, since they create the content the others work on.
 */
#include <control/controldrawer.h>
#include <control/dlgtemplateconfig.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/message_queue.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

using namespace DuiLib;

constexpr int kMinBoxWidth = 160;      // room for the box's two buttons side by side
constexpr int kButtonStripHeight = 35; // the buttons' row under the content
constexpr int kButtonWidth = 80;
constexpr DWORD kAreaFill = 0x0FFF0000;
constexpr DWORD kAreaBorder = 0xFFFF0000;
constexpr DWORD kBoxBorder = 0xFF0000FF;
constexpr DWORD kNumberTextColour = 0xFFFF3030;

} // namespace

// A step table with a linear middle. At zoom 75, l is 25, f is 500 and the result 1500, so 10 view
// pixels move 15 image pixels. Above zoom 130 the result is 700; at zoom 20 or less it is 5000.
int CheckDialogDragPermille(int zoomPercent) {
  // l = (100 - z) / 100; f = 2 l for 0 <= l < 0.6, in per mille 20 (100 - z).
  const int l = 100 - zoomPercent; // in hundredths
  int f = 0;
  if (l < -30)
    f = -300;
  else if (l < 0)
    f = -100;
  else if (l >= 80)
    f = 4000;
  else if (l >= 69)
    f = 2400;
  else if (l >= 66)
    f = 2000;
  else if (l >= 60)
    f = 1600;
  else
    f = 20 * l;
  return 1000 + f;
}

ControlDrawer::ControlDrawer(ControlHelper *owner) : m_pOwner(owner) {
  SetFloat(true);
  SetBorderColor(kBoxBorder);
  SetMouseEnabled(false); // the page under the box takes what the content does not
}

ControlDrawer::~ControlDrawer() {
  // The base destroys the children after this object is gone, and a child's widget going
  // away still raises events (a mouse leave): none may reach the handlers of this box.
  std::vector<CControlUI *> controls{m_pContent, m_pClearButton, m_pSettingsButton};
  // The list grows while it is walked, as children are appended to it, so the loop goes by index;
  // push_back would invalidate an iterator. This reaches the columns and, through them, their
  // sub-boxes.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    CControlUI *control = controls[i];
    if (!control)
      continue;
    // Each control gets the same removals, whichever handlers it was given, so a further handler
    // hooked on a child has to be added to this list.
    control->OnEvent -= MakeDelegate(this, &ControlDrawer::DoEvent);
    control->OnEvent -= MakeDelegate(this, &ControlDrawer::OnClick);
    control->OnEvent -= MakeDelegate(this, &ControlDrawer::OnMenu);
    control->OnNotify -= MakeDelegate(this, &ControlDrawer::OnButtonNotify);
    control->OnNotify -= MakeDelegate(this, &ControlDrawer::CopyItems);
    if (auto *container = dynamic_cast<CContainerUI *>(control))
      for (int k = 0; k < container->GetCount(); ++k)
        controls.push_back(container->GetItemAt(k));
  }
}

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

// Buttons start hidden at y 0; ShowButtons reveals them and PlaceButtons gives them their row. The
// x given here is repeated there, so the two have to agree.
CButtonUI *ControlDrawer::CreateButton(const char *text, const char *name, int x) {
  auto *button = new CButtonUI;
  button->SetFloat(true);
  button->SetText(text);
  if (name)
    button->SetName(name);
  button->SetFixedXY(SIZE{x, 0});
  button->SetFixedWidth(kButtonWidth);
  button->SetFixedHeight(kButtonStripHeight);
  button->SetBkColor(0xFF666666);
  button->SetBorderSize(1);
  button->SetBorderColor(0xFF858585);
  button->SetTextColor(0xFFFFFFFF);
  button->SetTextStyle(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  button->SetVisible(false);
  button->OnNotify += MakeDelegate(this, &ControlDrawer::OnButtonNotify);
  Add(button);
  return button;
}

// The content is made before the buttons, so that they lie over it when PlaceButtons moves them
// onto its bottom edge. The area rect is not set here; Place supplies it.
int ControlDrawer::Init(int kind, int anchorMode) {
  SetBorderColor(kBoxBorder);
  m_pContent = CreateContent();
  if (!m_pContent)
    return -1;
  if (kind >= 0 && kind < kAreaKindCount)
    m_pContent->SetToolTip(g_pszAreaKindLabels[kind]);
  m_pClearButton = CreateButton("清除框选", nullptr, 0);
  m_pSettingsButton = CreateButton("设置", "ChoiceConf2", kButtonWidth);
  m_nKind = kind;
  m_bHasSettings = kind == AREA_BARCODE || kind == AREA_CHOICE || kind == AREA_OPTION;
  if (kind == AREA_ANCHORS && anchorMode == 1)
    m_bCanClear = false;
  return 0;
}

int ControlDrawer::SetKind(UINT_PTR tag) {
  SetBorderColor(kAreaBorder);
  m_pContent = CreateContent();
  if (!m_pContent)
    return -1;
  m_pContent->SetTag(tag);
  m_pContent->OnEvent += MakeDelegate(this, &ControlDrawer::OnClick);
  m_nKind = AREA_REGION;
  return 0;
}

// The message is posted, not sent, so the press has been dealt with before the window reacts to
// it.
bool ControlDrawer::OnClick(void *param) {
  const auto *event = static_cast<TEventUI *>(param);
  if (event->Type == UIEVENT_BUTTONDOWN && m_pManager && m_pContent)
    ::PostMessage(m_pManager->GetPaintWindow(), WM_BOX_CLICKED, 0,
                  static_cast<LPARAM>(m_pContent->GetTag()));
  return true;
}

std::string ControlDrawer::GetValueText() const {
  return m_pContent ? std::string(m_pContent->GetUserData()) : std::string();
}

void ControlDrawer::SetValueText(const std::string &text) {
  if (m_pContent)
    m_pContent->SetUserData(text.c_str());
}

// On a page 800 high, a box at y 700 with a content height of 80 would need 815, so y becomes 80 -
// 35 = 45 and the buttons overlap the content. Reads the box's fixed position, so Place sets that
// first. A negative position counts from the far edge and is left out of the test.
void ControlDrawer::PlaceButtons(int contentHeight) {
  if (!m_pClearButton || !m_pSettingsButton)
    return;
  int y = contentHeight;
  // Over the content's bottom edge where the page has no room under the content.
  if (m_pParent) {
    const SIZE xy = GetFixedXY();
    const int parentHeight = m_pParent->GetHeight();
    if (parentHeight > 0 && xy.cy >= 0 && parentHeight < xy.cy + contentHeight + kButtonStripHeight)
      y = contentHeight - kButtonStripHeight;
  }
  m_pClearButton->SetFixedXY(SIZE{0, y});
  m_pSettingsButton->SetFixedXY(SIZE{kButtonWidth, y});
}

void ControlDrawer::ShowButtons(bool show) {
  if (m_pClearButton)
    m_pClearButton->SetVisible(show && m_bCanClear);
  if (m_pSettingsButton)
    m_pSettingsButton->SetVisible(show && m_bHasSettings);
}

// Without a rect it maps the stored area again, which is how MoveBy, ResizeBy and CopyOption show
// their result. Without an owner the view rect stays empty, and the box shrinks to its minimum of
// 160 by 35.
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
  // With a page 600 wide, view.left = -30 gives -30 - 600 = -630, which counted from the right
  // edge lands at -30 again.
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
  PlaceButtons(h);
  NeedParentUpdate();
  NeedUpdate();
  // Columns keep image rects of their own, so a new area or mapping leaves them behind until each
  // is placed again.
  if (m_nKind == AREA_BARCODE || m_nKind == AREA_CHOICE)
    for (CContainerUI *column : Columns())
      PlaceColumn(column);
  return 0;
}

void ControlDrawer::Changed() {
  if (m_pOwner)
    m_pOwner->AreaChanged();
}

// Area, columns and sub-boxes get the same image offset, because sub-box rects are absolute and
// not relative to their column. Place then maps all of it. A move by (0, 0) reports no change but
// still places the box anew.
int ControlDrawer::MoveBy(int dx, int dy) {
  if (dx != 0 || dy != 0)
    Changed();
  m_rcArea.left += dx;
  m_rcArea.right += dx;
  m_rcArea.top += dy;
  m_rcArea.bottom += dy;
  if (m_nKind == AREA_BARCODE || m_nKind == AREA_CHOICE)
    for (CContainerUI *column : Columns()) {
      ShiftSubBox(column, dx, dy);
      for (int i = 0; i < column->GetCount(); ++i)
        ShiftSubBox(column->GetItemAt(i), dx, dy);
    }
  return Place();
}

int ControlDrawer::ResizeBy(int dx, int dy) {
  if (dx != 0 || dy != 0)
    Changed();
  m_rcArea.right += dx;
  m_rcArea.bottom += dy;
  return Place();
}

int ControlDrawer::HitTest(POINT pt) const {
  if (!m_pContent)
    return -1;
  const RECT &rc = m_pContent->GetPos();
  return pt.x > rc.left && pt.x < rc.right && pt.y > rc.top && pt.y < rc.bottom ? 1 : -1;
}

// Goes by type and tag, which leaves out other children such as the caption from AddLabel. The
// vector is a snapshot, so callers may remove columns while walking it.
std::vector<CContainerUI *> ControlDrawer::Columns() const {
  std::vector<CContainerUI *> columns;
  if (!m_pContent)
    return columns;
  for (int i = 0; i < m_pContent->GetCount(); ++i)
    if (auto *column = dynamic_cast<CContainerUI *>(m_pContent->GetItemAt(i));
        column && column->GetTag() == SUBBOX_TAG_COLUMN)
      columns.push_back(column);
  return columns;
}

RECT ControlDrawer::ViewRectOf(const TemplateRect &rect) const {
  RECT view{};
  if (m_pOwner)
    m_pOwner->MapRect(view, rect);
  return view;
}

// A value of -1 leaves the control as it is, and 0 gives an empty caption. The font index follows
// the zoom: 100 gives 12, 30 gives 5 raised to 7, and 250 gives 27 cut to 22.
void ControlDrawer::ApplyNumberLook(CControlUI *numberBox, int value) {
  auto *label = dynamic_cast<CLabelUI *>(numberBox);
  if (!label || value == -1)
    return;
  label->SetTextColor(kNumberTextColour);
  label->SetFont(std::clamp(m_nZoom / 10 + 2, 7, 22));
  label->SetBorderSize(0);
  const std::string text = value != 0 ? std::to_string(value) : std::string();
  label->SetText(text.c_str());
  label->SetToolTip(text.c_str());
}

// PlaceColumn runs last because it reads the rects that SetSubBox has written as text. Null means
// that no column was added.
CContainerUI *ControlDrawer::AddColumn(const TemplateRect &rect, const SubBoxList &entries,
                                       DWORD colour) {
  if (!m_pContent)
    return nullptr;
  auto *column = new (std::nothrow) CContainerUI;
  if (!column)
    return nullptr;
  m_pContent->Add(column);
  column->SetTag(SUBBOX_TAG_COLUMN);
  SetSubBox(column, rect, 0, colour);
  for (const _SUB_BOX &entry : entries) {
    auto *subBox = new CButtonUI;
    column->Add(subBox);
    subBox->SetTag(entry.tag);
    TemplateRect rc = entry.rc;
    // A number rect from 100 to 118 becomes 100 to 130; in a column ending at 125 it is cut to
    // 123. The adjusted rect is what the value text stores.
    if (entry.tag == SUBBOX_TAG_NUMBER) {
      // Wide enough for three digits, but inside the column.
      if (rc.right - rc.left < 30)
        rc.right = rc.left + 30;
      if (rc.right > rect.right - 2)
        rc.right = rect.right - 2;
    }
    // Comes before the look: SetSubBox sets a border of 2, which a number box then drops to 0 and
    // an option raises to 3.
    SetSubBox(subBox, rc, entry.value, entry.colour);
    if (entry.tag == SUBBOX_TAG_NUMBER)
      ApplyNumberLook(subBox, entry.value);
    else if (entry.tag == SUBBOX_TAG_OPTION)
      subBox->SetBorderSize(3);
  }
  PlaceColumn(column);
  return column;
}

void ControlDrawer::SetSubBox(CControlUI *control, const TemplateRect &rect, int value,
                              DWORD colour) {
  control->SetUserData(FormatSubBoxValue(value, rect).c_str());
  control->SetFloat(true);
  control->SetBorderSize(2);
  control->SetBorderColor(colour);
  // Each handler once, however often the control is given a value.
  control->OnEvent -= MakeDelegate(this, &ControlDrawer::OnMenu);
  control->OnEvent += MakeDelegate(this, &ControlDrawer::OnMenu);
  control->OnNotify -= MakeDelegate(this, &ControlDrawer::CopyItems);
  control->OnNotify += MakeDelegate(this, &ControlDrawer::CopyItems);
}

// With the area at view (100, 50), a column at (120, 60) and a sub-box at (125, 70), the column
// gets (20, 10) and the sub-box (5, 10). A column whose text does not parse returns -1 with
// nothing placed; such a sub-box is skipped.
int ControlDrawer::PlaceColumn(CControlUI *column) {
  const std::optional<SubBoxValue> value = ParseSubBoxValue(column->GetUserData());
  if (!value)
    return -1;
  const RECT area = ViewRectOf(m_rcArea);
  const RECT view = ViewRectOf(value->rc);
  // Float positions count from the parent: the column from the content (at the area), its
  // sub-boxes from the column.
  column->SetFixedXY(SIZE{view.left - area.left, view.top - area.top});
  column->SetFixedWidth(view.right - view.left);
  column->SetFixedHeight(view.bottom - view.top);
  if (auto *container = dynamic_cast<CContainerUI *>(column))
    for (int i = 0; i < container->GetCount(); ++i) {
      CControlUI *subBox = container->GetItemAt(i);
      const std::optional<SubBoxValue> sub = ParseSubBoxValue(subBox->GetUserData());
      if (!sub)
        continue;
      const RECT subView = ViewRectOf(sub->rc);
      subBox->SetFixedXY(SIZE{subView.left - view.left, subView.top - view.top});
      subBox->SetFixedWidth(subView.right - subView.left);
      subBox->SetFixedHeight(subView.bottom - subView.top);
    }
  return 0;
}

// The selection may point into a removed column, so it is dropped too.
void ControlDrawer::ClearSubBoxes() {
  for (CContainerUI *column : Columns())
    m_pContent->Remove(column);
  m_pSelected = nullptr;
}

// The number advances for a column without a number box as well: from 5, three columns with none
// in the second get 5 and 7. The look is renewed along with the text, as the caption is separate
// from the stored value.
int ControlDrawer::RenumberQuestions(int first) {
  const std::vector<CContainerUI *> columns = Columns();
  if (columns.empty())
    return -1;
  int number = first;
  for (CContainerUI *column : columns) {
    for (int i = 0; i < column->GetCount(); ++i) {
      CControlUI *subBox = column->GetItemAt(i);
      if (subBox->GetTag() != SUBBOX_TAG_NUMBER)
        continue;
      if (const std::optional<SubBoxValue> sub = ParseSubBoxValue(subBox->GetUserData())) {
        subBox->SetUserData(FormatSubBoxValue(number, sub->rc).c_str());
        ApplyNumberLook(subBox, number);
      }
      break;
    }
    ++number;
  }
  return 0;
}

// Sorts by tag, so other children such as an open number edit are ignored, and a null column gives
// empty content. Options come in child order, not by position.
ControlDrawer::ColumnContent ControlDrawer::ReadColumn(CContainerUI *column) {
  ColumnContent content;
  for (int i = 0; column && i < column->GetCount(); ++i) {
    CControlUI *subBox = column->GetItemAt(i);
    const std::optional<SubBoxValue> sub = ParseSubBoxValue(subBox->GetUserData());
    if (!sub)
      continue;
    if (subBox->GetTag() == SUBBOX_TAG_NUMBER)
      content.number = sub;
    else if (subBox->GetTag() == SUBBOX_TAG_OPTION)
      content.options.push_back(*sub);
  }
  return content;
}

int ControlDrawer::GetMaxQuestionNumber() const {
  int largest = 0;
  for (CContainerUI *column : Columns())
    if (const ColumnContent content = ReadColumn(column); content.number)
      largest = std::max(largest, content.number->value);
  return largest + 1;
}

int ControlDrawer::GetFirstQuestionNumber() const {
  const std::vector<CContainerUI *> columns = Columns();
  if (columns.empty())
    return 0;
  const ColumnContent content = ReadColumn(columns.front());
  return content.number ? content.number->value : 0;
}

// Negative values are ruled out before the cast, since -1 would turn into a huge unsigned number.
std::vector<CContainerUI *>
ControlDrawer::QuestionColumns(const std::vector<unsigned> &numbers) const {
  std::vector<CContainerUI *> found;
  for (CContainerUI *column : Columns())
    if (const ColumnContent content = ReadColumn(column);
        content.number && content.number->value >= 0 &&
        std::find(numbers.begin(), numbers.end(), static_cast<unsigned>(content.number->value)) !=
            numbers.end())
      found.push_back(column);
  return found;
}

// The flag goes up before the dialog runs and keeps the mouse-leave handler from hiding the
// buttons meanwhile. Where no dialog fits the kind, it is taken back at once, as no dialog will
// clear it.
void ControlDrawer::OpenSettings(int nextQuestionNumber) {
  m_bSettingsOpen = true;
  int skinId = 0;
  if (m_nKind == AREA_CHOICE)
    skinId = SKIN_CHOICE_SETTINGS;
  else if (m_nKind == AREA_OPTION)
    skinId = SKIN_OPTION_SETTINGS;
  else if (m_nKind == AREA_BARCODE && m_pOwner && m_pOwner->GetAreaType() == 3)
    skinId = SKIN_NUMBER_SETTINGS;
  if (skinId == 0 || !m_pContent) {
    m_bSettingsOpen = false;
    return;
  }
  const RECT content = m_pContent->GetPos();
  // Runs modally; the dialog clears the settings-open flag as it closes.
  DlgTemplateConfig dialog(this, content.left, content.bottom, content.right, content.bottom,
                           skinId, nextQuestionNumber);
}

void ControlDrawer::SetRecognitionParams(int cluster1, int cluster2, const RECT &rectangleSize) {
  m_nClusterPara1 = cluster1;
  m_nClusterPara2 = cluster2;
  m_rcRectangleSize = rectangleSize;
}

void ControlDrawer::GetRecognitionParams(int &cluster1, int &cluster2, RECT &rectangleSize) const {
  cluster1 = m_nClusterPara1;
  cluster2 = m_nClusterPara2;
  rectangleSize = m_rcRectangleSize;
}

// Stores the parameters first, so they are in the box when the owner starts the recognition.
int ControlDrawer::SetChoiceSettings(int cluster1, int cluster2, const RECT &rectangleSize) {
  SetRecognitionParams(cluster1, cluster2, rectangleSize);
  return m_pOwner ? m_pOwner->RecognizeChoice(this) : -1;
}

int ControlDrawer::SetNumberSettings(int cluster1, int cluster2, const RECT &rectangleSize) {
  SetRecognitionParams(cluster1, cluster2, rectangleSize);
  return m_pOwner ? m_pOwner->RecognizeNumber(this) : -1;
}

int ControlDrawer::RebuildChoice() {
  return m_pOwner ? m_pOwner->BuildChoiceBoxes(this, m_layout) : -1;
}

int ControlDrawer::RebuildNumber() {
  return m_pOwner ? m_pOwner->BuildNumberBoxes(this, m_layout) : -1;
}

bool ControlDrawer::GetConfirmedLayout(_BOX_LAYOUT &layout) const {
  if (!m_layoutConfirmed)
    return false;
  layout = *m_layoutConfirmed;
  return true;
}

void ControlDrawer::AddLabel(const std::string &text) {
  if (!m_pContent)
    return;
  auto *label = new CLabelUI;
  label->SetFloat(true);
  label->SetFixedXY(SIZE{6, 4});
  label->SetFixedWidth(154);
  label->SetFixedHeight(20);
  label->SetFont(1);
  label->SetTextColor(0xFFFF0000);
  label->SetText(text.c_str());
  label->SetMouseEnabled(false);
  m_pContent->Add(label);
}

// Rewrites the text only; the control stays where it is until PlaceColumn. A zero shift, or a text
// that does not parse, reports no change.
void ControlDrawer::ShiftSubBox(CControlUI *control, int dx, int dy) {
  if (dx == 0 && dy == 0)
    return;
  if (const std::optional<SubBoxValue> sub = ParseSubBoxValue(control->GetUserData())) {
    Changed();
    const TemplateRect rc{sub->rc.left + dx, sub->rc.top + dy, sub->rc.right + dx,
                          sub->rc.bottom + dy};
    control->SetUserData(FormatSubBoxValue(sub->value, rc).c_str());
  }
}

// The top left corner stays fixed. As with ShiftSubBox, a placing call has to follow.
void ControlDrawer::GrowSubBox(CControlUI *control, int dx, int dy) {
  if (dx == 0 && dy == 0)
    return;
  if (const std::optional<SubBoxValue> sub = ParseSubBoxValue(control->GetUserData())) {
    Changed();
    const TemplateRect rc{sub->rc.left, sub->rc.top, sub->rc.right + dx, sub->rc.bottom + dy};
    control->SetUserData(FormatSubBoxValue(sub->value, rc).c_str());
  }
}
