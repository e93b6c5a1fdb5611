// Area boxes on a page: which kinds move by keys and by mouse, where the two buttons sit,
// copying and deleting columns and options through the flyout menu, and editing a question
// number in place.
#include "template_test_support.h"

#include <ui/container.h>
#include <ui/control_widget.h>
#include <win/desktop.h>

#include <QApplication>
#include <QTest>

#include <cstdint>
#include <functional>
#include <limits>

namespace {

using namespace templatetest;

// Opaque magenta in ARGB order: the border colour the tests expect on a freshly copied column or
// option, which sets it apart from what was loaded.
constexpr DWORD kMagenta = 0xFFFF00FF;

// Mouse points in these tests come from the laid-out position, so the control must have been
// placed and the event queue pumped before this is asked.
POINT CentreOf(CControlUI *control) {
  const RECT &rc = control->GetPos();
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

// A sub-box keeps its rect and value as text in the control's user data, and this reads them back.
// The tests dereference the result directly, so pass only number, option or column controls whose
// text parses.
std::optional<SubBoxValue> ValueOf(CControlUI *control) {
  return ParseSubBoxValue(control->GetUserData());
}

// RECT is a plain struct without operator==, hence the comparison edge by edge.
bool SameRect(const RECT &a, const RECT &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A one-question choice box: number 7 and two options side by side.
const char kChoiceQuestion[] = R"([{"type":0,"direction":0,"area":[100,100,300,140],"index":7,
    "number":[104,110,134,130],"options":[[140,110,160,130,0],[180,110,200,130,0]]}])";

// Fixture for tests that put boxes on one blank page. Each test calls Open first, then builds
// boxes with Load or LoadRectBox, drives them with Mouse, DragBy or notifications, and reads the
// outcome from the box rect or from the sub-boxes' user data. Events go straight to a chosen
// control, so what lies under the point does not decide who receives them.
class BoxTest : public PagerFixture {
protected:
  // The window class picks the mode: boxes opened under "CheckTemplateWindow" report
  // IsInCheckDialog, while the default class gives the editor's behaviour. The page is shown and
  // laid out before a box is created on it.
  void Open(const char *className = "SkinWindow") {
    OpenWindow(className);
    pager = AddPager();
    pager->SetImage(BlankPage(800, 1000), false, "ImageLayoutCurrent");
    pager->ShowPage();
    kit->PumpUntilIdle();
  }
  // A box of the kind loaded from the value, laid out.
  ControlDrawer *Load(int kind, const RECT &rect, const Json::Value &value) {
    // The rect given here only creates the box; the loaded value may set another one. Place must
    // follow LoadJson so that the controls take positions from the loaded data, and the pump lets
    // that layout finish before a test reads it.
    ControlDrawer *box = pager->CreateArea(kind, rect);
    EXPECT_NE(box, nullptr);
    box->LoadJson(value, 0x10001, false);
    box->Place();
    kit->PumpUntilIdle();
    return box;
  }
  // Builds the smallest value each kind can load, so that a test can loop over the kinds with one
  // rect.
  ControlDrawer *LoadRectBox(int kind, const RECT &rect) {
    Json::Value value(Json::objectValue);
    value["rect"] = Rect(rect.left, rect.top, rect.right, rect.bottom);
    // These two kinds load a list of rects, so the single rect is wrapped in an array instead of
    // being passed as an object.
    if (kind == AREA_ANCHORS || kind == AREA_COURSE) {
      Json::Value one(Json::arrayValue);
      one.append(value["rect"]);
      return Load(kind, rect, one);
    }
    if (kind == AREA_BARCODE)
      value["type"] = 1;
    // A choice box ignores the value built above and loads the fixed question, whose coordinates
    // stay around 100,100 to 300,140 whatever rect the caller passes.
    if (kind == AREA_CHOICE)
      return Load(kind, rect, ParseJson(kChoiceQuestion));
    // The number and the group of an option box are given as strings, unlike the integer "index"
    // of a choice question.
    if (kind == AREA_OPTION) {
      value["index"] = "3";
      value["group"] = "A";
    }
    return Load(kind, rect, value);
  }
  CPaintManagerUI &Manager() { return *window->GetPaintManager(); }
  // Keys are the buttons held during the event, so a release or a plain hover has to pass 0.
  // Pumping after each event means the caller sees the finished effect.
  void Mouse(CControlUI *control, int type, POINT pt, WORD keys = MK_LBUTTON) {
    Manager().DispatchMouse(control, type, pt, keys);
    kit->PumpUntilIdle();
  }
  // Presses the left button on the control, moves the pointer in `steps` equal steps by
  // (dx, dy) in all and releases it.
  void DragBy(CControlUI *control, int dx, int dy, int steps = 1) {
    // The start is read once, before the press, because the control may move along with the
    // pointer and its centre with it.
    const POINT start = CentreOf(control);
    Mouse(control, UIEVENT_BUTTONDOWN, start);
    // Each point is worked out from the start and not from the previous point, so integer division
    // loses nothing in the end. A drag by 30,20 in 3 steps visits offsets 10,6 then 20,13 then
    // 30,20.
    for (int i = 1; i <= steps; ++i)
      Mouse(control, UIEVENT_MOUSEMOVE, POINT{start.x + dx * i / steps, start.y + dy * i / steps});
    Mouse(control, UIEVENT_BUTTONUP, POINT{start.x + dx, start.y + dy}, 0);
  }
  // Columns are the direct children of the box's content. Inside a column, child 0 is the question
  // number and the options follow from child 1. The cast is unchecked, so the index must name an
  // existing column.
  CContainerUI *Column(ControlDrawer *box, int index) {
    return static_cast<CContainerUI *>(box->GetContent()->GetItemAt(index));
  }
  // The press alone opens the flyout, so no release is sent.
  void RightClick(CControlUI *control) {
    Mouse(control, UIEVENT_RBUTTONDOWN, CentreOf(control), MK_RBUTTON);
  }
  // The visible pop-up's control of that name, or null.
  static CControlUI *PopupControl(const char *name) {
    // The flyout is a top-level Qt popup and not part of the test window, so it is searched for
    // among the application's windows. Hidden popups are skipped: a menu that has closed but still
    // exists counts as gone.
    for (QWidget *top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || top->windowType() != Qt::Popup)
        continue;
      for (auto *widget : top->findChildren<ControlWidget *>())
        if (widget->Control() && widget->Control()->GetName() == name)
          return widget->Control();
    }
    return nullptr;
  }

  // Null until Open has run.
  TestPager *pager = nullptr;
};

