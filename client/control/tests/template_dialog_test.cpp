// The area settings window over a real box on a pager whose analyses and rebuilds are
// recorded: first question numbers, analysis parameters, the manual layout with its checks,
// the spin boxes, the optional-question form and where the window opens.
#include "template_test_support.h"

#include <control/dlgtemplateconfig.h>
#include <control/spincontrol.h>

#include <ui/button.h>
#include <ui/foreground.h>
#include <ui/label.h>
#include <ui/layouts.h>

#include <win/desktop.h>

#include <functional>

namespace {

using namespace templatetest;

// Analyses find `found` unnumbered questions (or fail when asked to); a rebuild lays out one
// column per question of the layout (choice) or one per digit (exam number).
class RecordingPager : public TestPager {
public:
  // One entry for each analysis, holding the kind asked for and the parameters the box gave at
  // that moment, so a test can check what the window passed on.
  struct Analysis {
    int kind;
    int cluster1;
    int cluster2;
    RECT size;
  };
  // Both lists only grow. SetUp makes a new pager for each test, so counts start at zero there,
  // but within one test they must be compared with what came before.
  std::vector<Analysis> analyses;
  std::vector<_BOX_LAYOUT> rebuilds;
  // Read at each analysis, so a test may change it between two clicks and tell a fresh result from
  // the old bubbles by its count.
  int found = 3;
  bool failAnalysis = false;
  // Returned as it stands: it does not move on when boxes are added or numbered, so a test that
  // needs another number sets it.
  int nextNumber = 7;
  int areaType = 3;

  int RecognizeChoice(ControlDrawer *box) override { return Analyse(box, AREA_CHOICE); }
  int RecognizeNumber(ControlDrawer *box) override { return Analyse(box, AREA_BARCODE); }
  // Both ends of the range count, so questions 5 to 14 give ten columns. The new number boxes hold
  // 0, not the layout's numbers, so after a rebuild tests count columns instead of reading
  // numbers.
  int BuildChoiceBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) override {
    rebuilds.push_back(layout);
    Fill(box, layout.nLastIndex - layout.nFirstIndex + 1);
    return 0;
  }
  // The exam-number form has no question range; its column count comes from nOptionCount alone.
  int BuildNumberBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) override {
    rebuilds.push_back(layout);
    Fill(box, layout.nOptionCount);
    return 0;
  }
  int GetNextQuestionNumber() override { return nextNumber; }
  int GetAreaType() override { return areaType; }

  // Columns of one number box (number 0 unless given) and one option each.
  static void Fill(ControlDrawer *box, int columns, int firstNumber = 0) {
    // Cleared first, so a second fill replaces the columns instead of adding to them.
    box->ClearSubBoxes();
    const RECT area = box->GetRect();
    for (int i = 0; i < columns; ++i) {
      // A "column" here is a flat strip 22 high, one every 24 pixels. In an area whose top is 100
      // the strips start at 104, 128 and 152. Nothing limits them to the area: a fourth strip
      // would end at 198, below a box that ends at 180.
      const int top = area.top + 4 + i * 24;
      const RECT column{area.left + 2, top, area.right - 2, top + 22};
      // A firstNumber of 0 leaves every strip at 0, which stands for unnumbered; 12 gives 12, 13,
      // 14. The tags set here are what QuestionNumbers searches by.
      SubBoxList entries{{RECT{column.left + 2, top + 1, column.left + 32, top + 21}, 0xFF880015,
                          SUBBOX_TAG_NUMBER, firstNumber ? firstNumber + i : 0},
                         {RECT{column.left + 40, top + 1, column.left + 60, top + 21}, 0xFF0000FF,
                          SUBBOX_TAG_OPTION, 0}};
      box->AddColumn(column, entries, 0xFF00CC00);
    }
    box->Place();
  }

private:
  // The parameters are recorded before the failure check, so a failed analysis is counted too.
  // Failing returns before Fill, which leaves the earlier columns in place.
  int Analyse(ControlDrawer *box, int kind) {
    Analysis analysis{kind, 0, 0, {}};
    box->GetRecognitionParams(analysis.cluster1, analysis.cluster2, analysis.size);
    analyses.push_back(analysis);
    if (failAnalysis)
      return -1;
    Fill(box, found);
    return 0;
  }
};

