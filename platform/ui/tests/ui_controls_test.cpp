// Controls driven through the test kit on the fixture window and small skins.
#include "ui_fixture.h"

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/gif_anim.h>
#include <ui/layouts.h>
#include <ui/markup_text.h>
#include <ui/progress.h>

#include <QFontMetrics>
#include <QLineEdit>

using namespace DuiLib;

// Drives toolkit controls through the kit the way a user would, then compares their state and the
// notifications the window recorded with exact expected values. Set-up opens one fixture window
// and empties its record, so a test can count from zero what its own actions cause. A test finds a
// control by name, acts on it, pumps or moves the manual clock where the effect is queued or
// timed, and filters the record by kind. Tests that need a special layout open a second window,
// which keeps its own record. Others build controls directly or call the markup drawing functions
// with no window.
class ControlsTest : public UiTest {
protected:
  // The base set-up runs first because kit comes from the base fixture. A failed assertion here
  // also keeps the test body from running, so the bodies use window without checking it.
  void SetUp() override {
    UiTest::SetUp();
    window = kit->Open(Fixture("fixture_window.xml"));
    ASSERT_TRUE(window);
    // Drops whatever opening the window raised, since the tests expect exact counts such as one
    // "selectchanged".
    window->notifications.clear();
  }
  // Gives null both when the name is missing and when the control has another type, because the
  // kit's lookup ends in a dynamic_cast.
  template <class T> T *Find(const char *name) { return kit->Find<T>(*window, name); }
  // Returns copies in order of arrival, so a result is a snapshot and has to be fetched again
  // after further actions. The sender pointers are plain ones: once a control may have been
  // removed, compare them but don't follow them.
  std::vector<TNotifyUI> Of(const char *kind) const {
    std::vector<TNotifyUI> found;
    for (const auto &msg : window->notifications)
      if (msg.sType == kind)
        found.push_back(msg);
    return found;
  }
  // As a member of the derived fixture it is destroyed after TearDown has run, but before the base
  // fixture's own members.
  std::unique_ptr<uitest::SkinWindow> window;
};

TEST_F(ControlsTest, OptionGroupKeepsOneSelected) {
  auto *exam = Find<COptionUI>("NavExam");
  auto *scan = Find<COptionUI>("NavScan");
  ASSERT_TRUE(exam && scan);
  EXPECT_TRUE(exam->IsSelected());
  kit->Click(scan);
  EXPECT_TRUE(scan->IsSelected());
  EXPECT_FALSE(exam->IsSelected());
  // The option that loses its selection changes state too, so a second entry here would mean that
  // it had notified as well.
  auto changes = Of("selectchanged");
  ASSERT_EQ(changes.size(), 1u) << "only the newly selected option notifies";
  EXPECT_EQ(changes[0].pSender, scan);
  // The click comes before the state changes.
  auto kinds = window->Kinds();
  // Both searches must run on the one copy of the kinds, as iterators from two calls could not be
  // compared. A missing click gives the end iterator, which is not less than anything, so the
  // check fails. A missing change is already ruled out by the size assertion above.
  auto click = std::find(kinds.begin(), kinds.end(), "click:NavScan");
  auto change = std::find(kinds.begin(), kinds.end(), "selectchanged:NavScan");
  EXPECT_LT(click, change);
  kit->Click(scan);
  EXPECT_TRUE(scan->IsSelected()) << "a grouped option stays selected when clicked again";
}

// With no group each click flips the state: off to on with the first, back to off with the second.
TEST_F(ControlsTest, OptionWithoutGroupToggles) {
  auto window2 =
      kit->Open(Skin(R"(<VerticalLayout><Option name="Save" height="30"/></VerticalLayout>)"));
  auto *save = kit->Find<COptionUI>(*window2, "Save");
  kit->Click(save);
  EXPECT_TRUE(save->IsSelected());
  kit->Click(save);
  EXPECT_FALSE(save->IsSelected());
}

