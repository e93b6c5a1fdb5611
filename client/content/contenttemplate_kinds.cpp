// The template page's kind list: the area kind the next box drawn gets, its type options
// with their pictures, the help texts and example pictures of each kind, and the switch to
// the other side of the volume when only that side has boxes of the kind.
#include <content/contenttemplate.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>

#include <array>

using namespace DuiLib;

namespace {

// The kind numbers index kInstructions1, so a new kind needs this count raised and its text put at
// the matching position. A text left out would be a null pointer in the array, not a compile
// error. KindOfItem and ItemOfKind test for a list of 8 items, one less than this count.
constexpr int kKindCount = 9;

// Indexed by kind, not by list item: the two differ once the AB volume item is absent from the
// list.
constexpr std::array<const char *, kKindCount> kInstructions1{
    "<f "
    "11>操作说明：<n>"
    "仅需在正面框选设置即可，建议框选答题卡标题区域。【常规】方式不支持科目混扫判断；"
    "选择【文本识别】方式时系统将识别出框选区域中的文本内容，扫描时通过文本比对判断答题卡正反面"
    "<c #FF9955>（框选区域内文本含科目信息时可辅助进行学科判断）</c>。"
    "（答题卡分AB卷时A卷与B卷正面均需框选设置正反面特征）</f>",
    "<f 11>操作说明：<n>答题卡定位点建议在答题卡四个角区框选，一般选择矩形方块进行框选，"
    "<c "
    "#FF9955>框选时可比矩形方块大一些</"
    "c>，框选完成后系统将自动识别框选区域内的一个封闭区域作为定位点；"
    "建议正反面定位点数量均不少于3个（答题卡分AB卷时A卷正反面与B卷正反面均需框选定位点标记）</f>",
    "<f 11>操作说明：<n>准考证为条形码或二维码时，建议框选区域稍微比粘贴区域大一些，"
    "避免学生粘贴超出区域时无法识别到。 "
    "（答题卡分AB卷时A卷与B卷正面均需框选设置准考证号识别区）</f>",
    "<f 11>操作说明：<n>答题卡分AB卷时A卷正面与B卷正面均需框选设置AB卷标记。</f>",
    "<f "
    "11>操作说明：<n>"
    "建议扫描一张空白答题卡进行选择题设置，框选出选择题区域后系统将自动进行选择题填涂框的识别；"
    "答题卡分AB卷时，A卷与B卷中含选择题的页面均需框选设置选择题。("
    "无选择题时无需进行选择题框选设置）</f>",
    "<f 11>操作说明：<n>缺考标记为可选设置，根据答题卡实际有/无情况设置即可。</f>",
    "<f 11>操作说明：<n>违纪点标记为可选设置，根据答题卡实际有/无情况设置即可。</f>",
    "<f 11>操作说明：<n>科目标记为可选设置，根据答题卡实际有/无情况设置即可。</f>",
    "<f 11>操作说明：<n>答题卡含选做题时则必须进行选做题设置。<n>示例说明：<n>"
    "25、26两题中2选1的选做题，先框选25小题填涂框，并在弹窗中设置题号及分组名称。</f>",
};
// Continues the example that ends the last entry of kInstructions1 (question 25 there, 26 here),
// so the two texts must be changed together.
constexpr char kInstructions2Option[] =
    "<f "
    "11>然后再框选26小题填涂框，并在弹窗中设置题号及分组名称，且25及26小题的分组名称需相同。</f>";

// Same order as the choice labels in TypesOf; the index is the layout number handed to
// SetChoiceLayout, counted from 0.
constexpr std::array<const char *, 3> kChoiceLayoutPictures{
    "image\\LAYOUT_CHOHOR.png", "image\\LAYOUT_CHOVER.png", "image\\LAYOUT_CHOGAR.png"};

constexpr char kPageIdAdvice[] =
    "如果已经框选常规正反面特征，请删除！\r\n为了保证文字识别的准确度，请注意以下事项：\r\n"
    "1.框选区域文字印刷清晰，无残缺、无杂点\r\n2."
    "框选时，请尽量只框选文字区域不要框选过多空白区域\r\n"
    "3.框选时，请尽量只框选文字，不要框选符号\r\n4.框选后，请校对框选文字和底部显示文字是否一致";

// The type options of the kinds that have types.
struct KindTypes {
  std::array<const char *, 3> labels;
  int width;
  // Target rectangle of the check picture inside the option. Each one used is 13 by 13, the size
  // of the source rectangle in CheckImage, so the picture isn't scaled.
  const char *imageDest;
  bool rightAligned;
};

// Null means the kind has no types, which ApplyKindTypes takes as the signal to collapse the
// option panel. The empty third label of the page identification kind belongs to an option that is
// hidden.
const KindTypes *TypesOf(int kind) {
  static const KindTypes choice{{"横向", "纵向", "特殊"}, 45, "2,2,15,15", true};
  static const KindTypes number{{"条形码", "二维码", "填涂框"}, 45, "13,2,26,15", false};
  static const KindTypes pageId{{"常规", "文字识别", ""}, 60, "23,2,36,15", false};
  switch (kind) {
  case AREA_CHOICE:
    return &choice;
  case AREA_BARCODE:
    return &number;
  case AREA_PAGEID:
    return &pageId;
  default:
    return nullptr;
  }
}

std::string CheckImage(const char *file, const char *dest) {
  return std::string("file='image\\") + file + "' dest='" + dest + "' source='0,0,13,13'";
}

// The example picture, or hidden.
void ShowExample(CControlUI *control, const char *picture, int width, int height, int left) {
  // Without a picture the control is only hidden; its old image and size stay until the next
  // picture replaces them.
  control->SetVisible(picture != nullptr);
  if (!picture)
    return;
  control->SetBkImage(picture);
  control->SetFixedWidth(width);
  control->SetFixedHeight(height);
  control->SetPadding(RECT{left, 0, 0, 0});
}

} // namespace

