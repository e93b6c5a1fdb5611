// The scan pages' small dialogs: the recovery prompt's states and messages, the naming
// style's answers, the placement over the page, and the school choice against devserver
// (pinyin order, searching by scattered characters, clearing, the answers and the retries
// of an empty list).
#include "../../tests/pages_fixture.h"
#include "../../tests/pages_platform.h"

#include <content/result/dialogplacement.h>
#include <content/result/dlgchooseschool.h>
#include <content/result/dlgrecoverinfo.h>
#include <content/result/dlgthirdpartystyle.h>
#include <content/result/schoolsearch.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/edit.h>
#include <ui/label.h>
#include <ui/list.h>

#include <win/message_queue.h>

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QTest>

#include <functional>

using namespace DuiLib;
using namespace pagetest;

namespace {

// A page that holds nothing and records the recovery messages it gets.
class PlainPage : public ContentBase {
public:
  explicit PlainPage(WindowTask *task) : ContentBase(9607, task) {}
  // Returns TRUE for the two recovery messages, which marks them as handled and ends their way
  // here; everything else goes on to the base class. wParam carries the handle of the dialog that
  // sent the message.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID) override {
    if (uMsg == WM_RECOVER_START || uMsg == WM_RECOVER_CANCEL) {
      received.emplace_back(uMsg, reinterpret_cast<HWND>(wParam));
      return TRUE;
    }
    return ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  }
  std::vector<std::pair<UINT, HWND>> received;
};

