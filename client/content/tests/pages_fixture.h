// Shared set-up of the page tests: a scripted platform client, the page host window, a
// private data root and registry, and probes that show a page's protected members.
#pragma once

#include <content/testing/pagehost.h>
#include <globals.h>
#include <network/netwkserver.h>

#include <ui/list.h>
#include <ui/paint_manager.h>

#include <win/sync.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pagetest {

// SANE without backends in every page test: the pages list their scanners, probing real ones
// takes seconds, and the backends SANE unloads again leave leaks no suppression can name.
class NoSaneBackends : public ::testing::Environment {
public:
  void SetUp() override {
    m_folder =
        std::filesystem::temp_directory_path() / ("page-test-sane-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
    std::ofstream(m_folder / "dll.conf") << "";
    ::setenv("SANE_CONFIG_DIR", m_folder.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

private:
  std::filesystem::path m_folder;
};
[[maybe_unused]] inline const auto *const kNoSaneBackends =
    ::testing::AddGlobalTestEnvironment(new NoSaneBackends);

inline _EXAM_ITEM Exam(const std::string &id, const std::string &name) {
  _EXAM_ITEM exam;
  exam.id = id;
  exam.name = name;
  return exam;
}

inline _EXAM_SUBJECT Course(const std::string &id, const std::string &name,
                            const std::string &templateId = "") {
  _EXAM_SUBJECT course;
  course.hasSplit = true;
  course.courseId = id;
  course.courseName = name;
  course.paperTemplateId = templateId.empty() ? "t" + id : templateId;
  return course;
}

// The platform's answers as a test scripts them; a held exam id answers only when released.
class ScriptedServer : public NetwkServer {
public:
  std::vector<_EXAM_ITEM> exams;
  int examResult = 0; // < 0: the request fails with examMessage
  std::string examMessage;
  std::map<std::string, std::vector<_EXAM_SUBJECT>> courses;

  int ListExams(std::string &message, bool skip, int unused, std::list<_EXAM_ITEM> &out) override {
    (void)unused;
    std::lock_guard lock(m_lock);
    examSkips.push_back(skip);
    if (examResult < 0) {
      message = examMessage;
      return examResult;
    }
    out.assign(exams.begin(), exams.end());
    return static_cast<int>(out.size());
  }

  int ListCourses(std::string &message, const char *examId, std::list<_EXAM_SUBJECT> &out,
                  int kind) override {
    std::shared_future<void> gate;
    {
      std::lock_guard lock(m_lock);
      courseRequests.push_back({examId, kind});
      if (auto held = m_gates.find(examId); held != m_gates.end())
        gate = held->second.get_future().share();
    }
    if (gate.valid())
      gate.wait();
    std::lock_guard lock(m_lock);
    message.clear();
    auto found = courses.find(examId);
    if (found == courses.end())
      return 0;
    out.assign(found->second.begin(), found->second.end());
    return static_cast<int>(out.size());
  }

  void Hold(const std::string &examId) {
    std::lock_guard lock(m_lock);
    m_gates[examId];
  }
  void Release(const std::string &examId) {
    std::lock_guard lock(m_lock);
    m_gates[examId].set_value();
  }

  std::vector<int> examSkips;
  std::vector<std::pair<std::string, int>> courseRequests;

private:
  std::mutex m_lock;
  std::map<std::string, std::promise<void>> m_gates;
};

// Holds requests at the server (a request listener calls Pass) while the test keeps the
// gate closed.
struct PutGate {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  int arrived = 0;

  void Pass() {
    std::unique_lock guard(lock);
    ++arrived;
    changed.notify_all();
    changed.wait(guard, [&] { return !closed; });
  }
  void Close() {
    std::lock_guard guard(lock);
    closed = true;
  }
  void Open() {
    std::lock_guard guard(lock);
    closed = false;
    changed.notify_all();
  }
  void WaitArrived(int count) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return arrived >= count; });
  }
  int Arrived() {
    std::lock_guard guard(lock);
    return arrived;
  }
};

// Ctrl held down, as for a page's or editor's key commands.
struct CtrlHeld {
  QWindow *window = nullptr;
  CtrlHeld() {
    for (QWindow *top : QGuiApplication::topLevelWindows())
      if (top->isVisible())
        window = top;
    QTest::keyPress(window, Qt::Key_Control, Qt::ControlModifier);
  }
  ~CtrlHeld() { QTest::keyRelease(window, Qt::Key_Control, Qt::NoModifier); }
};