// The number shown by each question-number box, in column order.
std::vector<int> QuestionNumbers(ControlDrawer *box) {
  // Walks two levels: children of the content tagged as columns, then the number boxes inside
  // them. Other children are skipped. The parse result is used directly, so every number box must
  // carry user data that ParseSubBoxValue can read.
  std::vector<int> numbers;
  CContainerUI *content = box->GetContent();
  for (int i = 0; i < content->GetCount(); ++i) {
    auto *column = dynamic_cast<CContainerUI *>(content->GetItemAt(i));
    if (!column || column->GetTag() != SUBBOX_TAG_COLUMN)
      continue;
    for (int j = 0; j < column->GetCount(); ++j)
      if (column->GetItemAt(j)->GetTag() == SUBBOX_TAG_NUMBER)
        numbers.push_back(ParseSubBoxValue(column->GetItemAt(j)->GetUserData())->value);
  }
  return numbers;
}

// Fixture with one RecordingPager on a blank page in a real window. A test adds a box with AddBox,
// then works its settings window inside the body given to Settings, and afterwards checks the box
// and the pager's records.
class DialogTest : public PagerFixture {
protected:
  void SetUp() override {
    PagerFixture::SetUp();
    // This layout is global and prefills new choice boxes, so one left by an earlier test would
    // change the defaults checked here. TearDown resets it again for the tests that follow.
    g_lastBoxLayout = _BOX_LAYOUT{};
    OpenWindow("SkinWindow", 1400, 1000);
    pager = new RecordingPager;
    holder->Add(pager);
    pager->SetPageKey(0x10001);
    pager->SetImage(BlankPage(1200, 1600), false, "ImageLayoutCurrent");
    pager->ShowPage();
    kit->PumpUntilIdle();
  }
  void TearDown() override {
    g_lastBoxLayout = _BOX_LAYOUT{};
    PagerFixture::TearDown();
  }

  ControlDrawer *AddBox(int kind, const RECT &rect, int columns = 0, int firstNumber = 0) {
    ControlDrawer *box = pager->CreateArea(kind, rect);
    EXPECT_NE(box, nullptr);
    // With no columns the box stays empty, as if nothing had been found in it. Place is therefore
    // called below in either case, not only through Fill.
    if (columns > 0)
      RecordingPager::Fill(box, columns, firstNumber);
    box->Place();
    kit->PumpUntilIdle();
    return box;
  }

  // Opens the box's settings; `body` runs inside the window's modal loop and should close
  // it (the window is closed after it otherwise).
  void Settings(ControlDrawer *box, const std::function<void(DlgTemplateConfig &)> &body) {
    // Without this flag a window that never opened would skip every check in the body and the test
    // would still pass.
    bool ran = false;
    // Must be set before OpenSettings, which does not return until the window has closed. The
    // handler holds references to locals of this call, which is sound because it runs within it.
    kit->OnModal([&](CWindowWnd &window) {
      auto *dialog = dynamic_cast<DlgTemplateConfig *>(&window);
      // A failed ASSERT leaves only this lambda. The flag then stays false, so the check after
      // OpenSettings fails as well.
      ASSERT_NE(dialog, nullptr);
      ran = true;
      kit->PumpUntilIdle();
      // Forces a layout so that the controls have their places before the body clicks on them.
      dialog->GetPaintManager()->UpdateLayout(true);
      body(*dialog);
      // The body has normally closed the window through one of its buttons; closing again is only
      // for a body that left it open, since the modal loop would otherwise go on.
      if (IsWindow(dialog->GetHWND()))
        dialog->Close(0);
    });
    box->OpenSettings(pager->GetNextQuestionNumber());
    EXPECT_TRUE(ran);
    EXPECT_FALSE(box->IsSettingsOpen());
  }

