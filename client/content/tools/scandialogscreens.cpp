// scandialogscreens OUT_DIR: renders the scan pages' small dialogs offscreen into OUT_DIR:
// the recovery prompt in its three states (5005.png, 5005-loading.png, 5005-done.png), with a
// word on the platform (5005-held.png, 5005-held-done.png, 5005-unchecked.png), the
// file-naming style (629.png), the school choice (630.png) and the student setting (its
// question 5003.png, the normal student 5003-2.png, and with course choices
// 5003-courses.png), each over a page of the window that holds pages as the main window does.
#include <content/result/dlgchooseschool.h>
#include <content/result/dlgrecoverinfo.h>
#include <content/result/dlgstudentset.h>
#include <content/result/dlgthirdpartystyle.h>
#include <content/result/savedsheets.h>
#include <content/testing/pagehost.h>
#include <globals.h>
#include <network/examareas.h>
#include <network/netwkserver.h>
#include <windowmessages.h>

#include <ui/combo.h>
#include <ui/list.h>
#include <ui/paint_manager.h>

#include <win/message_queue.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace DuiLib;

class SampleServer : public NetwkServer {
public:
  int ListSchools(std::string &, const char *, std::list<_EXAM_SCHOOL> &schools) override {
    for (auto [id, name] : {std::pair{"s1", "第一中学"}, std::pair{"s2", "实验中学"},
                            std::pair{"s3", "北京市第四中学"}, std::pair{"s4", "爱华外国语学校"},
                            std::pair{"s5", "育才中学"}, std::pair{"s6", "Hope International"}}) {
      _EXAM_SCHOOL school;
      school.orgId = id;
      school.schoolName = name;
      schools.push_back(school);
    }
    return static_cast<int>(schools.size());
  }
  int ListClassesBySchool(std::string &, std::string, std::string, Json::Value &data,
                          int) override {
    data = Json::Value(Json::arrayValue);
    for (auto [id, name] : {std::pair{"cl-1", "高一(1)班"}, std::pair{"cl-2", "高一(2)班"}}) {
      Json::Value row(Json::objectValue);
      row["classId"] = id;
      row["className"] = name;
      data.append(row);
    }
    return 200;
  }
  int GetClassStudents(std::string &, std::string, Json::Value &data) override {
    data = Json::Value(Json::arrayValue);
    for (auto [id, name] : {std::pair{"a-1", "张明"}, std::pair{"a-2", "李华"}}) {
      Json::Value row(Json::objectValue);
      row["id"] = id;
      row["name"] = name;
      data.append(row);
    }
    return 200;
  }
};

// A page with a course combo and nothing else, for the dialogs to open over.
class PlainPage : public ContentBase {
public:
  explicit PlainPage(WindowTask *task) : ContentBase(9608, task) {}
};

class Shooter {
public:
  Shooter(uitest::UiTestKit &kit, std::filesystem::path out) : m_kit(kit), m_out(std::move(out)) {}