// Each kind gets the same drag by 30,20 and one press of the right arrow key. An anchor box ends
// 31 to the right, 30 from the drag and 1 from the key, and 20 lower; any other kind must stay
// exactly where it was loaded.
TEST_F(BoxTest, InTheEditorOnlyAnchorsMoveByKeysAndMouse) {
  Open();
  for (int kind = AREA_PAGEID; kind <= AREA_OPTION; ++kind) {
    SCOPED_TRACE(kind);
    const RECT start{100, 100, 200, 160};
    ControlDrawer *box = LoadRectBox(kind, start);
    // Compared with the rect after loading, not with the one requested, since loading may adjust
    // it.
    const RECT loaded = box->GetRect();
    DragBy(box->GetContent(), 30, 20);
    kit->SendKey(*window, 0x27); // right
    const RECT now = box->GetRect();
    if (kind == AREA_ANCHORS) {
      EXPECT_EQ(now.left, loaded.left + 31);
      EXPECT_EQ(now.top, loaded.top + 20);
      EXPECT_EQ(box->GetContent()->GetBorderColor(), 0xFFFF0000u);
    } else {
      EXPECT_TRUE(SameRect(now, loaded));
    }
    pager->ClearAreas();
  }
}

// At drag zoom 100 one view pixel is one image pixel. The three steps add up to 30,20 and the down
// key adds 1, which gives 30 and 21. The unchanged width shows that the box was moved and not
// stretched.
TEST_F(BoxTest, InTheCheckDialogEveryKindButTheVolumeMarkMoves) {
  Open("CheckTemplateWindow");
  pager->SetDragZoom(100);
  for (int kind = AREA_PAGEID; kind <= AREA_ANSWER; ++kind) {
    SCOPED_TRACE(kind);
    ControlDrawer *box = LoadRectBox(kind, RECT{100, 100, 200, 160});
    ASSERT_TRUE(box->IsInCheckDialog());
    const RECT loaded = box->GetRect();
    DragBy(box->GetContent(), 30, 20, 3);
    kit->SendKey(*window, VK_DOWN);
    const RECT now = box->GetRect();
    if (kind == AREA_VOLUMN) {
      EXPECT_TRUE(SameRect(now, loaded));
    } else {
      EXPECT_EQ(now.left, loaded.left + 30);
      EXPECT_EQ(now.top, loaded.top + 21);
      EXPECT_EQ(now.right - now.left, loaded.right - loaded.left);
    }
    // The press told the dialog, which marked the box; the release took the mark back.
    ASSERT_FALSE(window->selected.empty());
    // The list grows with every kind in the loop, so the last entry is the one that belongs to
    // this box.
    EXPECT_EQ(window->selected.back().first, box);
    EXPECT_EQ(window->selected.back().second, kind);
    pager->ClearAreas();
  }
}