// "itemselect" carries the new index in wParam and the previous one in lParam. The selection goes
// 0, 2, 1, 0, and the step to 1 is silent. The last notification must therefore carry 1 and not 2,
// which shows that a silent selection still updates the remembered index.
TEST_F(ControlsTest, ComboItemSelectCarriesTheOldIndex) {
  auto *combo = Find<CComboUI>("ComboExam");
  ASSERT_TRUE(combo);
  EXPECT_EQ(combo->GetCurSel(), 0) << "the item selected in the skin";
  EXPECT_EQ(combo->GetText(), "期中考试");
  EXPECT_EQ(combo->GetItemAt(0)->GetUserData(), "e1");
  EXPECT_EQ(combo->GetItemAt(0)->GetToolTip(), "2024 秋季");
  kit->Choose(combo, 2);
  auto selects = Of("itemselect");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].wParam, 2u);
  EXPECT_EQ(selects[0].lParam, 0);
  EXPECT_EQ(combo->GetText(), "月考");
  combo->SelectItem(1, false, false);
  // Pumping before the count makes sure that a notification merely posted, not sent at once, would
  // be seen too.
  kit->PumpUntilIdle();
  EXPECT_EQ(Of("itemselect").size(), 1u) << "selecting without notifying";
  EXPECT_EQ(combo->GetCurSel(), 1);
  combo->SelectItem(0);
  // No pump is needed here: the notification has arrived by the time SelectItem returns.
  ASSERT_EQ(Of("itemselect").size(), 2u);
  EXPECT_EQ(Of("itemselect")[1].lParam, 1);
}

TEST_F(ControlsTest, ComboItemsCarryTagAndAddedItemsKeepTheSelection) {
  auto *combo = Find<CComboUI>("ComboExam");
  auto *item = new CListLabelElementUI;
  item->SetText("补考");
  item->SetTag(77);
  combo->AddAt(item, 0);
  EXPECT_EQ(combo->GetCurSel(), 1) << "the selected item moved down";
  EXPECT_EQ(combo->GetItemAt(0)->GetTag(), 77u);
  // Index 1 now holds the item that was selected at 0 before the insertion. Removing it leaves no
  // selection, so the index becomes -1 and the text empty; the neighbour is not selected in its
  // place.
  combo->RemoveAt(1);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_EQ(combo->GetText(), "");
}

// Counts how often the combo numbers it.
class CountedItem : public CListLabelElementUI {
public:
  // Takes the counter by reference so that all the items of a test add to the same total.
  explicit CountedItem(int &numbered) : m_numbered(numbered) {}
  // The call to the base class has to stay, because the item must still learn its position and the
  // test reads that back through GetIndex.
  void SetIndex(int iIndex) override {
    ++m_numbered;
    CListLabelElementUI::SetIndex(iIndex);
  }

private:
  // Refers to a local of the test body, so the items may be numbered only while that body is
  // running.
  int &m_numbered;
};

// Appending must cost one SetIndex call per item, 2000 in all. Renumbering the whole list on each
// add would give 1 + 2 + ... + 2000 = 2,001,000 calls.
TEST_F(ControlsTest, ComboItemsKeepTheirPositionAndAnAddAtTheEndNumbersOnlyItself) {
  auto *combo = Find<CComboUI>("ComboExam");
  combo->RemoveAll();
  int numbered = 0;
  constexpr int kRooms = 2000;
  for (int i = 0; i < kRooms; ++i)
    combo->Add(new CountedItem(numbered));
  // Renumbering every item on each add made a school of 1,667 rooms hold the window.
  EXPECT_EQ(numbered, kRooms);

  // The three edits shift positions in different ways: an insertion moves later items down, a
  // removal moves them up, and a move from 5 to 1500 shifts those in between. The count goes from
  // 2000 to 2001, back to 2000, and stays there.
  combo->AddAt(new CountedItem(numbered), 700);
  combo->RemoveAt(10);
  combo->SetItemIndex(combo->GetItemAt(5), 1500);
  ASSERT_EQ(combo->GetCount(), kRooms);
  for (int i = 0; i < combo->GetCount(); ++i) {
    auto *item = static_cast<IListItemUI *>(combo->GetItemAt(i)->GetInterface(DUI_CTR_LISTITEM));
    // The fatal form stops at the first wrong position, where the other form could print up to
    // 2000 failures.
    ASSERT_EQ(item->GetIndex(), i);
  }
}

// Link indexes start at 0, so index 1 is the second link of the text. The same index must come
// back in wParam, with the text control and not the list as sender.
TEST_F(ControlsTest, ListLinksRaiseLinkWithTheirIndex) {
  auto *list = Find<CListUI>("ListResult");
  ASSERT_EQ(list->GetCount(), 3);
  auto *links = Find<CTextUI>("RowLinks1");
  ASSERT_TRUE(links);
  ASSERT_EQ(links->GetLinkCount(), 2);
  EXPECT_EQ(*links->GetLinkContent(1), "rescan");
  ASSERT_TRUE(kit->ClickLink(links, 1));
  auto clicked = Of("link");
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0].pSender, links);
  EXPECT_EQ(clicked[0].wParam, 1u);
}