  template <class T = CControlUI> T *Find(DlgTemplateConfig &dialog, const char *name) {
    return kit->Find<T>(dialog, name);
  }
  void Click(DlgTemplateConfig &dialog, const char *name) { kit->Click(Find(dialog, name)); }
  void ClickSpin(DlgTemplateConfig &dialog, const char *name, bool up, int times = 1) {
    // The arrows are parts of the spin box, reached through it and not by a name of their own.
    // Each step is a separate click, so each one raises its own change.
    auto *spin = Find<CSpinControl>(dialog, name);
    ASSERT_NE(spin, nullptr);
    for (int i = 0; i < times; ++i)
      kit->Click(up ? spin->GetButtonUp() : spin->GetButtonDown());
  }
  // Puts the text into the field and takes the focus away from it, as a user leaving it.
  void Enter(DlgTemplateConfig &dialog, CEditUI *edit, const std::string &text) {
    ASSERT_NE(edit, nullptr);
    // The old text is removed before typing, or the new characters would join it. Dropping the
    // focus at the end matters as much as the typing, because the range check and the clamping are
    // tested on leaving the field.
    edit->SetFocus();
    edit->SetText("");
    kit->Type(edit, text);
    dialog.GetPaintManager()->SetFocus(nullptr);
    kit->PumpUntilIdle();
  }
  void Enter(DlgTemplateConfig &dialog, const char *name, const std::string &text) {
    CControlUI *control = Find(dialog, name);
    // A spin box is entered through its inner edit. Any other control must itself be an edit; if
    // it is not, the cast gives null and the overload above reports it.
    if (auto *spin = dynamic_cast<CSpinControl *>(control))
      Enter(dialog, spin->GetEdit(), text);
    else
      Enter(dialog, dynamic_cast<CEditUI *>(control), text);
  }
  std::string Message(DlgTemplateConfig &dialog, const char *name) {
    return Find(dialog, name)->GetText();
  }
  void ToManualTab(DlgTemplateConfig &dialog) {
    // The answer is set before the click because the question comes up while the click is being
    // handled. Tab 1 is the manual layout, tab 0 the automatic one.
    kit->AnswerMessageBoxes({IDYES});
    Click(dialog, "optAdvanceCfg");
    ASSERT_EQ(Find<CTabLayoutUI>(dialog, "tabs")->GetCurSel(), 1);
  }

  RecordingPager *pager = nullptr;
};

TEST_F(DialogTest, OpeningAChoiceBoxShowsOrGivesItsFirstQuestionNumber) {
  struct Case {
    int firstNumber;
    int shown;
    std::vector<int> numbers;
  };
  // Unnumbered boxes take the pager's next number, 7, while a box that already starts at 12 keeps
  // 12 even though the pager still offers 7.
  for (const Case &c : {Case{0, 7, {7, 8, 9}}, Case{12, 12, {12, 13, 14}}}) {
    SCOPED_TRACE(c.firstNumber);
    ControlDrawer *box = AddBox(AREA_CHOICE, RECT{100, 100, 400, 180}, 3, c.firstNumber);
    Settings(box, [&](DlgTemplateConfig &dialog) {
      EXPECT_EQ(dialog.GetControlInt("editNum0"), c.shown);
      EXPECT_EQ(Message(dialog, "msgLabel1"), "提示：一共框选了3道选择题");
      EXPECT_EQ(Find<CTabLayoutUI>(dialog, "tabs")->GetCurSel(), 0);
      // The manual tab starts at the same number, with the default span of four.
      EXPECT_EQ(dialog.GetControlInt("EditStart"), c.shown);
      EXPECT_EQ(dialog.GetControlInt("EditEnd"), c.shown + 4);
      // OK alone is enough: nothing was typed or applied, yet the three questions end up numbered,
      // and no analysis was run to do it.
      Click(dialog, "OkBtn");
    });
    EXPECT_EQ(QuestionNumbers(box), c.numbers);
    EXPECT_TRUE(pager->analyses.empty());
  }
}

// A box the analysis found no bubbles in is kept with a manual layout and opens on the manual
// tab: its questions start at the page's next free number, not at the layout's default 1.
TEST_F(DialogTest, ABoxWithoutBubblesStartsItsManualLayoutAtTheNextFreeNumber) {
  ControlDrawer *box = AddBox(AREA_CHOICE, RECT{100, 100, 400, 180});
  // The layout is changed in a copy and set back, with only the manual flag touched, so its
  // question range is still the default when the window opens.
  _BOX_LAYOUT layout = box->GetLayout();
  layout.bManual = 1;
  box->SetLayout(layout);
  Settings(box, [&](DlgTemplateConfig &dialog) {
    EXPECT_EQ(Find<CTabLayoutUI>(dialog, "tabs")->GetCurSel(), 1);
    EXPECT_EQ(dialog.GetControlInt("EditStart"), 7);
    EXPECT_EQ(dialog.GetControlInt("EditEnd"), 11);
    Click(dialog, "OkBtn");
  });
  EXPECT_EQ(box->GetLayout().nFirstIndex, 7);
  EXPECT_EQ(box->GetLayout().nLastIndex, 11);
}