TEST_F(BoxTest, ASlowDragAt150PercentMovesTheBox) {
  Open("CheckTemplateWindow");
  pager->Zoom(500, false);
  pager->SetDragZoom(150);
  kit->PumpUntilIdle();
  ControlDrawer *box = LoadRectBox(AREA_ABSENT, RECT{100, 100, 200, 160});
  // Ten one-pixel steps: 0.7 image pixels each.
  DragBy(box->GetContent(), 10, 0, 10);
  // 10 steps of 0.7 make 7, so the left edge goes from 100 to 107. Cutting each step down to whole
  // pixels would leave the box at 100, and rounding each one up would give 110, so the fractions
  // have to survive from one move to the next.
  EXPECT_EQ(box->GetRect().left, 107);
  EXPECT_EQ(box->GetRect().right, 207);
}

// The factor is in thousandths of an image pixel per view pixel: at zoom 50 it is 2000, so 10 view
// pixels move a box by 20. The factors go in steps and are not the exact inverse of the zoom: 130
// and 120 share 900, and 200 gives 700 where the inverse would be 500.
TEST_F(BoxTest, DragFactorsFollowTheZoomTable) {
  const std::pair<int, int> table[] = {{200, 700}, {130, 900}, {120, 900}, {100, 1000},
                                       {50, 2000}, {41, 2180}, {38, 2600}, {34, 3000},
                                       {32, 3000}, {31, 3400}, {20, 5000}, {0, 5000}};
  for (const auto &[zoom, permille] : table)
    EXPECT_EQ(CheckDialogDragPermille(zoom), permille) << zoom;
}

// Items 1 and 2 of a box are its clear and settings buttons, with positions relative to the box.
// The upper box has them below its content, the lower one has them laid over the content's bottom
// edge.
TEST_F(BoxTest, TheButtonsSitUnderTheContentOrOverItsBottomEdge) {
  Open();
  ControlDrawer *top = LoadRectBox(AREA_CHOICE, RECT{100, 100, 300, 140});
  ControlDrawer *bottom = LoadRectBox(AREA_ABSENT, RECT{100, 640, 150, 690});
  auto clear = [](ControlDrawer *box) { return static_cast<CControlUI *>(box->GetItemAt(1)); };
  auto settings = [](ControlDrawer *box) { return static_cast<CControlUI *>(box->GetItemAt(2)); };
  // 40 is the content's height, 140 - 100, so the button begins right where the content ends.
  EXPECT_EQ(clear(top)->GetFixedXY().cy, 40);
  EXPECT_EQ(settings(top)->GetFixedXY().cx, 80);
  // The content is 50 high and the button starts 35 above its lower edge, at 15.
  EXPECT_EQ(clear(bottom)->GetFixedXY().cy, 50 - 35);
  // The content is only 50 wide, yet the box is 160 wide: it must leave room for the buttons, the
  // second of which starts at 80.
  EXPECT_EQ(bottom->GetFixedWidth(), 160);
  EXPECT_EQ(bottom->GetFixedHeight(), 50 + 35);

  EXPECT_EQ(std::string(settings(top)->GetName()), "ChoiceConf2");
  Mouse(top->GetContent(), UIEVENT_MOUSEENTER, CentreOf(top->GetContent()), 0);
  EXPECT_TRUE(clear(top)->IsVisible());
  EXPECT_TRUE(settings(top)->IsVisible());
  // Hovering shows only the buttons that the kind has: this kind can be cleared but offers no
  // settings.
  Mouse(bottom->GetContent(), UIEVENT_MOUSEENTER, CentreOf(bottom->GetContent()), 0);
  EXPECT_TRUE(clear(bottom)->IsVisible());
  EXPECT_FALSE(settings(bottom)->IsVisible());
  Mouse(top->GetContent(), UIEVENT_MOUSELEAVE, POINT{}, 0);
  EXPECT_FALSE(clear(top)->IsVisible());

  // Computed anchors cannot be cleared.
  pager->SetAnchorMode(1);
  ControlDrawer *anchor = LoadRectBox(AREA_ANCHORS, RECT{400, 400, 430, 420});
  Mouse(anchor->GetContent(), UIEVENT_MOUSEENTER, CentreOf(anchor->GetContent()), 0);
  EXPECT_FALSE(clear(anchor)->IsVisible());
}

