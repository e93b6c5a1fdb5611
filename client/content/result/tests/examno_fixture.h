// A scan page in small against devserver with the demo's examinees: its course combo, the
// result editor and the duplicate editor built into it, a paper and a list of papers, and
// helpers that drive the student-setting dialog.
#pragma once

#include "../../tests/pages_platform.h"
#include "editor_fixture.h"
#include "network_scan_fixture.h"

#include <content/result/dlgstudentset.h>
#include <content/result/examnoeditor.h>

#include <ui/combo.h>
#include <ui/layouts.h>

#include <win/desktop.h>

#include <functional>
#include <list>
#include <string>

namespace examnotest {

inline constexpr int kScanPageSkin = 9608;
// Tests pass these same constants to Sent, LastBody and AddFault, so a count of zero and an
// injected fault speak about the same endpoint.
inline constexpr char kValidPath[] = "/mark/api/scanner/valid_scan_student";
inline constexpr char kSavePath[] = "/exam/api/examstudent/save_single_student_for_scan";
inline constexpr char kJoinPath[] = "/exam/api/examstudent/add_join_course_by_template_course";

// Only widens access: the using-declarations make inherited members public so tests can read and
// set the controls directly, while behaviour stays that of ExamNoEditor.
class ProbeExamNoEditor : public ExamNoEditor {
public:
  using ExamNoEditor::m_pPageViews;
  using ExamNoEditor::m_pResultNumber;
  using ExamNoEditor::m_pResultNumber2;
  using ExamNoEditor::m_pResultSchool;
  using ExamNoEditor::m_pResultSchool2;
};

class ScanPage : public ContentBase {
public:
  explicit ScanPage(WindowTask *task) : ContentBase(kScanPageSkin, task) {}
  // Both Init results are stored instead of asserted, because gtest's ASSERT macros need a
  // function that returns void. The method returns 0 whatever they were, so SetUp has to look at
  // them.
  int CreateContent(DuiLib::CContainerUI *parent) override {
    ContentBase::CreateContent(parent);
    // One object under two pointers: m_pEditor is the page's own, editor keeps the probe type that
    // tests need.
    editor = new editortest::ProbeEditor(m_hWnd);
    m_pEditor = editor;
    editorResult =
        editor->Init(dynamic_cast<DuiLib::CContainerUI *>(FindSubControl("LayoutEditor")), 607);
    duplicates = new ProbeExamNoEditor;
    duplicatesResult =
        duplicates->Init(dynamic_cast<DuiLib::CContainerUI *>(FindSubControl("ExamNoEditor")), 616);
    return 0;
  }
  // The page becomes active before its editors attach, and Deactivate goes the other way round,
  // detaching both editors before the base class runs.
  bool Activate() override {
    ContentBase::Activate();
    editor->Attach();
    duplicates->Attach();
    return true;
  }
  int Deactivate() override {
    editor->Detach();
    duplicates->Detach();
    return ContentBase::Deactivate();
  }
  // Tab 0 holds the result editor and tab 1 the duplicate editor. Without the tab layout the call
  // does nothing.
  void ShowDuplicates(bool show) {
    if (auto *tabs = dynamic_cast<DuiLib::CTabLayoutUI *>(FindSubControl("LayoutEditors")))
      tabs->SelectItem(show ? 1 : 0);
  }
  editortest::ProbeEditor *editor = nullptr;
  ProbeExamNoEditor *duplicates = nullptr;
  // The start value -2 differs from success, so a page whose CreateContent never ran fails the
  // checks in SetUp.
  int editorResult = -2;
  int duplicatesResult = -2;
};

class ExamNoTest : public pagetest::PageTest {
protected:
  // The server runs and the teacher is signed in before the page exists, so a request made while
  // the page is built already finds a session. The Init results are read only after Adopt.
  void SetUp() override {
    PageTest::SetUp();
    platform.Start(ScanFixture());
    platform.SignIn("teacher01", "Secret#2024");
    page = new ScanPage(&host->Task());
    host->Adopt(page);
    g_pCurrentPage = page;
    ASSERT_EQ(page->editorResult, 0);
    ASSERT_EQ(page->duplicatesResult, 0);
    editor = page->editor;
    // node is the paper being edited and has a school but no number yet. other already holds
    // 20240005, so committing that number for node meets the check against the list.
    node.student.schoolId = "s-1";
    node.student.schoolName = "第一中学";
    other.student.examNo = "20240005";
    nodes = {&other, &node};
    kit->PumpUntilIdle();
  }
  // The global page pointer is cleared before the page goes, so nothing can reach a closed page
  // through it. The page is closed and settled while the server still runs, which lets pending
  // work end against a live peer.
  void TearDown() override {
    g_pCurrentPage = nullptr;
    host->ClosePage();
    Settle();
    platform.Stop();
    PageTest::TearDown();
  }