TEST_F(DialogTest, ApplyingAnalysesAgainAndRenumbersOnlyAValidFirstNumber) {
  // Starts with two questions while the pager finds three, so a new analysis shows in the length
  // of the number list as well as in the recorded calls.
  ControlDrawer *box = AddBox(AREA_CHOICE, RECT{100, 100, 400, 180}, 2, 5);
  Settings(box, [&](DlgTemplateConfig &dialog) {
    EXPECT_FALSE(Find(dialog, "SettingBtn")->IsEnabled());
    // The values just outside both ends of the allowed range 1 to 900. Typing them enables the
    // button, and the refusal comes only when it is clicked.
    for (const char *refused : {"901", "0"}) {
      Enter(dialog, "editNum0", refused);
      EXPECT_TRUE(Find(dialog, "SettingBtn")->IsEnabled());
      Click(dialog, "SettingBtn");
      EXPECT_EQ(Message(dialog, "msgLabel1"), "错误：请输入大于 0 且小于等于 900 的整数题号");
      EXPECT_EQ(Find<CLabelUI>(dialog, "msgLabel1")->GetTextColor(), 0xFFFF0000);
    }
    // A refused number stops before the analysis, so the box keeps its two questions and their
    // numbers.
    EXPECT_TRUE(pager->analyses.empty());
    EXPECT_EQ(QuestionNumbers(box), (std::vector<int>{5, 6}));

    // This button does two things at once: it puts the default values into the fields and runs an
    // analysis with them, without a click on SettingBtn.
    Click(dialog, "defaultBtn");
    // The first element fixes the list's type as a pair of text and int, which lets the others be
    // written as plain braces.
    for (auto [name, value] : {std::pair{"ClusterPara1", 8},
                               {"ClusterPara2", 1},
                               {"rectangleSize1", 100},
                               {"rectangleSize2", 5},
                               {"rectangleSize3", 100},
                               {"rectangleSize4", 5}})
      EXPECT_EQ(dialog.GetControlInt(name), value) << name;
    ASSERT_EQ(pager->analyses.size(), 1u);
    // A reference into the vector: it must not be used after the next analysis, whose push_back
    // may move the entries.
    const auto &defaults = pager->analyses[0];
    EXPECT_EQ(defaults.kind, AREA_CHOICE);
    EXPECT_EQ(defaults.cluster1, 8);
    EXPECT_EQ(defaults.cluster2, 1);
    // The RECT carries four sizes, not a place. rectangleSize1 goes to left and rectangleSize3 to
    // top; right and bottom are those plus rectangleSize2 and rectangleSize4, so 100 and 5 give
    // 105.
    EXPECT_EQ(defaults.size.left, 100);
    EXPECT_EQ(defaults.size.top, 100);
    EXPECT_EQ(defaults.size.right, 105);
    EXPECT_EQ(defaults.size.bottom, 105);
    EXPECT_EQ(Message(dialog, "msgLabel1"), "");

    // The parameters go to the analysis as largest and largest + smallest.
    Enter(dialog, "editNum0", "20");
    Enter(dialog, "rectangleSize2", "9");
    Enter(dialog, "rectangleSize4", "7");
    // Leaving the three fields ran nothing; this one click raises the count from 1 to 2. Its
    // analysis uses the typed sizes too, giving 100 + 9 = 109 and 100 + 7 = 107, and the questions
    // are renumbered from 20.
    ClickSpin(dialog, "ClusterPara1", true);
    ASSERT_EQ(pager->analyses.size(), 2u);
    const auto &applied = pager->analyses[1];
    EXPECT_EQ(applied.cluster1, 9);
    EXPECT_EQ(applied.size.right, 109);
    EXPECT_EQ(applied.size.bottom, 107);
    EXPECT_EQ(QuestionNumbers(box), (std::vector<int>{20, 21, 22}));
    EXPECT_EQ(Message(dialog, "msgLabel1"), "提示：一共框选了3道选择题");
    EXPECT_EQ(Find<CLabelUI>(dialog, "msgLabel1")->GetTextColor(), 0xFF0000FF);

    // A failing analysis says so and leaves the bubbles.
    pager->failAnalysis = true;
    // Set to a count different from the three shown, so bubbles replaced in spite of the failure
    // would be noticed.
    pager->found = 5;
    Click(dialog, "SettingBtn");
    EXPECT_EQ(Message(dialog, "msgLabel1"), "错误：设置识别参数失败");
    EXPECT_EQ(QuestionNumbers(box), (std::vector<int>{20, 21, 22}));
    Click(dialog, "OkBtn");
  });
  EXPECT_EQ(box->GetLayout().bManual, 0);
}