// Copying appends the new column after the existing ones, moved down by 5 so that it does not hide
// its source.
TEST_F(BoxTest, ACopiedColumnLiesFivePixelsLowerInMagentaWithoutNumber) {
  Open();
  ControlDrawer *box = LoadRectBox(AREA_CHOICE, RECT{100, 100, 300, 140});
  CContainerUI *source = Column(box, 0);
  // Sends the notification directly instead of going through the flyout, which has its own test.
  Manager().SendNotify(source, "menu_Copy");
  kit->PumpUntilIdle();
  ASSERT_EQ(box->GetContent()->GetCount(), 2);
  CContainerUI *copy = Column(box, 1);
  EXPECT_EQ(copy->GetTag(), SUBBOX_TAG_COLUMN);
  EXPECT_EQ(copy->GetBorderColor(), kMagenta);
  const RECT sourceRect = ValueOf(source)->rc;
  const RECT copyRect = ValueOf(copy)->rc;
  EXPECT_TRUE(SameRect(copyRect, RECT{sourceRect.left, sourceRect.top + 5, sourceRect.right,
                                      sourceRect.bottom + 5}));
  ASSERT_EQ(copy->GetCount(), source->GetCount());
  // The children keep their tags and their own border colours; magenta goes to the column's frame
  // alone. Values become 0, which matters for child 0: the source keeps number 7 and the copy's
  // number has empty text.
  for (int i = 0; i < copy->GetCount(); ++i) {
    const SubBoxValue original = *ValueOf(source->GetItemAt(i));
    const SubBoxValue copied = *ValueOf(copy->GetItemAt(i));
    EXPECT_EQ(copied.value, 0);
    EXPECT_EQ(copied.rc.top, original.rc.top + 5);
    EXPECT_EQ(copy->GetItemAt(i)->GetTag(), source->GetItemAt(i)->GetTag());
    EXPECT_EQ(copy->GetItemAt(i)->GetBorderColor(), source->GetItemAt(i)->GetBorderColor());
  }
  EXPECT_EQ(std::string(copy->GetItemAt(0)->GetText()), "");
  EXPECT_EQ(std::string(source->GetItemAt(0)->GetText()), "7");
  // The copy has no number until one is set.
  Json::Value member;
  // Writing reports the missing number as an error but still fills in the member, with index 0 for
  // the second column.
  EXPECT_EQ(box->WriteChoice(member), TEMPLATE_ERR_CHOICE_INDEX);
  EXPECT_EQ(member[1u]["index"].asInt(), 0);
}