// A list of 8 items lacks the AB volume mark, kind 3, so the items after the third move up by one:
// item 3 is kind 4 there, but kind 3 in the full list of 9. Without a list the number passes
// unchanged.
int ContentTemplate::KindOfItem(int nItem) const {
  return m_pComboOMR && m_pComboOMR->GetCount() == 8 && nItem > 2 ? nItem + 1 : nItem;
}

// The inverse of KindOfItem: with 8 items kind 4 is item 3 and kind 8 is item 7, while kinds 0 to
// 2 keep their place.
int ContentTemplate::ItemOfKind(int nKind) const {
  return m_pComboOMR && m_pComboOMR->GetCount() == 8 && nKind > 3 ? nKind - 1 : nKind;
}

void ContentTemplate::SetAnchorItemText(const char *pText) {
  // The kind serves directly as item index, because the kinds ahead of the AB volume mark have the
  // same position in both list sizes.
  if (CControlUI *item = m_pComboOMR ? m_pComboOMR->GetItemAt(AREA_ANCHORS) : nullptr) {
    item->SetText(pText);
    m_pComboOMR->Invalidate();
  }
}

void ContentTemplate::SelectKindItemQuietly() {
  if (!m_pComboOMR)
    return;
  // The flag makes ShowKindHelp return at once if the selection notifies the page, so the list
  // follows m_nOmrKind without running the help and side switch again.
  m_bInKindHelp = true;
  m_pComboOMR->SelectItem(ItemOfKind(m_nOmrKind), false);
  m_bInKindHelp = false;
}

void ContentTemplate::OnKindItem(TNotifyUI &msg) { ShowKindHelp(msg.pSender); }