// Gives each test an empty page for the dialogs to open over. The page is pumped to idle first, so
// its own start-up messages do not mix with those of the dialog.
class ScanDialogs : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    page = new PlainPage(&host->Task());
    host->Adopt(page);
    kit->PumpUntilIdle();
  }

  // `inside` runs in the next dialog's modal loop.
  void Inside(std::function<void(WindowImplBase &)> inside) {
    // Has to be called before DoModal, which returns only once the dialog has closed. The function
    // is captured by value because it runs after Inside has returned; the locals it refers to must
    // live until DoModal is done.
    kit->OnModal([inside](CWindowWnd &window) { inside(dynamic_cast<WindowImplBase &>(window)); });
  }
  static CControlUI *In(WindowImplBase &window, const char *name) {
    // A name the dialog does not have is reported here with that name, which helps when the layout
    // file changes.
    CControlUI *control = window.GetPaintManager()->FindControl(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static bool Shown(WindowImplBase &window, const char *name) {
    return In(window, name)->IsVisible();
  }

  PlainPage *page = nullptr;
};

// ---------------------------------------------------------------------------------------
// Recovery prompt

TEST_F(ScanDialogs, RecoveryGoesFromQuestionToLoadingToDoneAndEscapeNeverCloses) {
  // -1 is none of the dialog's answers, which are 0 for a new scan, 1 for cancelling while loading
  // and 2 for a finished recovery. It shows that the dialog really wrote its answer.
  int answer = -1;
  HWND dialog = nullptr;
  Inside([&](WindowImplBase &window) {
    // The handle is kept outside, since it is still needed once the window object is gone.
    dialog = window.GetHWND();
    EXPECT_EQ(In(window, "LabelExam")->GetText(), "期中考试");
    EXPECT_EQ(In(window, "LabelCourse")->GetText(), "数学");
    EXPECT_EQ(In(window, "LabelInfo")->GetText(), "检测到上次未保存的阅卷扫描，是否恢复？");
    EXPECT_TRUE(Shown(window, "NewBtn"));
    EXPECT_FALSE(Shown(window, "CancelBtn"));
    // Escape is tried in two states because the dialog must stay open in both; the user leaves it
    // by a button only. The pump lets a close request take effect before IsWindow looks.
    kit->SendKey(window, VK_ESCAPE);
    kit->PumpUntilIdle();
    ASSERT_TRUE(IsWindow(dialog)) << "Escape in the question state";

    kit->Click(In(window, "RecoverBtn"));
    kit->PumpUntilIdle();
    // The dialog does not recover anything itself. It sends the page WM_RECOVER_START with its own
    // handle and switches to the loading state; the page uses that handle to report the end.
    ASSERT_EQ(page->received.size(), 1u);
    EXPECT_EQ(page->received[0], std::make_pair(WM_RECOVER_START, dialog));
    for (const char *name : {"LabelLoad", "CancelBtn", "LayoutGif"})
      EXPECT_TRUE(Shown(window, name)) << name;
    for (const char *name : {"LabelInfoImg", "LabelInfo", "NewBtn", "RecoverBtn", "OkBtn",
                             "HLayoutTop", "HLayout1", "HLayout2"})
      EXPECT_FALSE(Shown(window, name)) << name;
    auto *layout = dynamic_cast<CContainerUI *>(In(window, "LayoutGif"));
    // The loading picture is the single child of its layout, with a fixed width of 100.
    ASSERT_EQ(layout->GetCount(), 1);
    EXPECT_EQ(layout->GetItemAt(0)->GetFixedWidth(), 100);
    kit->SendKey(window, VK_ESCAPE);
    kit->PumpUntilIdle();
    ASSERT_TRUE(IsWindow(dialog)) << "Escape in the loading state";

    ::PostMessage(dialog, WM_RECOVER_DONE, 0, 0);
    // The test has played the page's part by posting WM_RECOVER_DONE to the dialog, which moves it
    // from loading to done.
    kit->PumpUntilIdle();
    EXPECT_EQ(In(window, "LabelInfo")->GetText(), "恢复完成");
    // The message carried 0 in both parameters, and the text reports 0 recovered papers.
    EXPECT_EQ(In(window, "LableMsg")->GetText(), "恢复数量：0");
    EXPECT_EQ(dynamic_cast<CLabelUI *>(In(window, "LableMsg"))->GetTextColor(), 0xFF999999);
    EXPECT_EQ(std::string(In(window, "LabelInfoImg")->GetBkImage()),
              "file='image\\ic_pupop_success.png' dest='0,0,28,28'");
    // The layouts hidden while loading have to come back, or the result text and the OK button
    // would have no visible place to stand in.
    for (const char *name :
         {"LabelInfo", "LabelInfoImg", "OkBtn", "HLayoutTop", "HLayout1", "HLayout2"})
      EXPECT_TRUE(Shown(window, name)) << name;
    for (const char *name : {"CancelBtn", "LabelLoad", "LayoutGif", "LableCount"})
      EXPECT_FALSE(Shown(window, name)) << name;
    // This click ends the modal loop; without it DoModal below would not return.
    kit->Click(In(window, "OkBtn"));
  });
  // The return value and the answer written through the pointer agree, so callers may use either.
  EXPECT_EQ((new DlgRecoverInfo)->DoModal(page, 5005, "期中考试", "数学", &answer), 2);
  EXPECT_EQ(answer, 2);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(ScanDialogs, NewScanAnswersZeroAndCancelWhileLoadingTellsThePage) {
  int answer = -1;
  Inside([&](WindowImplBase &window) { kit->Click(In(window, "NewBtn")); });
  (new DlgRecoverInfo)->DoModal(page, 5005, "期中考试", "数学", &answer);
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(page->received.empty()) << "a new scan starts no recovery";

  HWND dialog = nullptr;
  Inside([&](WindowImplBase &window) {
    dialog = window.GetHWND();
    kit->Click(In(window, "RecoverBtn"));
    kit->PumpUntilIdle();
    kit->Click(In(window, "CancelBtn"));
  });
  (new DlgRecoverInfo)->DoModal(page, 5005, "期中考试", "数学", &answer);
  // Runs whatever the closing dialog still left in the queue, so the count below includes it.
  kit->PumpUntilIdle();
  EXPECT_EQ(answer, 1);
  // Two messages in all: the start from the recover button, then the cancel. Both carry the same
  // dialog handle, so the page can tell which recovery to stop.
  ASSERT_EQ(page->received.size(), 2u);
  EXPECT_EQ(page->received[1], std::make_pair(WM_RECOVER_CANCEL, dialog));
  // The recovery finishing afterwards finds no dialog.
  EXPECT_FALSE(::PostMessage(dialog, WM_RECOVER_DONE, 3, 0));
}

// ---------------------------------------------------------------------------------------
// File-naming style

TEST_F(ScanDialogs, NamingStyleStartsAtNumberSuffixesAndFollowsTheLastOptionEvenOnCancel) {
  // The style is written through the pointer as soon as an option is clicked, and cancelling does
  // not restore the old value. A caller must therefore look at the answer, 0 for OK and 1 for
  // cancel, before using the style.
  int style = -1, answer = -1;
  Inside([&](WindowImplBase &window) {
    EXPECT_TRUE(dynamic_cast<COptionUI *>(In(window, "zfmszhzbh"))->IsSelected());
    // Listed 1, 2, 0 from the top.
    EXPECT_LT(In(window, "zfmszhzbh")->GetPos().top, In(window, "zfmzmhzbh")->GetPos().top);
    EXPECT_LT(In(window, "zfmzmhzbh")->GetPos().top, In(window, "zfmsxbh")->GetPos().top);
    kit->Click(In(window, "ButtonOk"));
  });
  (new DlgThirdPartyStyle)->DoModal(page, &style, &answer);
  EXPECT_EQ(style, 1);
  EXPECT_EQ(answer, 0);

  struct Case {
    const char *option;
    int style;
  } cases[] = {{"zfmzmhzbh", 2}, {"zfmsxbh", 0}};
  // Each row's style differs from the one left before it, 1 to 2 and then 2 to 0, so every check
  // sees a real change.
  for (const Case &c : cases) {
    Inside([&](WindowImplBase &window) {
      kit->Click(In(window, c.option));
      kit->PumpUntilIdle();
      EXPECT_EQ(style, c.style) << "written at once";
      kit->Click(In(window, "ButtonCancel"));
    });
    (new DlgThirdPartyStyle)->DoModal(page, &style, &answer);
    EXPECT_EQ(style, c.style) << c.option;
    EXPECT_EQ(answer, 1) << c.option;
  }
}

// The steps run in a fixed order and the last one wins: centre from the area's size, raise to its
// left and top, then pull back so the dialog ends inside its right and bottom. For the area of 400
// by 300, x goes from (400 - 560) / 2 = -80 up to 0, and then, as 560 is past 400, down to 400 -
// 560 = -160.
TEST(DialogPlacementTest, CentredByHalvesThenRaisedAndPulledBackInside) {
  struct Case {
    RECT area;
    int width, height;
    POINT expected;
  } cases[] = {
      {{0, 0, 1100, 700}, 560, 380, {270, 160}},      // centred
      {{0, 0, 1101, 701}, 560, 380, {270, 160}},      // integer halves
      {{200, 100, 1300, 800}, 560, 380, {270, 160}},  // already inside left and top
      {{400, 300, 1500, 1000}, 560, 380, {400, 300}}, // raised to left and top
      {{0, 0, 400, 300}, 560, 380, {-160, -80}},      // larger than the area: ends with it
      {{0, 50, 1100, 300}, 560, 380, {270, -80}},     // (250 + 380) / 2 > 300: pulled up
  };
  for (const Case &c : cases) {
    const POINT origin = ClampedDialogOrigin(c.area, c.width, c.height);
    EXPECT_EQ(origin.x, c.expected.x) << c.area.left << "," << c.area.top;
    EXPECT_EQ(origin.y, c.expected.y) << c.area.left << "," << c.area.top;
  }
}

// ---------------------------------------------------------------------------------------
// School choice

TEST(SchoolSearchTest, TypedCharactersMustAppearInOrder) {
  // The typed characters may have gaps between them but must keep their order. For "中第" the search
  // finds 中 as the third character and then no 第 after it. Case counts, so "hs" does not find
  // "Hope School", and typing nothing matches every name.
  struct Case {
    const wchar_t *text, *typed;
    bool match;
  } cases[] = {
      {L"第一中学", L"第中", true},
      {L"第一中学", L"中第", false},
      {L"第一中学", L"", true},
      {L"第一中学", L"第一中学", true},
      {L"第一中学", L"第一中学校", false},
      {L"Hope School", L"hs", false},
      {L"Hope School", L"HS", true},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IsSubsequence(c.text, c.typed), c.match);
}

Json::Value SchoolFixture() {
  Json::Value fixture = TestFixture();
  Json::Value exam(Json::objectValue);
  exam["id"] = "e-1";
  exam["name"] = "期中考试";
  fixture["exams"].append(exam);
  // The schools are listed out of pinyin order on purpose: s-1 comes first here and third in the
  // dialog, so the order has to come from the dialog's own sorting.
  const char *schools[][2] = {{"s-1", "第一中学"},
                              {"s-2", "Hope School"},
                              {"s-3", "爱华学校"},
                              {"s-4", "北京四中"},
                              {"s-5", "alpha"}};
  for (const auto &[id, name] : schools) {
    Json::Value school(Json::objectValue);
    school["examId"] = "e-1";
    school["id"] = id;
    // Both ids hold the same value, so these tests do not tell which of the two the dialog hands
    // back.
    school["orgId"] = id;
    school["schoolName"] = name;
    fixture["schools"].append(school);
  }
  return fixture;
}

// Shows whether the dialog's request still runs.
class ProbeChooseSchool : public DlgChooseSchool {
public:
  using DlgChooseSchool::m_bRequesting;
};

// Adds a signed-in test platform with five schools to the dialog tests. The platform has to run
// before a dialog opens, because the dialog asks for its list on opening, and it is stopped before
// the page goes away.
class ChooseSchool : public ScanDialogs {
protected:
  void SetUp() override {
    ScanDialogs::SetUp();
    platform.Start(SchoolFixture());
    platform.SignIn("teacher01", "Secret#2024");
  }
  void TearDown() override {
    platform.Stop();
    ScanDialogs::TearDown();
  }

  static CListUI *List(WindowImplBase &window) {
    return dynamic_cast<CListUI *>(In(window, "listName"));
  }
  static std::vector<std::string> Names(WindowImplBase &window) {
    std::vector<std::string> names;
    for (int i = 0; i < List(window)->GetCount(); ++i)
      names.push_back(dynamic_cast<CListTextElementUI *>(List(window)->GetItemAt(i))->GetText(0));
    return names;
  }
  // Row heights tell the two kinds of list apart: 36 in the full list, 26 in a narrowed one.
  static std::vector<int> Heights(WindowImplBase &window) {
    std::vector<int> heights;
    for (int i = 0; i < List(window)->GetCount(); ++i)
      heights.push_back(List(window)->GetItemAt(i)->GetFixedHeight());
    return heights;
  }
  void WaitForRows(WindowImplBase &window) {
    // The schools arrive from a request that runs beside the modal loop, so the messages have to
    // be pumped until rows show up.
    PumpUntil([&] { return List(window)->GetCount() > 0; });
    kit->PumpUntilIdle(); // laid out, so clicks find the rows
  }
  // Commits the text into the search edit as an input method does.
  void Commit(WindowImplBase &window, const std::string &text) {
    auto *edit = dynamic_cast<CEditUI *>(In(window, "EditNames"));
    edit->SetFocus();
    kit->PumpUntilIdle();
    // Chinese text has no key of its own to press, so it is sent as a committed input method
    // event, which puts the whole string in at once.
    QInputMethodEvent event;
    event.setCommitString(QString::fromStdString(text));
    QCoreApplication::sendEvent(edit->GetEditWidget(), &event);
    kit->PumpUntilIdle();
  }
  void Erase(WindowImplBase &window) {
    auto *edit = dynamic_cast<CEditUI *>(In(window, "EditNames"));
    // Each Backspace is followed by a pump, so the dialog narrows its list again after every
    // character, as it does for a user. The loop ends once the text is empty.
    while (!std::string(edit->GetText()).empty()) {
      QTest::keyClick(edit->GetEditWidget(), Qt::Key_Backspace);
      kit->PumpUntilIdle();
    }
  }
  std::size_t SchoolRequests() {
    return platform.server.RequestsTo("/exam/api/query/list_schools/e-1").size();
  }

  SignedInPlatform platform;
  // Starts with a text that is not a school id, so a test can see that the dialog clears it even
  // when nothing was chosen.
  std::string schoolId = "kept";
  int answer = -1;
};

// The sort compares bytes of the upper-case readings: 爱 as AI, 北 as BEI, 第 as DI, then the H of
// "Hope School". The small a of "alpha" has a higher code than any capital letter and comes last.
TEST_F(ChooseSchool, SchoolsSortByPinyinAndNarrowToScatteredCharactersInOrder) {
  Inside([&](WindowImplBase &window) {
    auto *edit = dynamic_cast<CEditUI *>(In(window, "EditNames"));
    EXPECT_EQ(edit->GetText(), "请输入学校名称搜索");
    WaitForRows(window);
    // Readings first (upper case), then a name without one by its bytes.
    EXPECT_EQ(Names(window), (std::vector<std::string>{"爱华学校", "北京四中", "第一中学",
                                                       "Hope School", "alpha"}));
    EXPECT_EQ(Heights(window), std::vector<int>(5, 36));
    // A row carries the school's id both as user data and as its name, and its index in the sorted
    // list as its tag. 第一中学 is at index 2 and has the id s-1.
    EXPECT_EQ(List(window)->GetItemAt(2)->GetUserData(), "s-1");
    EXPECT_EQ(List(window)->GetItemAt(2)->GetName(), "s-1");
    EXPECT_EQ(List(window)->GetItemAt(2)->GetTag(), 2u);
    EXPECT_FALSE(In(window, "ButtonOk")->IsEnabled());

    Commit(window, "第中");
    EXPECT_EQ(Names(window), std::vector<std::string>{"第一中学"});
    EXPECT_EQ(Heights(window), std::vector<int>{26});
    // The tag stays 2 although the row is now the first one, so it leads back to the full list;
    // the row number in a narrowed list does not.
    EXPECT_EQ(List(window)->GetItemAt(0)->GetTag(), 2u) << "its place in the sorted list";
    Erase(window);
    Commit(window, "中第");
    EXPECT_TRUE(Names(window).empty());

    kit->Type(edit, "x");
    kit->Click(In(window, "ButtonCancel")); // nothing chosen; still the answers below
  });
  (new DlgChooseSchool)->DoModal(page, "e-1", &schoolId, &answer);
  // Cancel answers 1 and leaves an empty id in place of "kept", so an empty id means that no
  // school was chosen.
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(schoolId, "");
}

TEST_F(ChooseSchool, ClearingRestoresTheFullListAndTheAnswersFollowTheButtons) {
  Inside([&](WindowImplBase &window) {
    WaitForRows(window);
    Commit(window, "中");
    EXPECT_EQ(Names(window), (std::vector<std::string>{"北京四中", "第一中学"}));
    kit->Click(List(window)->GetItemAt(1));
    kit->PumpUntilIdle();
    // The id is written on the click itself, before OK. It is the second row of the narrowed list,
    // and must not be taken from index 1 of the full list, which is 北京四中.
    EXPECT_EQ(schoolId, "s-1");
    EXPECT_TRUE(In(window, "ButtonOk")->IsEnabled());
    // Emptying the search drops the choice as well: OK is disabled again and the id cleared, so a
    // school picked from the narrowed list cannot be confirmed after the list has changed.
    Erase(window);
    EXPECT_EQ(Names(window).size(), 5u);
    EXPECT_EQ(Heights(window), std::vector<int>(5, 36));
    EXPECT_FALSE(In(window, "ButtonOk")->IsEnabled());
    EXPECT_EQ(schoolId, "");

    kit->Click(List(window)->GetItemAt(0));
    kit->PumpUntilIdle();
    kit->Click(In(window, "ButtonOk"));
  });
  (new DlgChooseSchool)->DoModal(page, "e-1", &schoolId, &answer);
  EXPECT_EQ(answer, 0);
  // The first row of the full list is 爱华学校, whose id is s-3.
  EXPECT_EQ(schoolId, "s-3");

  // Cancel after a click: 1 and no school.
  Inside([&](WindowImplBase &window) {
    WaitForRows(window);
    kit->Click(List(window)->GetItemAt(0));
    kit->PumpUntilIdle();
    EXPECT_EQ(schoolId, "s-3");
    kit->Click(In(window, "ButtonCancel"));
  });
  (new DlgChooseSchool)->DoModal(page, "e-1", &schoolId, &answer);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(schoolId, "");
}

TEST_F(ChooseSchool, AFailedListIsAskedAgainOncePerActionAndNeverWhileARequestRuns) {
  // Set before the dialog opens, because its first request goes out on opening. The error hits
  // that request alone; the next one is answered.
  platform.server.AddFault(devserver::Fault::Status("/exam/api/query/list_schools/e-1", 500));
  auto *dialog = new ProbeChooseSchool;
  Inside([&](WindowImplBase &window) {
    // An empty list looks the same while waiting and after a failure, so the test waits for the
    // request flag to drop instead of for rows.
    PumpUntil([&] { return !dialog->m_bRequesting; });
    EXPECT_TRUE(Names(window).empty());
    EXPECT_EQ(SchoolRequests(), 1u) << "nothing asked without an action";

    // A slow answer: the actions meanwhile ask nothing more.
    platform.server.AddFault(devserver::Fault::Delay("/exam/api/query/list_schools/e-1", 400));
    // Typing is the action that sends the second request. The delay keeps it running during the
    // click on the list that follows, and that click must not send a third.
    Commit(window, "中");
    kit->Click(In(window, "listName"));
    WaitForRows(window);
    EXPECT_EQ(SchoolRequests(), 2u);
    EXPECT_EQ(Names(window), (std::vector<std::string>{"北京四中", "第一中学"}))
        << "the answer is narrowed by what was typed meanwhile";
    kit->Click(In(window, "ButtonCancel"));
  });
  dialog->DoModal(page, "e-1", &schoolId, &answer);
  // Counted again after closing, to show that cancelling asks for nothing more.
  EXPECT_EQ(SchoolRequests(), 2u);
}

} // namespace
