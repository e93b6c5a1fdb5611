// The main window: the command line's tables, the sign-in by token or dialog, the
// navigation row by role and busy state, refused page switches, keys for the editor or the
// page by page id, the local-upload hand-over, and closing.
#include "app_test_support.h"

#include "framemain.h"
#include "launchargs.h"
#include "urlscheme.h"
#include "windowapp.h"
#include "windowmessages.h"

#include <content/contentbase.h>
#include <content/result/paneleditor.h>

#include <ui/button.h>
#include <ui/layouts.h>

#include <win/desktop.h>
#include <win/timer.h>
#include <win/window.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace DuiLib;
using apptest::Platform;

namespace apptext {

// Binary mode keeps line ends as they are, so files can be compared byte for byte. A file that
// cannot be opened reads as empty text.
inline std::string Read(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace apptext

namespace {

// What the test pages and their editors received, in order.
std::vector<std::string> g_events;

class RecordingEditor : public PanelEditor {
public:
  explicit RecordingEditor(int id) : PanelEditor(nullptr), m_id(id) {}
  // Reports every message as handled, so what reaches an editor ends there and leaves exactly one
  // event.
  BOOL ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT &, DWORD) override {
    g_events.push_back("editor " + std::to_string(m_id) + " " + std::to_string(uMsg) + " " +
                       std::to_string(wParam));
    return TRUE;
  }

private:
  int m_id;
};

// A page of any id: records what it is asked and refuses to go when told.
class RecordingPage : public ContentBase {
public:
  RecordingPage(WindowTask *task, int id, bool withEditor)
      : ContentBase(2001, task), m_id(id), m_editor(id) {
    // The editor is a member of the page, so the base class's pointer refers into the page itself
    // and needs no separate release.
    if (withEditor)
      m_pEditor = &m_editor;
  }
  // Shared by all pages, including ones created later, so the fixture resets it before and after
  // each test.
  static inline bool refuse = false;
  // The event is recorded before the answer is given, so a refused request is visible as well. A
  // result of -1 means that the page will not go.
  int Deactivate() override {
    g_events.push_back("deactivate " + std::to_string(m_id));
    return refuse ? -1 : ContentBase::Deactivate();
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD id) override {
    // Only these two messages are recorded and swallowed; the rest must reach the base class for
    // the page to work as usual.
    if (uMsg == WM_KEYDOWN || uMsg == WM_LBUTTONDOWN) {
      g_events.push_back("page " + std::to_string(m_id) + " " + std::to_string(uMsg) + " " +
                         std::to_string(wParam));
      return TRUE;
    }
    return ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, id);
  }

private:
  int m_id;
  RecordingEditor m_editor;
};

// The main window with recording pages in place of the real ones.
class TestFrame : public FrameMain {
public:
  explicit TestFrame(std::vector<std::string> args) : FrameMain(std::move(args), nullptr) {}
  // Page ids with the text handed to each page, in order of creation. A refused or ignored switch
  // adds nothing, which the tests use to show that no page was built.
  std::vector<std::pair<int, std::string>> created;
  bool editors = true;

protected:
  ContentBase *CreatePage(int nPageId, CContainerUI *pParent,
                          const std::string &handedOver) override {
    created.push_back({nPageId, handedOver});
    auto *page = new RecordingPage(&m_task, nPageId, editors);
    page->CreateContent(pParent);
    return page;
  }
};

// The frame works through globals for the user, the last exam and course and the current page, so
// the fixture clears what an earlier test may have left before it opens a window.
class FrameTest : public ::testing::Test {
protected:
  void SetUp() override {
    kit = std::make_unique<uitest::UiTestKit>();
    Platform().Reset();
    apptest::ClearUser();
    g_events.clear();
    g_strLastExamPattern.clear();
    g_strLastCoursePattern.clear();
    RecordingPage::refuse = false;
  }
  void TearDown() override {
    RecordingPage::refuse = false;
    // The kit goes first and the quit message is drained after it, so a WM_QUIT left by a closed
    // main window cannot end the next test's loop.
    kit.reset();
    apptest::DrainQuit();
    apptest::ClearUser();
  }