void ContentTemplate::ShowKindHelp(CControlUI *pSender) {
  if (m_bInKindHelp)
    return;
  // A null sender refreshes the page for the kind already in m_nOmrKind; otherwise the kind is
  // read from the list, with no selection counting as the first item.
  if (pSender) {
    const int item = m_pComboOMR->GetCurSel();
    m_nOmrKind = KindOfItem(item < 0 ? 0 : item);
  }
  const int kind = m_nOmrKind;
  ApplyKindTypes(kind);
  ApplyKindHelp(kind);

  if (!m_pCurrentPager)
    return;
  m_pCurrentPager->SetCurrentKind(kind);
  const int count = m_pCurrentPager->CountAreas(kind);
  m_pCurrentPager->HighlightAreas(m_bScrollToBox);
  // Clearing m_bScrollToBox suppresses the scrolling for one call only.
  m_bScrollToBox = true;
  if (count > 0 || kind == AREA_ANCHORS)
    return;
  // During a side switch the page must stay on the new side even if it has no box of this kind;
  // going on could select the side just left again.
  if (m_bSwitchingSide) {
    SelectKindItemQuietly();
    return;
  }
  // Only the other side of the volume has boxes of the kind: show that side.
  const int index = PageKeyToIndex(static_cast<int>(m_pCurrentPager->GetPageKey()));
  // Sides are paired by index, 0 with 1 and 2 with 3, so flipping the lowest bit stays within the
  // volume: 2 gives 3, 3 gives 2.
  const int other = index < 0 ? -1 : PageIndexToKey(index ^ 1);
  if (other < 0)
    return;
  // SideAt enters a null pager for a new key, hence the test before use.
  ControlPager *side = SideAt(static_cast<PageKey>(other));
  if (side && side->CountAreas(kind) > 0)
    if (COptionUI *option = SideOption(index ^ 1))
      option->Selected(true);
}

void ContentTemplate::ApplyKindTypes(int nKind) {
  const KindTypes *types = TypesOf(nKind);
  std::array<COptionUI *, 3> options{};
  for (std::size_t i = 0; i < options.size(); ++i)
    options[i] = dynamic_cast<COptionUI *>(
        m_pConfigOMR->FindSubControl(("Choice" + std::to_string(i + 1)).c_str()));
  CControlUI *picture = m_pConfigOMR->FindSubControl(_T("ChoiceImage"));

  // The choice kind needs room for its layout picture; height 0 hides the panel.
  const int height = nKind == AREA_CHOICE ? 160 : types ? 60 : 0;
  const int around = nKind == AREA_CHOICE ? 200 : types ? 100 : 40;
  m_pConfigOMR->SetFixedHeight(height);
  m_pConfigOMR->SetVisible(height > 0);
  CControlUI *container = m_pConfigOMR->GetParent();
  // Three enclosing containers are resized along with the panel, the outermost one pixel taller:
  // 200, 200, 201 for the choice kind.
  for (int level = 0; container && level < 3; ++level, container = container->GetParent())
    container->SetFixedHeight(level == 2 ? around + 1 : around);
  if (CControlUI *parent = m_pConfigOMR->GetParent())
    parent->SetBkImage(types ? "image\\TEMPL_HSEPITEM.png" : "");
  if (picture)
    picture->SetVisible(nKind == AREA_CHOICE);
  if (!types)
    return;

  // The same three options serve every kind with types, so each property is set anew, including
  // the padding and visibility that only page identification changes.
  for (std::size_t i = 0; i < options.size(); ++i) {
    COptionUI *option = options[i];
    if (!option)
      continue;
    option->SetText(types->labels[i]);
    option->SetFixedWidth(types->width);
    option->SetNormalImage(CheckImage("CTRL_CHECK4_FORE.png", types->imageDest).c_str());
    option->SetSelectedImage(CheckImage("CTRL_CHECK4_SELECT.png", types->imageDest).c_str());
    option->SetAttribute(_T("align"), types->rightAligned ? _T("right") : _T("left"));
    if (nKind == AREA_PAGEID)
      option->SetTextPadding(RECT{i == 0 ? 5 : 17, 0, 0, 0});
    else
      option->SetTextPadding(RECT{});
  }
  if (options[2])
    options[2]->SetVisible(nKind != AREA_PAGEID);

  // The side's own type, read without changing it; the first option without a side.
  int index = 0;
  // Passing -1 queries the type. Choice layouts count from 0, the other two from 1, so a stored
  // area type 3 becomes index 2.
  if (m_pCurrentPager) {
    if (nKind == AREA_CHOICE)
      index = m_pCurrentPager->SetChoiceLayout(-1);
    else if (nKind == AREA_BARCODE)
      index = m_pCurrentPager->SetAreaType(-1) - 1;
    else
      index = m_pCurrentPager->SetPageIdType(-1) - 1;
  }
  // A type of 0 would give -1 and falls back to the first option; page identification stops at 1
  // because its third option is hidden.
  index = std::clamp(index, 0, nKind == AREA_PAGEID ? 1 : 2);
  if (nKind == AREA_CHOICE && picture)
    picture->SetBkImage(kChoiceLayoutPictures[static_cast<std::size_t>(index)]);
  // Selecting the option below can reach OnKindType, which would show the advice box though the
  // user chose nothing. The previous value is put back, not simply true.
  const bool advice = m_bPageIdAdvice;
  m_bPageIdAdvice = false;
  if (COptionUI *option = options[static_cast<std::size_t>(index)])
    option->Selected(true);
  m_bPageIdAdvice = advice;
}