// The place of the new option depends on how all the options lie, not on which one was copied: the
// second case copies the first option and the new one lands between the second and the third.
TEST_F(BoxTest, ACopiedOptionGoesAfterTheOnlyOneOrIntoTheLargestGap) {
  Open();
  struct Case {
    const char *name;
    const char *question;
    int copied;    // index of the option copied among the column's children
    RECT expected; // the new option
  };
  // First case: the option ends at 160, so the new one starts at 170 and keeps the width of 20.
  // Second case: the gaps are 20 and 60, so it goes into the wider one at the smaller spacing,
  // from 200 + 20 = 220 to 240. Third case: the vertical gap is 10 and the last option ends at
  // 150, so the new one runs from 160 to 170.
  const Case cases[] = {
      {"the only option: 10 pixels after it",
       R"([{"direction":0,"area":[100,100,300,140],"index":1,"number":[104,110,134,130],
          "options":[[140,110,160,130,3]]}])",
       1, RECT{170, 110, 190, 130}},
      {"three options: into the largest gap with the smallest spacing",
       R"([{"direction":0,"area":[100,100,400,140],"index":1,"number":[104,110,134,130],
          "options":[[140,110,160,130,0],[180,110,200,130,0],[260,110,280,130,0]]}])",
       1, RECT{220, 110, 240, 130}},
      {"one under another: below the last",
       R"([{"direction":1,"area":[100,100,140,300],"index":1,"number":[104,104,134,114],
          "options":[[110,120,130,130,0],[110,140,130,150,0]]}])",
       2, RECT{110, 160, 130, 170}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ControlDrawer *box = Load(AREA_CHOICE, RECT{100, 100, 300, 140}, ParseJson(c.question));
    CContainerUI *column = Column(box, 0);
    const int before = column->GetCount();
    CControlUI *copied = column->GetItemAt(c.copied);
    Manager().SendNotify(copied, "menu_Copy");
    kit->PumpUntilIdle();
    ASSERT_EQ(column->GetCount(), before + 1);
    // The new option is appended as the last child even when it lies between two others on the
    // page, so child order need not match the order by position.
    CControlUI *added = column->GetItemAt(before);
    EXPECT_TRUE(SameRect(ValueOf(added)->rc, c.expected))
        << ValueOf(added)->rc.left << "," << ValueOf(added)->rc.top;
    EXPECT_EQ(ValueOf(added)->value, ValueOf(copied)->value);
    EXPECT_EQ(added->GetBorderColor(), kMagenta);
    EXPECT_EQ(added->GetBorderSize(), 3);
    // The column and the area grew around it.
    EXPECT_GE(ValueOf(column)->rc.right, c.expected.right + 2);
    EXPECT_GE(ValueOf(column)->rc.bottom, c.expected.bottom + 2);
    EXPECT_GE(box->GetRect().right, ValueOf(column)->rc.right);
    EXPECT_GE(box->GetRect().bottom, ValueOf(column)->rc.bottom);
    pager->ClearAreas();
  }
}

// One flyout serves both targets, and its label texts change with the control that was clicked.
// The steps build on each other: an option is deleted, the column is copied, a menu is dismissed
// and the copy is deleted.
TEST_F(BoxTest, TheFlyoutCopiesAndDeletesOptionsAndColumns) {
  Open();
  ControlDrawer *box = LoadRectBox(AREA_CHOICE, RECT{100, 100, 300, 140});
  CContainerUI *column = Column(box, 0);
  CControlUI *option = column->GetItemAt(1);

  RightClick(option);
  auto *copyLabel = dynamic_cast<CLabelUI *>(PopupControl("labelCopy"));
  auto *deleteLabel = dynamic_cast<CLabelUI *>(PopupControl("labelDelete"));
  ASSERT_NE(copyLabel, nullptr);
  ASSERT_NE(deleteLabel, nullptr);
  EXPECT_EQ(std::string(copyLabel->GetText()), "复制选项");
  EXPECT_EQ(std::string(deleteLabel->GetText()), "删除选项");
  kit->Click(PopupControl("menu_Delete"));
  kit->PumpUntilIdle();
  EXPECT_EQ(PopupControl("menu_Delete"), nullptr);
  ASSERT_EQ(column->GetCount(), 2);
  // The remaining option is the one that began at 180, which shows that the clicked option went
  // and not its neighbour.
  EXPECT_EQ(ValueOf(column->GetItemAt(1))->rc.left, 180);

  RightClick(column);
  ASSERT_NE(PopupControl("labelCopy"), nullptr);
  EXPECT_EQ(std::string(PopupControl("labelCopy")->GetText()), "复制题框");
  EXPECT_EQ(std::string(PopupControl("labelDelete")->GetText()), "删除题框");
  kit->Click(PopupControl("menu_Copy"));
  ASSERT_EQ(box->GetContent()->GetCount(), 2);

  // A press outside closes the menu without a choice.
  RightClick(Column(box, 1));
  ASSERT_NE(PopupControl("menu_Delete"), nullptr);
  QWidget *popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  // The point is relative to the popup, so negative coordinates lie outside it, up and to the
  // left.
  QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-40, -40));
  kit->PumpUntilIdle();
  EXPECT_EQ(PopupControl("menu_Delete"), nullptr);
  EXPECT_EQ(box->GetContent()->GetCount(), 2);

  RightClick(Column(box, 1));
  kit->Click(PopupControl("menu_Delete"));
  EXPECT_EQ(box->GetContent()->GetCount(), 1);
}