// Link numbers run on through the row instead of restarting in each column: column 2 holds link 0
// ("a"), and column 3 holds links 1 ("b") and 2 ("c"). Column 0 has no link and takes no number.
TEST_F(ControlsTest, ListTextRowNumbersLinksAcrossColumns) {
  auto *list = Find<CListUI>("ListResult");
  auto *row = new CListTextElementUI;
  list->Add(row);
  row->SetText(0, "20240104");
  row->SetText(2, "<a a>甲</a>");
  row->SetText(3, "<a b>乙</a> <a c>丙</a>");
  kit->PumpUntilIdle();
  ASSERT_EQ(row->GetLinkCount(), 3);
  EXPECT_EQ(*row->GetLinkContent(2), "c");
  ASSERT_TRUE(kit->ClickLink(row, 2));
  auto clicked = Of("link");
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0].wParam, 2u);
  EXPECT_EQ(clicked[0].pSender, row);
}

// The second click moves the selection from row 0 to row 2, so its notification has wParam 2 and
// lParam 0. Removing row 0 then shifts the selected row from index 2 to 1.
TEST_F(ControlsTest, ClickingARowSelectsItWithTheOldIndex) {
  auto *list = Find<CListUI>("ListResult");
  kit->Click(list->GetItemAt(0));
  kit->Click(list->GetItemAt(2));
  auto selects = Of("itemselect");
  ASSERT_EQ(selects.size(), 2u);
  EXPECT_EQ(selects[1].wParam, 2u);
  EXPECT_EQ(selects[1].lParam, 0);
  EXPECT_EQ(selects[1].pSender, list);
  EXPECT_EQ(list->GetCurSel(), 2);
  list->RemoveAt(0);
  EXPECT_EQ(list->GetCurSel(), 1) << "the selection follows its row";
}

// Reads the state flags a control keeps.
template <class Control> struct StateProbe : Control {
  // The base is a template parameter, so the inherited member is found only through this->.
  UINT State() const { return this->m_uButtonState; }
};

// Buttons, combos and rows of both kinds are hot while the mouse is over them, unless disabled.
TEST(HotState, FollowsTheMouseOverEnabledControls) {
  StateProbe<CButtonUI> button;
  StateProbe<CComboUI> combo;
  StateProbe<CListLabelElementUI> labelRow;
  StateProbe<CListContainerElementUI> containerRow;
  // A generic lambda, because State is not virtual and each probe is a separate type. Events go
  // straight to DoEvent, so no window or layout is needed.
  auto check = [](auto &control, const char *what) {
    TEventUI event;
    event.Type = UIEVENT_MOUSEENTER;
    control.DoEvent(event);
    EXPECT_TRUE(control.State() & UISTATE_HOT) << what;
    event.Type = UIEVENT_MOUSELEAVE;
    control.DoEvent(event);
    EXPECT_FALSE(control.State() & UISTATE_HOT) << what;
    // The control is disabled after the mouse has left, with the hot flag already off. The last
    // check thus tests that entering a disabled control does not set it, not that disabling clears
    // it.
    control.SetEnabled(false);
    event.Type = UIEVENT_MOUSEENTER;
    control.DoEvent(event);
    EXPECT_FALSE(control.State() & UISTATE_HOT) << what << " disabled";
  };
  check(button, "button");
  check(combo, "combo");
  check(labelRow, "label row");
  check(containerRow, "container row");
}

// Both row kinds share their clicks: "itemclick" from the row, then the row is selected.
TEST_F(ControlsTest, ClickingEitherRowKindRaisesItemClickAndSelects) {
  auto *list = Find<CListUI>("ListResult");
  auto *labelRow = new CListLabelElementUI;
  labelRow->SetText("label row");
  labelRow->SetFixedHeight(30);
  ASSERT_TRUE(list->AddAt(labelRow, 0));
  kit->PumpUntilIdle();
  // The label row was inserted at 0, which pushed the skin's first row to index 1. The assertion
  // below confirms that this row is of the other kind.
  CControlUI *containerRow = list->GetItemAt(1);
  ASSERT_NE(containerRow->GetInterface(DUI_CTR_LISTCONTAINERELEMENT), nullptr);
  for (CControlUI *row : {static_cast<CControlUI *>(labelRow), containerRow}) {
    // Cleared for each row so that the count of one "itemclick" applies to this row alone.
    window->notifications.clear();
    kit->Click(row);
    const auto clicks = Of("itemclick");
    ASSERT_EQ(clicks.size(), 1u) << row->GetClass();
    EXPECT_EQ(clicks[0].pSender, row);
    EXPECT_EQ(list->GetCurSel(), list->GetItemIndex(row)) << row->GetClass();
  }
  EXPECT_FALSE(labelRow->IsSelected()) << "one row selected at a time";
}