TEST_F(DialogTest, ManualQuestionRangeIsCorrectedWhenAFieldIsLeft) {
  struct Case {
    const char *start;
    const char *end;
    int shownStart;
    int shownEnd;
    const char *message;
  };
  // At most ten questions: 5 to 20 is cut to 5 + 9 = 14, and 3 to 12 is exactly ten and passes. An
  // end below the start is raised to it. 0 to 0 becomes 1 to 1 without a message, while 895 to 905
  // ends as 899 to 900 with one.
  const Case cases[] = {
      {"5", "20", 5, 14, "题号范围最大值为连续10个题号。"},
      {"895", "905", 899, 900, "请输入大于 0 且小于等于 900 的整数题号。"},
      {"0", "0", 1, 1, ""},
      {"9", "3", 9, 9, "结束题号不能小于起始题号。"},
      {"3", "12", 3, 12, ""},
  };
  ControlDrawer *box = AddBox(AREA_CHOICE, RECT{100, 100, 400, 180}, 1);
  Settings(box, [&](DlgTemplateConfig &dialog) {
    ToManualTab(dialog);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.start) + "-" + c.end);
      // Set directly, without entering or leaving the field, so both numbers are in place when
      // leaving EditEnd starts the check. Entering them one after the other would check the new
      // start against the previous case's end.
      dialog.SetControlText("EditStart", c.start);
      Enter(dialog, "EditEnd", c.end);
      EXPECT_EQ(dialog.GetControlInt("EditStart"), c.shownStart);
      EXPECT_EQ(dialog.GetControlInt("EditEnd"), c.shownEnd);
      EXPECT_EQ(Message(dialog, "msgLabel2"), c.message);
      // The corrected numbers reach the box's layout at once, before OK is clicked.
      EXPECT_EQ(box->GetLayout().nFirstIndex, c.shownStart);
      EXPECT_EQ(box->GetLayout().nLastIndex, c.shownEnd);
      // Never confirmed, so every change rebuilds the bubbles.
      EXPECT_EQ(box->CountColumns(), c.shownEnd - c.shownStart + 1);
    }
    Click(dialog, "OkBtn");
  });
}

TEST_F(DialogTest, SpinBoxesStopAtTheirBoundsAndClampWhatWasTyped) {
  struct Case {
    int kind;
    int lowest;
    int highest;
  };
  // The same spin box has different bounds for the two kinds: options per question for a choice
  // box, digits for an exam number.
  for (const Case &c : {Case{AREA_CHOICE, 2, 10}, Case{AREA_BARCODE, 4, 15}}) {
    SCOPED_TRACE(c.kind);
    ControlDrawer *box = AddBox(c.kind, RECT{100, 100, 400, 180});
    Settings(box, [&](DlgTemplateConfig &dialog) {
      ToManualTab(dialog);
      // Switching to the manual tab has already caused rebuilds, so the clicks are counted from
      // here.
      const std::size_t before = pager->rebuilds.size();
      // More clicks than the way to the top needs. The exam number goes from 10 to 15 in five, and
      // the other seven change nothing, yet each of the twelve still causes a rebuild.
      ClickSpin(dialog, "SpinOptNum", true, 12);
      EXPECT_EQ(dialog.GetControlInt("SpinOptNum"), c.highest);
      EXPECT_EQ(pager->rebuilds.size(), before + 12);
      EXPECT_EQ(pager->rebuilds.back().nOptionCount, c.highest);
      // Enough for the longer way down, 15 to 4 in eleven clicks; the choice box needs eight, from
      // 10 to 2.
      ClickSpin(dialog, "SpinOptNum", false, 14);
      EXPECT_EQ(dialog.GetControlInt("SpinOptNum"), c.lowest);
      // Typing can go past the bound that stops the arrows, so the value is cut to 200 when the
      // field is left, and the layout receives the cut value.
      Enter(dialog, "SpinOptWidth", "250");
      EXPECT_EQ(dialog.GetControlInt("SpinOptWidth"), 200);
      EXPECT_EQ(box->GetLayout().nWidth, 200);
      Click(dialog, "OkBtn");
    });
  }
}