  // A main window signed in through the dialog (answered by the test) as a user of the roles.
  std::unique_ptr<TestFrame> OpenSignedIn(const std::string &roles) {
    // Registered before the window is created, so the answer is ready when the sign-in dialog
    // opens. It sets the user globals as a real sign-in would and closes with IDYES, the result
    // that counts as signed in.
    kit->OnModal([roles](CWindowWnd &window) {
      g_strUserName = "张老师";
      g_strUserRoles = roles;
      window.Close(IDYES);
    });
    // The program name alone carries no launch URL, which leads to the dialog rather than the
    // token.
    auto frame = std::make_unique<TestFrame>(std::vector<std::string>{"varnel"});
    EXPECT_TRUE(frame->CreateMain());
    kit->PumpUntilIdle();
    return frame;
  }
  // The index counts all items of the row, not only options; an item of another kind gives null.
  static COptionUI *Option(FrameMain &frame, int index) {
    auto *row = dynamic_cast<CContainerUI *>(frame.GetPaintManager()->FindControl("LayouItem"));
    return dynamic_cast<COptionUI *>(row->GetItemAt(index));
  }
  // -1 stands for no page at all, so a comparison with a page id fails cleanly instead of using a
  // null pointer.
  static int CurrentId(FrameMain &frame) {
    return frame.CurrentPage() ? frame.CurrentPage()->GetPageId() : -1;
  }
  // Which navigation options are enabled, by index.
  static std::vector<int> EnabledOptions(FrameMain &frame) {
    std::vector<int> enabled;
    // The positions of the options to look at. Each must hold an option, because the result of the
    // lookup is used without a null test; option 17 is checked by itself elsewhere.
    for (int index : {0, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 15})
      if (Option(frame, index)->IsEnabled())
        enabled.push_back(index);
    return enabled;
  }
  // The close is posted, so it is carried out inside the pump, together with whatever the closing
  // window posts in turn.
  void Close(FrameMain &frame) {
    ::PostMessage(frame.GetHWND(), WM_CLOSE, 0, 0);
    kit->PumpUntilIdle();
  }

  apptest::TempHome home;
  std::unique_ptr<uitest::UiTestKit> kit;
};

} // namespace

