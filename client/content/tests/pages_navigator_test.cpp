// The numbered page bar: its rows of page buttons, the page edit's filter, jumps, and the
// widths of wide page numbers and large totals.
#include "pages_fixture.h"

#include <content/pagenavigator.h>

#include <ui/button.h>
#include <ui/edit.h>
#include <ui/label.h>
#include <ui/layouts.h>

using namespace DuiLib;

namespace {

// Checks the page bar in two steps: first the free functions that work out button rows, edit text,
// jump targets and page counts, then PageNavigator on a small tree of real controls. The navigator
// tests set the page size and current page, call Show with the total number of rows, and then act
// on the controls. The load callback only records the pages asked for, so nothing moves the
// current page unless a test does. Zero can stand for an ellipsis because pages count from 1.
constexpr unsigned E = 0; // an ellipsis

TEST(PageButtonRow, KeepsTheEndsAndFivePagesAroundTheCurrentOne) {
  struct Case {
    unsigned current, pages;
    std::vector<unsigned> row;
  };
  // Up to nine pages are shown in full. Beyond that the five pages sit around the current one, but
  // near the end they stop just before the last page: 23 of 25 gives 20 to 24 and then 25. An
  // ellipsis appears only where pages are skipped, so 22 of 25 has none on the right.
  const Case cases[] = {
      {12, 25, {1, E, 10, 11, 12, 13, 14, E, 25}}, {23, 25, {1, E, 20, 21, 22, 23, 24, 25}},
      {21, 25, {1, E, 19, 20, 21, 22, 23, E, 25}}, {22, 25, {1, E, 20, 21, 22, 23, 24, 25}},
      {4, 25, {1, 2, 3, 4, 5, 6, E, 25}},          {5, 25, {1, E, 3, 4, 5, 6, 7, E, 25}},
      {1, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},         {9, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, 10, {1, E, 5, 6, 7, 8, 9, 10}},         {1, 1, {1}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PageButtonRow(c.current, c.pages), c.row) << c.current << " of " << c.pages;
}

TEST(PageEdit, KeepsDigitsWithoutLeadingZerosUpToTheLastPage) {
  EXPECT_EQ(FilterPageText("0012a3", 200), "123");
  EXPECT_EQ(FilterPageText("0012a3", 40), "40");
  EXPECT_EQ(FilterPageText("7", 0), "0") << "no rows shown yet";
  EXPECT_EQ(FilterPageText("000", 40), "");
  // This number does not fit in 64 bits; it must still be capped at the last page and not wrap
  // around.
  EXPECT_EQ(FilterPageText("99999999999999999999", 40), "40");
}

TEST(PageEdit, JumpsOnlyToAnotherPageWithinTheCount) {
  // Leading digits count and the rest is ignored. A result of 0 means no jump.
  EXPECT_EQ(JumpTarget("7x", 1, 25), 7u);
  EXPECT_EQ(JumpTarget("x7", 1, 25), 0u);
  EXPECT_EQ(JumpTarget("0", 1, 25), 0u);
  EXPECT_EQ(JumpTarget("26", 1, 25), 0u);
  EXPECT_EQ(JumpTarget("12", 12, 25), 0u) << "the page shown";
  // A partly filled page counts: 41 rows at 20 a page need 3 pages, 40 need exactly 2.
  EXPECT_EQ(PageCount(41, 20), 3u);
  EXPECT_EQ(PageCount(40, 20), 2u);
}

class PageBar : public ::testing::Test {
protected:
  void SetUp() override {
    uitest::EnsureApplication();
    host = std::make_unique<CHorizontalLayoutUI>();
    for (const char *name : {"ButtonPrev", "ButtonNext", "ButtonJump"}) {
      auto *button = new CButtonUI;
      button->SetName(name);
      host->Add(button);
    }
    auto *layout = new CHorizontalLayoutUI;
    layout->SetName("LayoutPage");
    host->Add(layout);
    auto *edit = new CEditUI;
    edit->SetName("EditPage");
    host->Add(edit);
    auto *total = new CLabelUI;
    total->SetName("LabelTotal");
    total->SetFixedWidth(30);
    host->Add(total);
    bar.Attach(host.get(), {1, 20}, [this](unsigned page) { loaded.push_back(page); });
  }
  CControlUI *Find(const char *name) { return host->FindSubControl(name); }
  CContainerUI *Layout() { return dynamic_cast<CContainerUI *>(Find("LayoutPage")); }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (int i = 0; i < Layout()->GetCount(); ++i)
      texts.push_back(Layout()->GetItemAt(i)->GetText());
    return texts;
  }
  std::string Selected() {
    // The cast skips items that are not options; the result is empty when no page is selected.
    for (int i = 0; i < Layout()->GetCount(); ++i)
      if (auto *button = dynamic_cast<COptionUI *>(Layout()->GetItemAt(i)))
        if (button->IsSelected())
          return button->GetText();
    return "";
  }

  // Declared before bar and so destroyed after it, since bar is attached to these controls.
  std::unique_ptr<CHorizontalLayoutUI> host;
  PageNavigator bar;
  std::vector<unsigned> loaded;
};

TEST_F(PageBar, BuildsButtonsWithTheirWidthsAndTheTotal) {
  // One row a page makes the page count equal to the total, so 1005 rows give four-digit buttons.
  bar.m_nPageSize = 1;
  bar.m_nCurrentPage = 1003;
  bar.Show(1005);
  EXPECT_EQ(Texts(),
            (std::vector<std::string>{"1", "...", "1000", "1001", "1002", "1003", "1004", "1005"}));
  EXPECT_EQ(Selected(), "1003");
  EXPECT_EQ(Layout()->GetItemAt(0)->GetFixedWidth(), 25);
  EXPECT_EQ(Layout()->GetItemAt(1)->GetFixedWidth(), 10);
  EXPECT_EQ(Layout()->GetItemAt(2)->GetFixedWidth(), 33);
  // Each item takes its width plus 10: 25 + 10 for page 1, 10 + 10 for the ellipsis and 33 + 10
  // for each of the six wide buttons, 313 in all.
  EXPECT_EQ(Layout()->GetFixedWidth(), 35 + 20 + 6 * 43);
  EXPECT_EQ(Find("LabelTotal")->GetText(), "1005");
  EXPECT_EQ(Find("LabelTotal")->GetFixedWidth(), 36);
  EXPECT_TRUE(Find("ButtonPrev")->IsEnabled());
  EXPECT_TRUE(Find("ButtonNext")->IsEnabled());

  bar.m_nPageSize = 20;
  bar.m_nCurrentPage = 1;
  // Show only moves the selection when the page's button is already there, so the old row is
  // cleared first.
  bar.ClearButtons();
  bar.Show(999);
  EXPECT_EQ(Find("LabelTotal")->GetFixedWidth(), 36) << "below 1 000 the width stays";
  EXPECT_FALSE(Find("ButtonPrev")->IsEnabled());
  bar.ClearButtons();
  bar.Show(12345);
  // This fits 6 for each digit past three on top of the starting 30: 36 for four digits, 42 for
  // five.
  EXPECT_EQ(Find("LabelTotal")->GetFixedWidth(), 42);
  bar.ShowNoRows();
  EXPECT_EQ(Find("LabelTotal")->GetText(), "0");
  EXPECT_EQ(Find("LabelTotal")->GetFixedWidth(), 30);
  EXPECT_TRUE(Texts().empty());
}

TEST_F(PageBar, LoadsThePagesItsControlsAskFor) {
  bar.m_nPageSize = 20;
  bar.m_nCurrentPage = 3;
  bar.Show(100); // five pages
  EXPECT_EQ(Selected(), "3");
  TNotifyUI msg;
  // Five pages need no ellipsis, so index 2 is page 3 and index 4 is page 5.
  msg.pSender = Layout()->GetItemAt(2);
  bar.OnIndexClick(msg); // the page shown
  msg.pSender = Layout()->GetItemAt(4);
  bar.OnIndexClick(msg);
  bar.OnPrevPage(msg);
  bar.OnNextPage(msg);
  for (const char *text : {"7x", "0", "9", "3", "4abc"}) {
    Find("EditPage")->SetText(text);
    bar.OnJumpPage(msg);
  }
  // The click gives 5, then previous and next give 2 and 4, both counted from page 3. Of the typed
  // texts only 4abc loads: 7 and 9 are past the end, 0 is no page and 3 is shown already.
  EXPECT_EQ(loaded, (std::vector<unsigned>{5, 2, 4, 4}));

  Find("EditPage")->SetText("0012a3");
  bar.OnPageEditChanged(msg);
  EXPECT_EQ(Find("EditPage")->GetText(), "5");

  // A bar that holds the page already only moves its selection.
  bar.m_nCurrentPage = 4;
  bar.Show(100);
  EXPECT_EQ(Selected(), "4");
  EXPECT_EQ(Texts().size(), 5u);
}

} // namespace