TEST_F(BoxTest, NumberBoxesOpenNoMenuAndOptionsNoEdit) {
  Open();
  ControlDrawer *box = LoadRectBox(AREA_CHOICE, RECT{100, 100, 300, 140});
  CContainerUI *column = Column(box, 0);
  RightClick(column->GetItemAt(0));
  EXPECT_EQ(PopupControl("menu_Copy"), nullptr);
  kit->DoubleClick(column->GetItemAt(1));
  // Still the number and two options: a double click on an option adds no edit control.
  EXPECT_EQ(column->GetCount(), 3);
}

// Accepted are whole numbers from 1 to 999 without a leading zero. A refused entry brings up a
// message and leaves the old number in place, so after "999" the later cases all expect 999 again.
TEST_F(BoxTest, AQuestionNumberIsEditedInPlace) {
  Open();
  struct Case {
    const char *typed;
    bool taken;
  };
  const Case cases[] = {{"7", true},  {"999", true},   {"012", false},
                        {"0", false}, {"1000", false}, {"", false}};
  ControlDrawer *box = LoadRectBox(AREA_CHOICE, RECT{100, 100, 300, 140});
  CContainerUI *column = Column(box, 0);
  CControlUI *number = column->GetItemAt(0);
  int shown = 0;
  int expected = 7;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    // The answer has to be ready beforehand, because the message appears while the focus change
    // below is being handled.
    kit->AnswerMessageBoxes({IDOK});
    kit->DoubleClick(number);
    // The edit is added as a fourth child, after the number and the two options, and the number is
    // hidden while the edit is open.
    ASSERT_EQ(column->GetCount(), 4);
    auto *edit = dynamic_cast<CEditUI *>(column->GetItemAt(3));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetTag(), SUBBOX_TAG_EDIT);
    EXPECT_EQ(std::string(edit->GetText()), std::to_string(expected));
    EXPECT_FALSE(number->IsVisible());
    EXPECT_EQ(Manager().GetFocus(), edit);
    edit->SetText(c.typed);
    // Taking the focus away is what ends the edit and checks the entry.
    Manager().SetFocus(nullptr);
    kit->PumpUntilIdle();
    if (c.taken)
      expected = std::atoi(c.typed);
    EXPECT_EQ(ValueOf(number)->value, expected);
    EXPECT_EQ(std::string(number->GetText()), std::to_string(expected));
    EXPECT_TRUE(number->IsVisible());
    EXPECT_EQ(column->GetCount(), 3);
    // The recorded messages add up over the loop, so the expected count rises by one only for a
    // refused entry.
    shown += c.taken ? 0 : 1;
    ASSERT_EQ(static_cast<int>(kit->MessageBoxes().size()), shown);
    if (!c.taken) {
      EXPECT_EQ(kit->MessageBoxes().back().text,
                "不支持的题号格式，题号仅支持≤999的正整数，请修改题号！");
      EXPECT_EQ(kit->MessageBoxes().back().caption, "提示");
    }
  }

  // Enter takes the number and closes the edit as its focus goes.
  kit->DoubleClick(number);
  auto *edit = dynamic_cast<CEditUI *>(column->GetItemAt(3));
  ASSERT_NE(edit, nullptr);
  edit->SetText("42");
  Manager().SendNotify(edit, DUI_MSGTYPE_RETURN);
  kit->PumpUntilIdle();
  EXPECT_EQ(ValueOf(number)->value, 42);
  EXPECT_EQ(column->GetCount(), 3);
  // The result is one past the highest number in use: 42 gives 43.
  EXPECT_EQ(box->GetMaxQuestionNumber(), 43);
}