TEST_F(DialogTest, SwitchingToTheManualTabAsksFirst) {
  ControlDrawer *box = AddBox(AREA_CHOICE, RECT{100, 100, 400, 180}, 2, 3);
  Settings(box, [&](DlgTemplateConfig &dialog) {
    // Refusing must undo the click completely: tab, selected option and bubbles are all as before,
    // and nothing was rebuilt.
    kit->AnswerMessageBoxes({IDNO});
    Click(dialog, "optAdvanceCfg");
    ASSERT_EQ(kit->MessageBoxes().size(), 1u);
    EXPECT_EQ(kit->MessageBoxes()[0].text, "切换手动添加将清空自动识别的选项，请确认是否继续？");
    EXPECT_EQ(kit->MessageBoxes()[0].caption, "提示");
    EXPECT_EQ(Find<CTabLayoutUI>(dialog, "tabs")->GetCurSel(), 0);
    EXPECT_TRUE(Find<COptionUI>(dialog, "optBasicCfg")->IsSelected());
    EXPECT_TRUE(pager->rebuilds.empty());
    EXPECT_EQ(QuestionNumbers(box), (std::vector<int>{3, 4}));

    kit->AnswerMessageBoxes({IDYES});
    Click(dialog, "optAdvanceCfg");
    EXPECT_EQ(Find<CTabLayoutUI>(dialog, "tabs")->GetCurSel(), 1);
    ASSERT_EQ(pager->rebuilds.size(), 1u);
    EXPECT_EQ(box->CountColumns(), 5); // questions 3 to 7
    EXPECT_TRUE(Find(dialog, "SettingBtn")->IsEnabled());

    // Changing the direction rebuilds at once and also swaps the example picture, so the picture
    // agrees with the chosen direction.
    Click(dialog, "OptionV");
    EXPECT_EQ(box->GetLayout().nDirection, 1);
    EXPECT_EQ(pager->rebuilds.size(), 2u);
    EXPECT_EQ(std::string(Find(dialog, "ImageChoice")->GetBkImage()),
              "image\\example_manual_choice_vertical.png");
    // Closing by the title button keeps the manual layout, as the flag checked after the window
    // shows.
    Click(dialog, "TitleShut");
  });
  EXPECT_EQ(box->GetLayout().bManual, 1);
  // A confirmed manual box opens on its manual tab without asking.
  Settings(box, [&](DlgTemplateConfig &dialog) {
    EXPECT_EQ(Find<CTabLayoutUI>(dialog, "tabs")->GetCurSel(), 1);
    EXPECT_TRUE(Find<COptionUI>(dialog, "OptionV")->IsSelected());
    Click(dialog, "OkBtn");
  });
  // Still the two questions from the first window, answered no and yes, and still its two
  // rebuilds: opening a confirmed manual box and clicking OK neither asks nor rebuilds.
  EXPECT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_EQ(pager->rebuilds.size(), 2u);
}