TEST_F(ControlsTest, ListScrollsWhenRowsOverflow) {
  auto *list = Find<CListUI>("ListResult");
  for (int i = 0; i < 30; ++i) {
    auto *row = new CListTextElementUI;
    list->Add(row);
    row->SetText(0, std::to_string(i).c_str());
    row->SetFixedHeight(30);
  }
  // The added rows alone need 30 × 30 = 900 pixels, more than the window's height of 480. The
  // scroll range is read only after pumping, when the layout has caught up with them.
  kit->PumpUntilIdle();
  SIZE range = list->GetScrollRange();
  EXPECT_GT(range.cy, 0);
  list->SelectItem(list->GetCount() - 1);
  kit->PumpUntilIdle();
  EXPECT_EQ(list->GetScrollPos().cy, range.cy) << "selecting the last row scrolls it into view";
  const RECT &body = list->GetList()->GetPos();
  EXPECT_LE(list->GetItemAt(list->GetCount() - 1)->GetPos().bottom, body.bottom);
}

TEST_F(ControlsTest, EditTypingNumberOnlyAndReturn) {
  auto *edit = Find<CEditUI>("EditNumber");
  kit->Type(edit, "12a3");
  EXPECT_EQ(edit->GetText(), "123") << "number-only drops letters";
  EXPECT_FALSE(Of("textchanged").empty());
  edit->SetSelAll();
  EXPECT_EQ(edit->GetSelText(), "123");
  // Equal start and end give an empty selection, which places the caret after the first character.
  edit->SetSel(1, 1);
  EXPECT_EQ(edit->GetCaretPos(), 1);
  // The key goes on to the focused control, which is the edit because Type focused it. Without
  // that focus the sender check below would not hold.
  kit->SendKey(*window, VK_RETURN);
  auto returns = Of("return");
  ASSERT_EQ(returns.size(), 1u);
  EXPECT_EQ(returns[0].pSender, edit);
}

TEST_F(ControlsTest, PasswordEditHidesItsText) {
  auto window2 = kit->Open(
      Skin(R"(<VerticalLayout><Edit name="Pass" password="true" height="30"/></VerticalLayout>)"));
  auto *edit = kit->Find<CEditUI>(*window2, "Pass");
  kit->Type(edit, "secret1");
  EXPECT_EQ(edit->GetText(), "secret1");
  // GetText returns the real characters, so the hiding can be seen only in the widget's echo mode.
  auto *line = dynamic_cast<QLineEdit *>(edit->GetEditWidget());
  ASSERT_TRUE(line);
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
}

TEST_F(ControlsTest, GifAdvancesWithTheClock) {
  auto *gif = Find<CGifAnimUI>("LoadingGif");
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->GetFrameCount(), 8);
  EXPECT_TRUE(gif->IsPlaying());
  EXPECT_EQ(gif->GetCurrentFrame(), 0);
  // Each step of 100 milliseconds moves one frame on, so three steps end at frame 3. The manual
  // clock makes this independent of real time.
  kit->AdvanceTime(100);
  EXPECT_EQ(gif->GetCurrentFrame(), 1);
  kit->AdvanceTime(100);
  kit->AdvanceTime(100);
  EXPECT_EQ(gif->GetCurrentFrame(), 3);
}

TEST_F(ControlsTest, ControlTimerRaisesTimerNotifications) {
  auto *scan = Find<CButtonUI>("ButtonScan");
  // The first argument is the timer's id, which comes back in wParam; the second is its interval.
  // Two steps of 50 milliseconds give two notifications.
  ASSERT_TRUE(scan->SetTimer(3000, 50));
  kit->AdvanceTime(50);
  kit->AdvanceTime(50);
  auto timers = Of("timer");
  ASSERT_EQ(timers.size(), 2u);
  EXPECT_EQ(timers[0].wParam, 3000u);
  scan->KillTimer(3000);
  // Long enough for four more periods, so a timer that survived KillTimer would raise the count
  // above 2.
  kit->AdvanceTime(200);
  EXPECT_EQ(Of("timer").size(), 2u);
}