  // Shows the paper in the result editor with the course and, optionally, a node.
  void ShowPaper(const std::string &courseId, bool withNode = true, int mode = 0) {
    editor->SetContext(withNode ? &node : nullptr, &nodes, nullptr, courseId, "e-1", nullptr);
    const SharedBitmap pages[2] = {editortest::SolidPage(300, 400), nullptr};
    editor->ShowPaper(answers, pages, nullptr, nullptr, true, &students, mode);
    kit->PumpUntilIdle();
  }
  // Types the number and commits the student section.
  int Commit(const std::string &number, int mode = 0, const std::string &schoolId = "s-1",
             bool rescan = false) {
    editor->m_pNumber->SetText(number.c_str());
    editor->m_strMessage.clear(); // as the commit of all sections starts
    return editor->SyncStudent(answers, false, mode, schoolId, std::string(), rescan);
  }
  // Counts since the server started, not since the last commit, so a test that wants a difference
  // must note the earlier value.
  std::size_t Sent(const char *path) { return platform.server.RequestsTo(path).size(); }
  // With nothing sent the result is a null value, so a comparison with an expected body fails
  // instead of reading the back of an empty list.
  Json::Value LastBody(const char *path) {
    const auto sent = platform.server.RequestsTo(path);
    return sent.empty() ? Json::Value() : sent.back().JsonBody();
  }
  std::string LastCourse() {
    const auto sent = platform.server.RequestsTo(kValidPath);
    return sent.empty() ? std::string() : sent.back().Query("examCourseId");
  }

  // `inside` runs in the next modal window's loop.
  void Inside(std::function<void(DuiLib::WindowImplBase &)> inside) {
    kit->OnModal([inside](DuiLib::CWindowWnd &window) {
      inside(dynamic_cast<DuiLib::WindowImplBase &>(window));
    });
  }
  static DuiLib::CControlUI *In(DuiLib::WindowImplBase &window, const char *name) {
    DuiLib::CControlUI *control = window.GetPaintManager()->FindControl(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  template <class T> static T *In(DuiLib::WindowImplBase &window, const char *name) {
    return dynamic_cast<T *>(In(window, name));
  }
  // In the student-setting dialog: the normal student's page with the classes in.
  void OpenNormalPage(DuiLib::WindowImplBase &window, bool waitForNames = true) {
    kit->Click(In(window, "BtnNormal"));
    kit->PumpUntilIdle();
    if (waitForNames)
      PumpUntil([&] { return In<DuiLib::CComboUI>(window, "ComboName")->GetCount() > 0; });
    kit->PumpUntilIdle();
  }
  // Enters the first class's first student in room 105 and confirms.
  void EnterNormalStudent(DuiLib::WindowImplBase &window) {
    OpenNormalPage(window);
    In(window, "editRoom")->SetText("105");
    kit->Click(In(window, "BtnOK"));
  }

  pagetest::SignedInPlatform platform;
  ScanPage *page = nullptr;
  editortest::ProbeEditor *editor = nullptr;
  _RECOG_ANSWER answers;
  _RESULT_NODE node;
  _RESULT_NODE other;
  std::list<_RESULT_NODE *> nodes;
  // Given to the editor by ShowPaper and filled by it when a student is joined or saved; tests
  // read it back by exam number.
  PanelEditor::StudentMap students;
};

} // namespace examnotest