  void Save(CWindowWnd &window, const std::string &name) {
    m_kit.PumpUntilIdle();
    QWidget *host = window.GetHostWidget();
    const std::filesystem::path file = m_out / (name + ".png");
    const bool saved = host && host->grab().toImage().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
    m_failures += saved ? 0 : 1;
  }
  // `inside` runs in the next modal window's loop; it closes the window.
  void Next(std::function<void(WindowImplBase &)> inside) {
    m_kit.OnModal([inside](CWindowWnd &window) { inside(dynamic_cast<WindowImplBase &>(window)); });
  }
  // Serves the UI thread until the condition holds or ten seconds have gone.
  void PumpUntil(const std::function<bool()> &condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      m_kit.PumpUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  int Failures() const { return m_failures; }

private:
  uitest::UiTestKit &m_kit;
  std::filesystem::path m_out;
  int m_failures = 0;
};

CControlUI *Find(WindowImplBase &window, const char *name) {
  return window.GetPaintManager()->FindControl(name);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scandialogscreens OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  uitest::EnsureApplication();
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  SampleServer server;
  ScopedNetwkServer installed(server);
  uitest::UiTestKit kit;
  auto host = pagetest::OpenHost(kit);
  auto *page = new PlainPage(&host->Task());
  host->Adopt(page);
  kit.PumpUntilIdle();
  Shooter shooter(kit, out);

  int answer = 0;
  shooter.Next([&](WindowImplBase &window) {
    shooter.Save(window, "5005");
    kit.Click(Find(window, "RecoverBtn"));
    shooter.Save(window, "5005-loading");
    ::PostMessage(window.GetHWND(), WM_RECOVER_DONE, 126, 0);
    shooter.Save(window, "5005-done");
    window.Close(2);
  });
  (new DlgRecoverInfo)->DoModal(page, 5005, "2024学年第一学期期中联考", "数学", &answer);
  shooter.Next([&](WindowImplBase &window) {
    kit.Click(Find(window, "RecoverBtn"));
    ::PostMessage(window.GetHWND(), WM_RECOVER_DONE, 0, 3);
    shooter.Save(window, "5005-failed");
    window.Close(2);
  });
  (new DlgRecoverInfo)->DoModal(page, 5005, "2024学年第一学期期中联考", "数学", &answer);

  // With a word on the platform's state: numbers held with the last save's pages, and a
  // check that could not be made.
  shooter.Next([&](WindowImplBase &window) {
    shooter.Save(window, "5005-held");
    kit.Click(Find(window, "RecoverBtn"));
    ::PostMessage(window.GetHWND(), WM_RECOVER_DONE, 6, 0);
    shooter.Save(window, "5005-held-done");
    window.Close(2);
  });
  auto *held = new DlgRecoverInfo;
  SavedSheetsCheck nine;
  for (int i = 1; i <= 9; ++i)
    nine.ownPagesHeld.push_back("2400100" + std::to_string(i));
  held->SetNotice(SavedSheetsNotice(nine));
  held->DoModal(page, 5005, "2024学年第一学期期中联考", "数学", &answer);
  shooter.Next([&](WindowImplBase &window) {
    shooter.Save(window, "5005-unchecked");
    window.Close(1);
  });
  auto *unchecked = new DlgRecoverInfo;
  SavedSheetsCheck failed;
  failed.failure = "平台试卷图片查询失败：服务器内部错误";
  unchecked->SetNotice(SavedSheetsNotice(failed));
  unchecked->DoModal(page, 5005, "2024学年第一学期期中联考", "数学", &answer);

  int style = 0;
  shooter.Next([&](WindowImplBase &window) {
    shooter.Save(window, "629");
    window.Close(1);
  });
  (new DlgThirdPartyStyle)->DoModal(page, &style, &answer);

  std::string schoolId;
  shooter.Next([&](WindowImplBase &window) {
    auto *list = dynamic_cast<CListUI *>(Find(window, "listName"));
    shooter.PumpUntil([&] { return list && list->GetCount() > 0; });
    kit.PumpUntilIdle();
    if (list && list->GetCount() > 1)
      kit.Click(list->GetItemAt(1));
    shooter.Save(window, "630");
    window.Close(1);
  });
  (new DlgChooseSchool)->DoModal(page, "e1", &schoolId, &answer);

  // The student setting: the question, then the normal student without and with course
  // choices (the page's courses come from its course combo).
  StudentSetResult chosen;
  shooter.Next([&](WindowImplBase &window) {
    shooter.Save(window, "5003");
    kit.Click(Find(window, "BtnNormal"));
    auto *names = dynamic_cast<CComboUI *>(Find(window, "ComboName"));
    shooter.PumpUntil([&] { return names && names->GetCount() > 0; });
    Find(window, "editRoom")->SetText("105");
    shooter.Save(window, "5003-2");
    window.Close(0);
  });
  (new DlgStudentSet)->DoModal(page, "202501088", "第一中学", "s1", "e1", &chosen, 1, 5003);

  g_mapExamFlag["e1"] = "10";
  g_pCurrentPage = page;
  if (auto *courses = dynamic_cast<CComboUI *>(page->FindSubControl("ComboCourse")))
    courses->SelectItem(1, false, false);
  shooter.Next([&](WindowImplBase &window) {
    kit.Click(Find(window, "BtnNormal"));
    auto *names = dynamic_cast<CComboUI *>(Find(window, "ComboName"));
    shooter.PumpUntil([&] { return names && names->GetCount() > 0; });
    shooter.Save(window, "5003-courses");
    window.Close(0);
  });
  (new DlgStudentSet)->DoModal(page, "202501088", "第一中学", "s1", "e1", &chosen, 1, 5003);
  g_pCurrentPage = nullptr;

  host->ClosePage();
  pagetest::PumpUntilTasksDone(kit, *host);
  return shooter.Failures() == 0 ? 0 : 1;
}