// The first item shows without being selected explicitly. Selecting another swaps the visible
// flags, and both items stay in the window and can still be found.
TEST_F(ControlsTest, TabLayoutShowsOneItem) {
  auto window2 =
      kit->Open(Skin(R"(<TabLayout name="Tabs"><Label name="A"/><Label name="B"/></TabLayout>)"));
  auto *tabs = kit->Find<CTabLayoutUI>(*window2, "Tabs");
  EXPECT_TRUE(kit->Find(*window2, "A")->IsVisible());
  EXPECT_FALSE(kit->Find(*window2, "B")->IsVisible());
  tabs->SelectItem(1);
  EXPECT_FALSE(kit->Find(*window2, "A")->IsVisible());
  EXPECT_TRUE(kit->Find(*window2, "B")->IsVisible());
  EXPECT_EQ(tabs->GetCurSel(), 1);
}

// With a maximum of 10, the value 12 becomes 10 and -3 becomes 0; out-of-range values are clamped,
// not ignored.
TEST_F(ControlsTest, ProgressClampsItsValue) {
  CProgressUI progress;
  progress.SetMaxValue(10);
  progress.SetValue(12);
  EXPECT_EQ(progress.GetValue(), 10);
  progress.SetValue(-3);
  EXPECT_EQ(progress.GetValue(), 0);
}

TEST_F(ControlsTest, RemovingAClickedControlInsideItsOwnClickIsSafe) {
  auto *scan = Find<CButtonUI>("ButtonScan");
  struct Remover {
    bool OnNotify(void *param) {
      auto *msg = static_cast<TNotifyUI *>(param);
      // Other kinds pass through untouched. The sender is not used again after Remove, and
      // returning true lets the click travel on to the window.
      if (msg->sType == "click")
        static_cast<CContainerUI *>(msg->pSender->GetParent())->Remove(msg->pSender);
      return true;
    }
  } remover;
  scan->OnNotify += MakeDelegate(&remover, &Remover::OnNotify);
  kit->Click(scan);
  // From here on scan may only be looked up by name, as the control has been removed. The window
  // must still have received the click exactly once.
  EXPECT_EQ(Find<CButtonUI>("ButtonScan"), nullptr);
  EXPECT_EQ(Of("click").size(), 1u);
}

TEST_F(ControlsTest, FixturePictureShowsColouredRowsAndNavigation) {
  QImage picture = kit->Grab(*window);
  ASSERT_EQ(picture.size(), QSize(760, 480));
  auto *row1 = Find<CListUI>("ListResult")->GetItemAt(1);
  // Control positions are in window client coordinates and serve directly as pixel coordinates,
  // which relies on the picture having the window's size as asserted above. The samples lie a few
  // pixels inside a corner, clear of the very edge.
  const RECT &rc = row1->GetPos();
  EXPECT_EQ(picture.pixelColor(rc.left + 3, rc.top + 3), QColor(0xFF, 0xF1, 0xF0));
  auto *exam = Find<COptionUI>("NavExam");
  EXPECT_EQ(picture.pixelColor(exam->GetPos().left + 2, exam->GetPos().top + 2),
            QColor(0x2F, 0x6F, 0xB7))
      << "the selected option's colour";
}

// Built on the base fixture so that the tests open just the window they need.
class MouseTest : public UiTest {};