TEST_F(DialogTest, AConfirmedChoiceLayoutPrefillsTheNextNewChoiceBox) {
  ControlDrawer *first = AddBox(AREA_CHOICE, RECT{100, 100, 400, 180}, 1, 1);
  Settings(first, [&](DlgTemplateConfig &dialog) {
    ToManualTab(dialog);
    dialog.SetControlText("EditStart", "1");
    Enter(dialog, "EditEnd", "6");
    Click(dialog, "OptionV");
    for (auto [name, value] : {std::pair{"SpinOptNum", "5"},
                               {"SpinOptHeight", "18"},
                               {"SpinOptWidth", "30"},
                               {"SpinOptSpaceH", "12"},
                               {"SpinOptSpaceV", "9"},
                               {"SpinOpt2Top", "7"},
                               {"SpinOpt2Left", "15"}})
      Enter(dialog, name, value);
    Click(dialog, "OkBtn");
  });
  _BOX_LAYOUT confirmed;
  // Returns false for a box without a confirmed layout, as the last check of this test shows, so
  // the result has to be checked before the layout is used.
  ASSERT_TRUE(first->GetConfirmedLayout(confirmed));
  EXPECT_EQ(confirmed.bManual, 1);
  EXPECT_TRUE(g_lastBoxLayout.SameLayout(confirmed));

  // The exam-number form keeps to its own box.
  pager->nextNumber = 30;
  ControlDrawer *number = AddBox(AREA_BARCODE, RECT{500, 100, 800, 400});
  Settings(number, [&](DlgTemplateConfig &dialog) {
    // These are the form's own defaults, not the 5 and 12 just confirmed for the choice box.
    EXPECT_EQ(dialog.GetControlInt("SpinOptNum"), 10);
    EXPECT_EQ(dialog.GetControlInt("SpinOptSpaceH"), 10);
    ToManualTab(dialog);
    ClickSpin(dialog, "SpinOptNum", true);
    Click(dialog, "OkBtn");
  });
  EXPECT_EQ(number->GetLayout().nOptionCount, 11);
  EXPECT_EQ(number->GetLayout().bManual, 1);
  // Confirming 11 digits changed the number box only; the layout remembered for choice boxes is
  // still the first box's.
  EXPECT_TRUE(g_lastBoxLayout.SameLayout(confirmed));

  ControlDrawer *next = AddBox(AREA_CHOICE, RECT{100, 300, 400, 380});
  Settings(next, [&](DlgTemplateConfig &dialog) {
    // The span is carried over, not the numbers: 1 to 6 was confirmed, so a box starting at 30
    // ends at 30 + 5 = 35.
    EXPECT_EQ(dialog.GetControlInt("EditStart"), 30);
    EXPECT_EQ(dialog.GetControlInt("EditEnd"), 35);
    EXPECT_TRUE(Find<COptionUI>(dialog, "OptionV")->IsSelected());
    EXPECT_EQ(dialog.GetControlInt("SpinOptNum"), 5);
    Click(dialog, "OkBtn"); // on the automatic tab: nothing confirmed
  });
  const _BOX_LAYOUT prefilled = next->GetLayout();
  EXPECT_EQ(prefilled.bManual, 0);
  // The confirmed layout moved to the new range. Its manual flag is 1 and the prefilled one's is
  // 0, yet they count as the same, so SameLayout does not compare that flag.
  _BOX_LAYOUT expected = confirmed;
  expected.nFirstIndex = 30;
  expected.nLastIndex = 35;
  EXPECT_TRUE(prefilled.SameLayout(expected));
  _BOX_LAYOUT none;
  EXPECT_FALSE(next->GetConfirmedLayout(none));
}

TEST_F(DialogTest, OptionalQuestionNumberAndGroupAreCheckedByLength) {
  struct Case {
    std::string index;
    std::string group;
    const char *message; // null: saved
  };
  // Sixteen characters but 48 bytes in UTF-8, so it passes only if the limit is counted in
  // characters.
  const std::string sixteen = "第一组选做题甲乙丙丁戊己庚辛壬癸";
  // Each limit is tried on both sides: nine characters fail and eight pass for the number,
  // seventeen fail and sixteen pass for the group. The number need not be digits, as the last case
  // shows.
  const Case cases[] = {
      {"123456789", "A", "提示：题号超过长度，最大长度为8个字符"},
      {"", "A", "提示：题号不能为空"},
      {"22", sixteen + "子", "提示：题组名称超过长度，最大长度为16个字符"},
      {"22", "", "提示：题组名称不能为空"},
      {"12345678", sixteen, nullptr},
      {"二十三", "B", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index + "/" + c.group);
    ControlDrawer *box = AddBox(AREA_OPTION, RECT{100, 100, 300, 160});
    // The box stores both values in one text, the question number first and the group after a line
    // break; the window splits them into its two fields.
    box->SetValueText("3\nA");
    Settings(box, [&](DlgTemplateConfig &dialog) {
      EXPECT_EQ(dialog.GetControlText("editIndex"), "3");
      EXPECT_EQ(dialog.GetControlText("editGroup"), "A");
      dialog.SetControlText("editIndex", c.index);
      dialog.SetControlText("editGroup", c.group);
      Click(dialog, "SettingBtn");
      if (c.message) {
        EXPECT_TRUE(IsWindow(dialog.GetHWND()));
        EXPECT_EQ(Message(dialog, "msgLabel"), c.message);
        // Focus on a field clears the message; cancelling keeps the box as it was.
        Find(dialog, "editIndex")->SetFocus();
        EXPECT_EQ(Message(dialog, "msgLabel"), "");
        Click(dialog, "CancelBtn");
      }
    });
    EXPECT_EQ(box->GetValueText(), c.message ? "3\nA" : c.index + "\n" + c.group);
  }
}