// Every case makes a fresh box, clears the page's changed flag, applies one edit and expects the
// flag to be set again. An edit path that forgets to set it fails under its own name. Add new
// kinds of edit to the table.
TEST_F(BoxTest, EveryEditOfABoxMarksItsPageChanged) {
  Open();
  // A question column with room to move inside its box, and options with room in the column.
  const Json::Value question = ParseJson(R"([{"direction":0,"area":[104,104,250,150],"index":7,
      "number":[108,110,134,130],"options":[[140,110,160,130,0],[180,110,200,130,0]]}])");
  // The column spans 104,104 to 250,150 inside a box reaching to 300,200, so a drag by 20,20 is
  // not stopped by the box's edges.
  auto choice = [&] { return Load(AREA_CHOICE, RECT{100, 100, 300, 200}, question); };
  auto option = [&](ControlDrawer *box) { return Column(box, 0)->GetItemAt(1); };
  const struct {
    const char *edit;
    std::function<ControlDrawer *()> make;
    // The edits return nothing because an ASSERT inside one leaves only that function; the loop
    // below still goes on to check the flag.
    std::function<void(ControlDrawer *)> apply;
  } cases[] = {
      {"question number edited in place", choice,
       [&](ControlDrawer *box) {
         kit->DoubleClick(Column(box, 0)->GetItemAt(0));
         auto *edit = dynamic_cast<CEditUI *>(Column(box, 0)->GetItemAt(3));
         ASSERT_NE(edit, nullptr);
         edit->SetText("8");
         Manager().SetFocus(nullptr);
         kit->PumpUntilIdle();
       }},
      {"option copied", choice,
       [&](ControlDrawer *box) { Manager().SendNotify(option(box), "menu_Copy"); }},
      {"column copied", choice,
       [&](ControlDrawer *box) { Manager().SendNotify(Column(box, 0), "menu_Copy"); }},
      {"option deleted", choice,
       [&](ControlDrawer *box) { Manager().SendNotify(option(box), "menu_Delete"); }},
      {"column deleted", choice,
       [&](ControlDrawer *box) { Manager().SendNotify(Column(box, 0), "menu_Delete"); }},
      {"column dragged", choice, [&](ControlDrawer *box) { DragBy(Column(box, 0), 20, 20); }},
      {"column moved by a key", choice,
       [&](ControlDrawer *box) {
         // The press makes the column the target of the key that follows.
         Mouse(Column(box, 0), UIEVENT_BUTTONDOWN, CentreOf(Column(box, 0)));
         kit->SendKey(*window, VK_DOWN);
       }},
      {"bubble dragged", choice, [&](ControlDrawer *box) { DragBy(option(box), 8, 0); }},
      {"anchor moved by a key",
       [&] {
         return LoadRectBox(AREA_ANCHORS, RECT{100, 100, 200, 160});
       },
       [&](ControlDrawer *box) {
         const POINT centre = CentreOf(box->GetContent());
         Mouse(box->GetContent(), UIEVENT_BUTTONDOWN, centre);
         Mouse(box->GetContent(), UIEVENT_BUTTONUP, centre, 0);
         // Checked before the key is sent, so that the flag seen at the end can only come from the
         // key.
         ASSERT_FALSE(pager->IsModified()) << "a click alone changes nothing";
         kit->SendKey(*window, 0x27); // right
       }},
      {"anchor dragged",
       [&] {
         return LoadRectBox(AREA_ANCHORS, RECT{100, 100, 200, 160});
       },
       [&](ControlDrawer *box) { DragBy(box->GetContent(), 30, 20); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.edit);
    ControlDrawer *box = c.make();
    // Reset after the box is made, so that changes from creating and loading it do not count.
    pager->SetModified(false);
    c.apply(box);
    kit->PumpUntilIdle();
    EXPECT_TRUE(pager->IsModified());
    pager->ClearAreas();
  }
}

// Unclamped, the height alone, huge - 10 minus -huge, would overflow an int, so the limits must be
// applied before any difference is taken.
TEST_F(BoxTest, HugeOrNegativeCoordinatesAreClampedBeforeAnyArithmetic) {
  Open();
  const int huge = std::numeric_limits<int>::max();
  Json::Value value(Json::objectValue);
  value["rect"] = Rect(huge - 1000, -huge, huge, huge - 10);
  ControlDrawer *box = Load(AREA_ABSENT, RECT{100, 100, 200, 160}, value);
  // Far beyond any page, yet small enough for the view's arithmetic.
  constexpr LONG kBound = 100000;
  const RECT rect = box->GetRect();
  for (const LONG edge : {rect.left, rect.top, rect.right, rect.bottom}) {
    EXPECT_LE(edge, kBound);
    EXPECT_GE(edge, -kBound);
  }
  // Placed at the highest zoom, its view rect is still a rect.
  pager->Zoom(5000, false);
  box->Place();
  kit->PumpUntilIdle();
  const RECT view = box->GetContent()->GetPos();
  EXPECT_GE(view.right, view.left);
  EXPECT_GE(view.bottom, view.top);
}