// Shows what the tests read of a page.
template <class Page> class Probe : public Page {
public:
  using ContentBase::m_bConfirmChange;
  using ContentBase::m_bNetwkLocal;
  using ContentBase::m_nXmlId;
  using ContentBase::m_pComboCourse;
  using ContentBase::m_pComboExam;
  using ContentBase::m_strCourseId;
  using ContentBase::m_strDataDir;
  using ContentBase::m_strExamId;
  using ContentBase::m_strLocalDir;
  using ContentBase::m_strMessage;
  using ContentBase::m_strTempCacheDir;
  using ContentBase::m_strTemplateId;
  using Page::Page;
  std::vector<int> selectedCategories;
  int courseListsLoaded = 0;
  void OnCourseSelected(int category) override { selectedCategories.push_back(category); }
  void OnCourseListLoaded() override { ++courseListsLoaded; }
};

class PageTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pages-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    Keep("XDG_CONFIG_HOME");
    Keep("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ResetGlobals();
    installed = std::make_unique<ScopedNetwkServer>(server);
    uitest::EnsureApplication();
    DuiLib::CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
    kit = std::make_unique<uitest::UiTestKit>();
    host = OpenHost(*kit);
  }

  void TearDown() override {
    if (host) {
      host->ClosePage();
      PumpUntilTasksDone(*kit, *host);
    }
    host.reset();
    kit.reset();
    installed.reset();
    ResetGlobals();
    for (auto &[name, value] : m_environment)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  static void ResetGlobals() {
    for (std::string &id : g_strChosenIds)
      id.clear();
    g_mapExamFlag.clear();
    for (std::string *text :
         {&g_strLastExamRescan, &g_strLastCourseRescan, &g_strLastExamStatist,
          &g_strLastCourseStatist, &g_strLastExamLocal, &g_strLastExamPattern,
          &g_strLastCoursePattern, &g_strLastExamQuantity, &g_strLastCourseQuantity,
          &g_strLastExamProgress, &g_strLastCourseProgress, &g_strLastExamTemplate,
          &g_strLastCourseTemplate})
      text->clear();
  }

  // Builds and activates a probe page in the host, as the factory and main window would.
  template <class Page> Probe<Page> *Open() {
    auto *page = new Probe<Page>(&host->Task());
    host->Adopt(page);
    return page;
  }

  void Settle() { PumpUntilTasksDone(*kit, *host); }
  // Serves the UI thread until the condition holds (some task may still be out).
  template <class Condition> void PumpUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!condition()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the condition never held";
      kit->PumpUntilIdle();
      Sleep(1);
    }
  }

  // Picks the combo's item as the user does, then lets the loads it starts finish.
  void Pick(DuiLib::CComboUI *combo, int index) {
    combo->SelectItem(index, false);
    Settle();
  }

  template <class T = DuiLib::CControlUI> static T *Find(ContentBase *page, const char *name) {
    auto *control = dynamic_cast<T *>(page->FindSubControl(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // The last message box as "caption: text".
  std::string LastBox() const {
    const auto &boxes = kit->MessageBoxes();
    return boxes.empty() ? std::string() : boxes.back().caption + ": " + boxes.back().text;
  }

  static std::vector<std::string> Texts(DuiLib::CComboUI *combo) {
    std::vector<std::string> texts;
    for (int i = 0; i < combo->GetCount(); ++i)
      texts.push_back(combo->GetItemAt(i)->GetText());
    return texts;
  }
  static std::string Current(DuiLib::CComboUI *combo) {
    return combo->GetCurSel() < 0 ? std::string()
                                  : std::string(combo->GetItemAt(combo->GetCurSel())->GetText());
  }

  std::filesystem::path folder;
  ScriptedServer server;
  std::unique_ptr<ScopedNetwkServer> installed;
  std::unique_ptr<uitest::UiTestKit> kit;
  std::unique_ptr<PageHostWindow> host;

private:
  void Keep(const char *name) {
    const char *value = std::getenv(name);
    m_environment[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> m_environment;
};

} // namespace pagetest