TEST(LaunchArguments, QueryPairsPrefillAndMasking) {
  using Map = std::map<std::string, std::string>;
  // Pairs are split at "&" and then at the first "=". Here "a" has no "=" and is dropped, "=2" is
  // kept under an empty key, and the later b=3 replaces b=1.
  EXPECT_EQ(ParseLaunchQuery("a&b=1&=2&b=3"), (Map{{"", "2"}, {"b", "3"}}));
  // Only the first "=" separates, so the value of token is "x=y".
  EXPECT_EQ(ParseLaunchQuery("token=x=y&env=test"), (Map{{"token", "x=y"}, {"env", "test"}}));
  EXPECT_EQ(ParseLaunchQuery("Token=%41"), (Map{{"Token", "%41"}})) << "nothing unescaped";
  EXPECT_EQ(ParseLaunchQuery(""), Map{});

  // A launch needs exactly one argument after the program name, starting with the lower-case
  // scheme and holding more than its 8 characters; surrounding quotes are removed. What follows a
  // question mark is reported separately as the login query, so "zirirez?token=t" fills both.
  struct Case {
    std::vector<std::string> args;
    Map launch;
    bool question;
    std::string query;
  } cases[] = {
      {{"varnel", "zirirez:token=t&env=test"}, {{"token", "t"}, {"env", "test"}}, false, ""},
      {{"varnel", "zirirez?token=t"}, {{"token", "t"}}, true, "token=t"},
      {{"varnel", "\"zirirez:examID=e&env=pre\""}, {{"examID", "e"}, {"env", "pre"}}, false, ""},
      {{"varnel", "zirirez:"}, {}, false, ""}, // exactly 8 characters: no launch
      {{"varnel", "zirirez:a=1", "more"}, {}, false, ""},
      {{"varnel", "Zirirez:a=1"}, {}, false, ""},
      {{"varnel", "\"?name=u1&pass=p1\""}, {}, true, "name=u1&pass=p1"},
      {{"varnel", "?"}, {}, true, ""},
      {{"varnel"}, {}, false, ""},
  };
  // The argument is printed with each failure, as the rows have no names.
  for (const Case &c : cases) {
    const LaunchArguments read = ReadLaunchArguments(c.args);
    EXPECT_EQ(read.launch, c.launch) << c.args.back();
    EXPECT_EQ(read.hasQuestionMark, c.question) << c.args.back();
    EXPECT_EQ(read.loginQuery, c.query) << c.args.back();
  }
  EXPECT_TRUE(CarriesQuery(ReadLaunchArguments({"varnel", "zirirez:token=t"})));
  EXPECT_FALSE(CarriesQuery(ReadLaunchArguments({"varnel"})));

  using Pair = std::pair<std::string, std::string>;
  // The password starts after the second "=" and runs to the end, so an "&" within it belongs to
  // it: "name=u1&pass=p1&x=y" gives "p1&x=y".
  EXPECT_EQ(LoginPrefill("name=u1&pass=p1"), (Pair{"u1", "p1"}));
  EXPECT_EQ(LoginPrefill("name=u1&pass=p1&x=y"), (Pair{"u1", "p1&x=y"}));
  EXPECT_EQ(LoginPrefill("u1&pass=p1"), (Pair{"u1", ""})) << "the password follows a second =";

  // Every value is masked, even the harmless env, while the keys stay readable.
  EXPECT_EQ(MaskedCommandLine({"/opt/varnel", "zirirez:token=abc&refreshToken=def&env=test"}),
            "/opt/varnel zirirez:token=***&refreshToken=***&env=***");
  EXPECT_EQ(MaskedCommandLine({"varnel", "?name=u1&pass=Secret#2024"}),
            "varnel ?name=***&pass=***");
  // The password is masked whole, whatever it holds.
  const struct {
    std::vector<std::string> args;
    const char *masked;
  } secrets[] = {
      {{"varnel", "?name=u1&pass=Se&cret#2024"}, "varnel ?name=***&pass=***"},
      {{"varnel", "?name=u1&pass=Se&cret=x#2024"}, "varnel ?name=***&pass=***"},
      {{"varnel", "?name=u1&pass=ab?cd&e"}, "varnel ?name=***&pass=***"},
      {{"varnel", "?a=b=c&x"}, "varnel ?a=******"},
      {{"varnel", "--flag", "?u1&pass=p1"}, "varnel --flag ?***&pass=***"},
  };
  for (const auto &c : secrets)
    EXPECT_EQ(MaskedCommandLine(c.args), c.masked) << c.args.back();
}

TEST_F(FrameTest, AUrlLaunchSignsInByTokenAndOpensThePaperScanPage) {
  ScopedNetwkServer scoped(Platform());
  TestFrame frame({"varnel", "zirirez:token=t1&refreshToken=r1&examID=e-1&courseID=c-1&env=test"});
  ASSERT_TRUE(frame.CreateMain());
  EXPECT_FALSE(IsWindowVisible(frame.GetHWND())) << "hidden until signed in";
  kit->PumpUntilIdle();
  // The window is still hidden after CreateMain, and the sign-in completes while messages are
  // pumped, so its single request is examined only here.
  ASSERT_EQ(Platform().Calls().size(), 1u);
  EXPECT_EQ(Platform().Calls()[0].token, "t1");
  EXPECT_EQ(Platform().Calls()[0].refreshToken, "r1");
  EXPECT_EQ(Platform().Calls()[0].env, "test");
  // The exam and course of the URL are left in globals, from where the page opened next can pick
  // them up.
  EXPECT_EQ(g_strLastExamPattern, "e-1");
  EXPECT_EQ(g_strLastCoursePattern, "c-1");
  EXPECT_TRUE(IsWindowVisible(frame.GetHWND()));
  // A launch by URL goes straight to the scan page, where a dialog sign-in starts with the exam
  // list.
  EXPECT_EQ(CurrentId(frame), PAGE_PATTERN);
  EXPECT_TRUE(Option(frame, 4)->IsSelected());
  EXPECT_EQ(g_pCurrentPage, frame.CurrentPage());
  EXPECT_EQ(CurrentPageId(), PAGE_PATTERN) << "the tracking reader";
  // The window answers the probe with 1, which tells a sender that it belongs to this program.
  EXPECT_EQ(::SendMessage(frame.GetHWND(), WM_PROBE_INSTANCE, 0, 0), 1);
  Close(frame);
}