TEST_F(MouseTest, AContainerWithoutMouseInputPassesPressesOnButItsChildrenKeepTheirs) {
  auto window = kit->Open(Skin(R"(
    <VerticalLayout name="Root">
      <Container name="Glass" float="true" pos="0,0,200,200" mouse="false">
        <Button name="Inner" float="true" pos="10,10,60,40"/>
      </Container>
      <Label name="Plain" float="true" pos="250,0,350,100" mouse="false"/>
    </VerticalLayout>)"));
  ASSERT_TRUE(window);
  struct Presses {
    int count = 0;
    bool OnEvent(void *param) {
      // Counts presses that reach the root control itself. Returning true leaves the normal
      // handling of the event in place.
      count += static_cast<TEventUI *>(param)->Type == UIEVENT_BUTTONDOWN ? 1 : 0;
      return true;
    }
  } root;
  kit->Find(*window, "Root")->OnEvent += MakeDelegate(&root, &Presses::OnEvent);
  window->notifications.clear();

  // (35,25) is the centre of Inner, so the button takes the press and the root sees none.
  // (150,150) lies in Glass beside the button and (300,50) in Plain; both refuse the mouse, so the
  // root's count rises to 2.
  kit->ClickAt(*window, POINT{35, 25});
  EXPECT_EQ(window->Kinds(), (std::vector<std::string>{"setfocus:Inner", "click:Inner"}));
  EXPECT_EQ(root.count, 0);
  kit->ClickAt(*window, POINT{150, 150});
  kit->ClickAt(*window, POINT{300, 50});
  EXPECT_EQ(root.count, 2);
}

TEST_F(UiTest, AMarkupLineCutWithAnEllipsisShowsItsStartWhateverItsAlignment) {
  const RECT cell = MakeRect(10, 0, 60, 40);
  // Draws without a painter, just to get the layout. A result of -1 for a missing link cannot
  // equal the cell's left edge of 10, so that case fails as well.
  const auto firstLinkLeft = [&](const std::string &text, UINT align) {
    const MarkupLayout layout = DrawMarkupText(nullptr, nullptr, cell, CDuiString(text), 0xFF000000,
                                               0, DT_SINGLELINE | DT_END_ELLIPSIS | align);
    EXPECT_FALSE(layout.links.empty()) << text;
    return layout.links.empty() ? LONG{-1} : layout.links.front().rc.left;
  };
  // Too long for the 50-pixel cell. Aligning the full width would push the start out of view: a
  // 250-pixel line centred between 10 and 60 would begin at 35 - 125 = -90.
  const std::string cut = "<a>1:A,2:B,3:C,4:D,5:AB,6:C,7:D,8:A,9:B,10:C,</a>";
  for (UINT align : {UINT{DT_LEFT}, UINT{DT_CENTER}, UINT{DT_RIGHT}})
    EXPECT_EQ(firstLinkLeft(cut, align), cell.left) << align;
  // A line that fits keeps its alignment.
  EXPECT_GT(firstLinkLeft("<a>1:A</a>", DT_CENTER), cell.left);
}

TEST_F(UiTest, MarkupDrawsOutsideTextAsItIsAndBoundsItsSkips) {
  // Wide enough that the texts below are not cut and the measured width is the full one.
  const RECT wide = MakeRect(0, 0, 100000, 40);
  auto measure = [&](const std::string &text) {
    return DrawMarkupText(nullptr, nullptr, wide, CDuiString(text), 0xFF000000, 0, DT_SINGLELINE);
  };
  // The braces matter: with parentheses this line would declare a function.
  const QFontMetrics metrics{QFont()};
  auto plainWidth = [&](const std::string &text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  };

  // A skip moves what follows by its pixels, at most kLargestMarkupSkip, and never back.
  EXPECT_EQ(measure("a<x 100>b").size.cx, plainWidth("a") + 100 + plainWidth("b"));
  // The limit applies to each skip and not to the line, hence twice the constant. Added up
  // unlimited, the two values would make 4,000,000,000, more than a 32-bit signed integer holds.
  EXPECT_EQ(measure("<x 2000000000><x 2000000000>").size.cx, 2 * kLargestMarkupSkip);
  EXPECT_EQ(measure("<x -300>").size.cx, 0);

  // Names and file names that look like markup are drawn, stripped and linked as they are.
  for (const std::string outside :
       {"张<x 3000>三", "a{b}c", "2025<a>0001</a>", "<<", "{{x 9}}", "<n>", "plain"}) {
    // Each text must survive escaping in three ways: stripping gives it back, its width equals
    // that of plain text, and inside a link it adds no link of its own. Unescaped, the tags in
    // "2025<a>0001</a>" would be read as markup.
    const std::string escaped = EscapeMarkup(outside);
    EXPECT_EQ(std::string(StripMarkup(CDuiString(escaped))), outside);
    EXPECT_EQ(measure(escaped).size.cx, plainWidth(outside)) << outside;
    const MarkupLayout link = measure("<a>" + escaped + "</a>");
    EXPECT_EQ(link.contents.size(), 1u) << outside;
    EXPECT_EQ(link.size.cx, plainWidth(outside)) << outside;
  }
}