void ContentTemplate::ApplyKindHelp(int nKind) {
  const bool inRange = nKind >= 0 && nKind < kKindCount;
  m_pInstructions1->SetShowHtml(true);
  m_pInstructions1->SetText(inRange ? kInstructions1[static_cast<std::size_t>(nKind)] : "");
  m_pInstructions2->SetShowHtml(true);
  m_pInstructions2->SetText(nKind == AREA_OPTION ? kInstructions2Option : "");
  m_pInstructions2->SetVisible(nKind == AREA_OPTION);
  // The option kind gives up 100 of the height to make room for the second text.
  const int height = nKind == AREA_OPTION ? 175 : 275;
  m_pParentInstructions1->SetFixedHeight(height);
  m_pInstructions1->SetFixedHeight(height);

  if (nKind == AREA_ANCHORS) {
    ShowExample(m_pExampleImage1, "image\\example_location_mark.png", 155, 106, 8);
    ShowExample(m_pExampleImage2, nullptr, 0, 0, 0);
  } else if (nKind == AREA_OPTION) {
    ShowExample(m_pExampleImage1, "image\\example_choose_1.png", 146, 131, 12);
    ShowExample(m_pExampleImage2, "image\\example_choose_2.png", 146, 131, 12);
  } else {
    ShowExample(m_pExampleImage1, nullptr, 0, 0, 0);
    ShowExample(m_pExampleImage2, nullptr, 0, 0, 0);
  }
}

void ContentTemplate::OnKindType(TNotifyUI &msg) {
  auto *option = static_cast<COptionUI *>(msg.pSender->GetInterface(DUI_CTR_OPTION));
  // An option losing its selection is ignored; only the newly selected one sets the type.
  if (!option || !option->IsSelected())
    return;
  const std::string name = option->GetName();
  // The type comes from the control's name: "Choice2" has seven characters and its last gives
  // index 1. Names of another length, or ending outside 1 to 3, are ignored.
  const int index = name.size() == 7 ? name[6] - '1' : -1;
  if (index < 0 || index > 2)
    return;
  if (m_nOmrKind == AREA_CHOICE) {
    if (CControlUI *picture = m_pConfigOMR->FindSubControl(_T("ChoiceImage")))
      picture->SetBkImage(kChoiceLayoutPictures[static_cast<std::size_t>(index)]);
    if (m_pCurrentPager)
      m_pCurrentPager->SetChoiceLayout(index);
    return;
  }
  if (!m_pCurrentPager)
    return;
  if (m_nOmrKind != AREA_PAGEID) {
    m_pCurrentPager->SetAreaType(index + 1);
    return;
  }
  // The type is stored before the modal advice box opens, so it already applies while the box
  // waits.
  m_pCurrentPager->SetPageIdType(index + 1);
  if (index == 1 && m_bPageIdAdvice)
    ::MessageBox(m_hWnd, kPageIdAdvice, "提示", MB_OK);
}