// Numbers 3 and 9 give a next number of 10. Renumbering from 21 follows the order of the columns
// and closes the gap, giving 21 and 22.
TEST_F(BoxTest, ColumnsAreRenumberedAndMoveWithTheirBox) {
  Open();
  ControlDrawer *box = Load(AREA_CHOICE, RECT{100, 100, 300, 200}, ParseJson(R"([
      {"direction":0,"area":[100,100,300,200],"index":3,"number":[104,110,134,130],"options":[[140,110,160,130,0]]},
      {"direction":0,"area":[100,100,300,200],"index":9,"number":[104,150,134,170],"options":[[140,150,160,170,0]]}])"));
  EXPECT_EQ(box->GetMaxQuestionNumber(), 10);
  EXPECT_EQ(box->RenumberQuestions(21), 0);
  EXPECT_EQ(ValueOf(Column(box, 0)->GetItemAt(0))->value, 21);
  EXPECT_EQ(ValueOf(Column(box, 1)->GetItemAt(0))->value, 22);
  // Moving shifts the sub-boxes too: the option at 140,150 goes to 150,145 together with the box.
  box->MoveBy(10, -5);
  EXPECT_TRUE(SameRect(ValueOf(Column(box, 1)->GetItemAt(1))->rc, RECT{150, 145, 170, 165}));
  EXPECT_TRUE(SameRect(box->GetRect(), RECT{110, 95, 310, 195}));
  // Resizing moves only the right and bottom edges, from 310,195 to 330,225, and leaves the
  // sub-boxes alone.
  box->ResizeBy(20, 30);
  EXPECT_TRUE(SameRect(box->GetRect(), RECT{110, 95, 330, 225}));
  EXPECT_TRUE(SameRect(ValueOf(Column(box, 1)->GetItemAt(1))->rc, RECT{150, 145, 170, 165}));
  box->ClearSubBoxes();
  // With no columns left there is nothing to renumber, which gives -1, and the next number starts
  // over at 1.
  EXPECT_EQ(box->RenumberQuestions(1), -1);
  EXPECT_EQ(box->GetMaxQuestionNumber(), 1);
}

// Boxes of the current kind get a red border of width 4 and the others a blue one of width 2.
TEST_F(BoxTest, HighlightingStressesTheCurrentKind) {
  Open();
  ControlDrawer *anchor = LoadRectBox(AREA_ANCHORS, RECT{10, 10, 40, 30});
  ControlDrawer *first = LoadRectBox(AREA_CHOICE, RECT{100, 100, 300, 140});
  ControlDrawer *second = LoadRectBox(AREA_CHOICE, RECT{100, 600, 300, 640});
  // Left and right are equal, so this box has no area. Although it is of the current kind,
  // highlighting must pass it over, so its border colour is recorded beforehand for comparison.
  ControlDrawer *empty = pager->CreateArea(AREA_CHOICE, RECT{5, 5, 5, 9});
  const DWORD emptyBorder = empty->GetContent()->GetBorderColor();
  pager->SetCurrentKind(AREA_CHOICE);
  EXPECT_EQ(pager->HighlightAreas(false), 0);
  for (ControlDrawer *box : {first, second}) {
    EXPECT_EQ(box->GetContent()->GetBorderColor(), 0xFFFF0000u);
    EXPECT_EQ(box->GetContent()->GetBorderSize(), 4);
  }
  EXPECT_EQ(anchor->GetContent()->GetBorderColor(), 0xFF0000FFu);
  EXPECT_EQ(anchor->GetContent()->GetBorderSize(), 2);
  EXPECT_EQ(empty->GetContent()->GetBorderColor(), emptyBorder);
  EXPECT_EQ(pager->HighlightAreas(true), 1);
}

} // namespace