TEST_F(DialogTest, OnlyChoiceOptionalAndBubbleGridBoxesOpenSettings) {
  struct Case {
    int kind;
    int areaType;
    bool opens;
  };
  // The area type matters only for the exam number, which has settings as a bubble grid (3) but
  // not as type 1. Anchors have none even with type 3.
  for (const Case &c :
       {Case{AREA_CHOICE, 1, true}, Case{AREA_OPTION, 1, true}, Case{AREA_BARCODE, 3, true},
        Case{AREA_BARCODE, 1, false}, Case{AREA_ANCHORS, 3, false}}) {
    SCOPED_TRACE(c.kind);
    pager->areaType = c.areaType;
    ControlDrawer *box = AddBox(c.kind, RECT{100, 100, 300, 160});
    bool opened = false;
    // Settings cannot be used here because it fails when no window opens, which is the right
    // outcome for two of these cases.
    kit->OnModal([&](CWindowWnd &window) {
      opened = true;
      window.Close(0);
    });
    box->OpenSettings(1);
    EXPECT_EQ(opened, c.opens);
    EXPECT_FALSE(box->IsSettingsOpen());
    // When no window came up, the handler is still set and refers to a flag that ends with this
    // round, so it is removed.
    if (!c.opens)
      kit->OnModal(nullptr);
  }
}

TEST_F(DialogTest, WindowOpensBesideTheBoxInsideItsParent) {
  // The pager fills the 1400 x 1000 window; at 100 % image pixels are view pixels.
  struct Case {
    RECT area;
    int skinKind;
    POINT expected; // the window's top-left in the box window's view
  };
  const RECT parent = pager->GetPos();
  auto place = [&](const RECT &area, int kind) {
    ControlDrawer *box = AddBox(kind, area);
    // Read before the window opens, as this is the place the window is positioned from.
    RECT content = box->GetContent()->GetPos();
    POINT at{};
    Settings(box, [&](DlgTemplateConfig &dialog) {
      RECT rc = dialog.GetWindowRect();
      // The window's rect is in screen coordinates while the content's is relative to the main
      // window, so the client origin is subtracted before the two are compared.
      POINT origin{0, 0};
      ClientToScreen(window->GetHWND(), &origin);
      at = POINT{rc.left - origin.x, rc.top - origin.y};
      // The optional-question form is smaller than the tabbed one, and the positions expected
      // below are worked out from these sizes.
      EXPECT_EQ(rc.right - rc.left, kind == AREA_OPTION ? 360 : 460);
      EXPECT_EQ(rc.bottom - rc.top, kind == AREA_OPTION ? 240 : 660);
      Click(dialog, kind == AREA_OPTION ? "CancelBtn" : "OkBtn");
    });
    return std::pair{content, at};
  };
  {
    // Room on every side: right of the content, its bottom level with the content's.
    auto [content, at] = place(RECT{100, 700, 300, 760}, AREA_CHOICE);
    EXPECT_EQ(at.x, content.right);
    EXPECT_EQ(at.y, content.bottom - 660);
  }
  {
    // Near the top: pushed down to the parent's top.
    auto [content, at] = place(RECT{100, 20, 300, 80}, AREA_CHOICE);
    EXPECT_EQ(at.x, content.right);
    // Level with the content's bottom, a window 660 high would start far above the parent, at
    // about 80 - 660 = -580.
    EXPECT_EQ(at.y, parent.top);
  }
  {
    // Near the right edge: pulled back inside.
    auto [content, at] = place(RECT{1100, 700, 1180, 760}, AREA_OPTION);
    // Beside the box the window would reach about 1180 + 360 = 1540, past the 1400 wide parent, so
    // it covers part of the box instead.
    EXPECT_EQ(at.x, parent.right - 360);
    EXPECT_EQ(at.y, content.bottom - 240);
  }
}

} // namespace