TEST_F(FrameTest, AFailedTokenSignInSaysWhyAndCloses) {
  ScopedNetwkServer scoped(Platform());
  // The failure is scripted before the frame exists, so the first sign-in request receives it.
  Platform().Script(kResultNotConfigured, kUnknownEnvText);
  TestFrame frame({"varnel", "zirirez:token=t1&env=nowhere"});
  ASSERT_TRUE(frame.CreateMain());
  // The handle is taken while the window exists, so that its end can be checked afterwards.
  HWND hwnd = frame.GetHWND();
  kit->PumpUntilIdle();
  EXPECT_FALSE(IsWindow(hwnd));
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, kUnknownEnvText);
  MSG quit;
  // The filter admits only WM_QUIT, and PM_REMOVE takes it out of the queue, so the message is
  // both proved and consumed.
  EXPECT_TRUE(PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FrameTest, ADialogSignInOpensTheExamListAndACancelledOneEndsTheProgram) {
  auto frame = OpenSignedIn("XXGLY");
  EXPECT_TRUE(IsWindowVisible(frame->GetHWND()));
  EXPECT_EQ(CurrentId(*frame), PAGE_EXAM);
  EXPECT_EQ(g_bMaximized, 1) << "the main window fills the work area again";
  EXPECT_EQ(std::string(frame->GetPaintManager()->FindControl("TitleUser")->GetText()),
            "欢迎您，张老师");
  Close(*frame);
  // The first window's WM_QUIT must be gone here; otherwise it would satisfy the check at the end,
  // even if the cancelled sign-in posted none.
  apptest::DrainQuit();

  // A result of 0 is a cancelled dialog, in contrast to the IDYES that OpenSignedIn gives.
  kit->OnModal([](CWindowWnd &window) { window.Close(0); });
  TestFrame cancelled({"varnel"});
  ASSERT_TRUE(cancelled.CreateMain());
  HWND hwnd = cancelled.GetHWND();
  kit->PumpUntilIdle();
  EXPECT_FALSE(IsWindow(hwnd));
  MSG quit;
  EXPECT_TRUE(PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FrameTest, WithoutTheAdministratorRoleTemplateAndAnswerKeyStayDisabledWhenBusy) {
  auto frame = OpenSignedIn("XXJS");
  const std::vector<int> all = {0, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 15};
  // The full list without options 2 and 3, the two that need the administrator role.
  std::vector<int> user = {0, 4, 5, 6, 7, 9, 10, 12, 13, 15};
  EXPECT_EQ(EnabledOptions(*frame), user);
  EXPECT_FALSE(Option(*frame, 2)->IsVisible()) << "template setting never shows";
  ::SendMessage(frame->GetHWND(), WM_SET_BUSY, 1, 0);
  // Busy disables every option whatever the role. Leaving it must work the role out again:
  // enabling the whole row would wrongly give this user 2 and 3.
  EXPECT_EQ(EnabledOptions(*frame), std::vector<int>{});
  ::SendMessage(frame->GetHWND(), WM_SET_BUSY, 0, 0);
  EXPECT_EQ(EnabledOptions(*frame), user);
  // Option 17 must be neither visible nor enabled, and this after a busy cycle that could have
  // switched it on.
  EXPECT_FALSE(Option(*frame, 17)->IsVisible() || Option(*frame, 17)->IsEnabled());
  Close(*frame);
  apptest::DrainQuit();

  auto admin = OpenSignedIn("XXGLY");
  // The administrator gets options 2 and 3 as well, and the same busy cycle has to bring all
  // twelve back.
  EXPECT_EQ(EnabledOptions(*admin), all);
  ::SendMessage(admin->GetHWND(), WM_SET_BUSY, 1, 0);
  EXPECT_EQ(EnabledOptions(*admin), std::vector<int>{});
  ::SendMessage(admin->GetHWND(), WM_SET_BUSY, 0, 0);
  EXPECT_EQ(EnabledOptions(*admin), all);
  Close(*admin);
}

TEST_F(FrameTest, APageThatRefusesToGoKeepsItsOptionAndCloseAsksEveryPage) {
  auto frame = OpenSignedIn("XXGLY");
  // The pointer is kept, not just the id, so that a page rebuilt with the same id would be
  // noticed.
  ContentBase *exams = frame->CurrentPage();
  RecordingPage::refuse = true;
  kit->Click(Option(*frame, 5));
  EXPECT_EQ(frame->CurrentPage(), exams);
  // The click has already moved the selection when the page refuses, so the frame has to put it
  // back on the option of the page that stays.
  EXPECT_TRUE(Option(*frame, 0)->IsSelected());
  EXPECT_FALSE(Option(*frame, 5)->IsSelected());
  ::PostMessage(frame->GetHWND(), WM_SWITCH_PAGE, 0, PAGE_STATIST);
  // The same refusal by way of the posted message instead of a click.
  kit->PumpUntilIdle();
  EXPECT_EQ(CurrentId(*frame), PAGE_EXAM);

  RecordingPage::refuse = false;
  kit->Click(Option(*frame, 0)); // the current page again: nothing happens
  ::PostMessage(frame->GetHWND(), WM_SWITCH_PAGE, 0, 99);
  kit->PumpUntilIdle();
  // Still only the first exam page: neither the refused switches, nor the click on the current
  // option, nor the unknown id 99 built a page.
  EXPECT_EQ(frame->created.size(), 1u);
  ::PostMessage(frame->GetHWND(), WM_SWITCH_PAGE, 0, PAGE_STATIST);
  kit->PumpUntilIdle();
  EXPECT_EQ(CurrentId(*frame), PAGE_STATIST);
  EXPECT_TRUE(Option(*frame, 7)->IsSelected());

  g_events.clear();
  RecordingPage::refuse = true; // closing ignores the answer
  HWND hwnd = frame->GetHWND();
  Close(*frame);
  // Exactly one event: the page shown is asked once, and the exam page, which has already gone, is
  // not asked again.
  EXPECT_EQ(g_events, std::vector<std::string>{"deactivate 7"});
  EXPECT_FALSE(IsWindow(hwnd));
  // The global must not outlive the page it points to, as other code reads the current page
  // through it.
  EXPECT_EQ(g_pCurrentPage, nullptr);
  MSG quit;
  EXPECT_TRUE(PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FrameTest, KeysReachTheEditorOrThePageByPageId) {
  auto frame = OpenSignedIn("XXGLY");
  const std::string enter = std::to_string(WM_KEYDOWN) + " " + std::to_string(VK_RETURN);
  const std::string minus = std::to_string(WM_KEYDOWN) + " " + std::to_string(VK_OEM_MINUS);
  // SendMessage returns only after the switch is done, so each round can check the page at once.
  // Clearing the events then removes the "deactivate" entry of the page just left.
  for (int id = 1; id <= 12; ++id) {
    ::SendMessage(frame->GetHWND(), WM_SWITCH_PAGE, 0, id);
    ASSERT_EQ(CurrentId(*frame), id);
    g_events.clear();
    kit->SendKey(*frame, VK_RETURN);
    kit->SendKey(*frame, VK_OEM_MINUS);
    std::vector<std::string> expected;
    // Return goes to the editor on three pages and to the page itself on the progress page, id 6.
    // Minus goes to the editor on six pages. Every page here has an editor, so an empty list shows
    // that the frame decides by page id and not by whether an editor exists.
    if (id == PAGE_PATTERN || id == PAGE_QUANTITY || id == PAGE_RESCAN)
      expected.push_back("editor " + std::to_string(id) + " " + enter);
    if (id == PAGE_PROGRESS)
      expected.push_back("page 6 " + enter);
    if (id == PAGE_STATIST || id == PAGE_ANSWER || id == PAGE_PATTERN || id == PAGE_EXCEPT ||
        id == PAGE_RESCAN || id == PAGE_QUANTITY)
      expected.push_back("editor " + std::to_string(id) + " " + minus);
    EXPECT_EQ(g_events, expected) << "page " << id;
  }
  Close(*frame);
}

TEST_F(FrameTest, ALocalUploadRequestHandsItsTextToThePageItOpens) {
  auto frame = OpenSignedIn("XXGLY");
  // The sender posts an owned copy; the main window frees it.
  ::PostMessage(frame->GetHWND(), WM_OPEN_LOCAL_PAGE,
                reinterpret_cast<WPARAM>(new std::string("exam-7")), 0);
  kit->PumpUntilIdle();
  EXPECT_EQ(CurrentId(*frame), PAGE_LOCAL);
  // The first entry is the exam page opened at sign-in, the second the page this request opened.
  ASSERT_EQ(frame->created.size(), 2u);
  EXPECT_EQ(frame->created[1], (std::pair<int, std::string>{PAGE_LOCAL, "exam-7"}));
  ::SendMessage(frame->GetHWND(), WM_SWITCH_PAGE, 0, PAGE_CONFIG);
  // The text serves a single page: the next one created gets an empty string, not "exam-7" again.
  EXPECT_EQ(frame->created.back(), (std::pair<int, std::string>{PAGE_CONFIG, ""}));
  Close(*frame);
}

TEST(UrlScheme, TheEntryNamesTheProgramAndAnotherDefaultHandlerStands) {
  apptest::TempHome home;
  // The space makes quotes necessary and the dollar sign has to be escaped within them, so this
  // path exercises both rules of the Exec line.
  const std::filesystem::path program = "/opt/my apps/var$nel";
  EXPECT_NE(UrlSchemeDesktopEntry(program).find("Exec=\"/opt/my apps/var\\$nel\" %u\n"),
            std::string::npos);
  EXPECT_NE(UrlSchemeDesktopEntry(program).find("MimeType=x-scheme-handler/zirirez;\n"),
            std::string::npos);

  const auto list = home.Folder() / "config" / "mimeapps.list";
  std::filesystem::create_directories(list.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // installer reads it. The list has no section for default applications yet.
  std::ofstream(list) << "[Added Associations]\ntext/plain=editor.desktop\n";
  ASSERT_TRUE(InstallUrlSchemeHandler(program));
  // The new section is added at the end after a blank line, and the existing association stays
  // untouched.
  EXPECT_EQ(apptext::Read(list), "[Added Associations]\ntext/plain=editor.desktop\n\n"
                                 "[Default Applications]\n"
                                 "x-scheme-handler/zirirez=varnel-url.desktop\n");
  EXPECT_EQ(apptext::Read(home.Folder() / "data" / "applications" / "varnel-url.desktop"),
            UrlSchemeDesktopEntry(program));

  const std::string chosen =
      "[Default Applications]\nx-scheme-handler/zirirez=other.desktop\ntext/html=web.desktop\n";
  // Opening for output empties the file first, so the list now holds only this text, with another
  // program registered for the scheme.
  std::ofstream(list) << chosen;
  ASSERT_TRUE(InstallUrlSchemeHandler(program));
  EXPECT_EQ(apptext::Read(list), chosen) << "the user's own choice stands";
}

namespace {

// A window whose private message throws, as a fault deep in a handler would.
class ThrowingWindow : public WindowImplBase {
protected:
  LPCTSTR GetWindowClassName() const override { return _T("Throwing"); }
  // The skin is given as XML text directly, so the window needs no skin file on disk.
  CDuiString GetSkinFile() override { return "<Window size=\"10,10\"><Control/></Window>"; }
  UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_FILE; }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, BOOL &bHandled) override {
    // Only this one message throws. The others are marked as not handled, so the window can be
    // created and pumped normally first.
    if (uMsg == WM_APP + 7)
      throw std::runtime_error("broken handler");
    bHandled = FALSE;
    return 0;
  }
};

} // namespace

TEST_F(FrameTest, AnExceptionThatLeavesTheMessageLoopEndsItWithAFailure) {
  ScopedNetwkServer scoped(Platform());
  ThrowingWindow window;
  ASSERT_TRUE(window.Create(nullptr, "throwing", UI_WNDSTYLE_FRAME, 0));
  // Empties the queue of messages from the window's creation before the throwing one is posted.
  kit->PumpUntilIdle();
  ::PostMessage(window.GetHWND(), WM_APP + 7, 0, 0);
  // The posted message is waiting before the loop starts and belongs to a window of the same
  // thread, so the loop itself dispatches it. The exception must come back as exit code 1 and not
  // escape to the caller.
  EXPECT_EQ(g_App.RunMessageLoop({"varnel", "zirirez:token=t&env=test"}, nullptr), 1);
  // The main window's global has to be cleared on this way out too, not only after a normal close.
  EXPECT_EQ(g_hWndMain, nullptr);
  apptest::DrainQuit();
}
