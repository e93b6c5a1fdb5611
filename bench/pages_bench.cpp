// Long lists on the UI thread: how long the window is held at most ("longest_stall_ms", the
// longest gap between two ticks of a 10 ms timer on the UI thread) and how long the whole
// run takes ("complete_ms"). The goal is a longest stall of 100 ms or less.
#include "pages_bench_kit.h"

#include <content/contentexam.h>
#include <content/contenttemplate.h>
#include <content/listfill.h>
#include <control/controlpager.h>
#include <control/templateformat.h>
#include <globals.h>
#include <network_test_support.h>

#include <devserver/bulkfixture.h>

#include <ui/list.h>
#include <ui/testing/ui_test_kit.h>

#include <ui/combo.h>

#include <win/desktop.h>

#include <json/writer.h>

#include <unistd.h>

#include <fstream>
#include <string>

using namespace DuiLib;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kColumns = 11;

std::string ListSkin() {
  std::string header;
  for (int i = 0; i < kColumns; ++i)
    header += "<ListHeaderItem text=\"列" + std::to_string(i) + "\" width=\"90\"/>";
  return "<Window size=\"1100,700\"><VerticalLayout><List name=\"Rows\" itemshowhtml=\"true\" "
         "vscrollbar=\"true\"><ListHeader height=\"30\">" +
         header + "</ListHeader></List></VerticalLayout></Window>";
}

// A toolkit list fills with rows of eleven cells (the last a link), is laid out again as
// its window is resized, scrolls to the end, has its last row's link clicked and empties.
void BM_ListRows(benchmark::State &state) {
  pagebench::EnsureUiThread();
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    uitest::SkinWindow window(ListSkin());
    if (!window.Create(nullptr, "Rows", UI_WNDSTYLE_FRAME, 0, 0, 0, 1100, 700)) {
      state.SkipWithError("no window");
      return;
    }
    window.ShowWindow(true);
    pagebench::RunUntilIdle();
    auto *list = dynamic_cast<CListUI *>(window.GetPaintManager()->FindControl("Rows"));
    int links = 0;

    const auto start = Clock::now();
    pagebench::StallMeter meter;
    ListFill fill;
    fill.Start(
        static_cast<std::size_t>(rows),
        [list](std::size_t i) {
          auto *row = new CListTextElementUI;
          row->SetFixedHeight(36);
          list->Add(row);
          const std::string number = std::to_string(20250000 + i);
          for (int c = 0; c + 1 < kColumns; ++c)
            row->SetText(c, c == 0 ? number.c_str() : "第一中学");
          row->SetText(kColumns - 1, "<a view>查看</a> <a rescan>重扫</a>");
        },
        nullptr);
    pagebench::RunUntil([&] { return !fill.Running(); });
    pagebench::RunUntilIdle();
    for (auto [cx, cy] : {std::pair{900, 600}, {1280, 800}, {1000, 650}, {1100, 700}}) {
      window.ResizeClient(cx, cy);
      pagebench::RunUntilIdle();
    }
    list->EndDown();
    pagebench::RunUntilIdle();
    window.notifications.clear();
    auto *last = dynamic_cast<CListTextElementUI *>(list->GetItemAt(list->GetCount() - 1));
    if (pagebench::ClickRowLink(last, 1))
      for (const auto &msg : window.notifications)
        links += msg.sType == DUI_MSGTYPE_LINK ? 1 : 0;
    list->RemoveAll();
    pagebench::RunUntilIdle();
    pagebench::Report(state, meter.LongestMs(), Clock::now() - start);
    if (links != 1)
      state.SkipWithError("the last row's link did not answer");
    window.Close();
    pagebench::RunUntilIdle();
  }
}
BENCHMARK(BM_ListRows)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 exams (the platform lists 9,999) load into the exam list, the second opens onto
// its courses, and the page is left (the list is emptied with it).
void BM_ExamList(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  devserver::BulkSizes sizes;
  sizes.exams = static_cast<int>(state.range(0));
  sizes.coursesPerExam = 3;
  pagebench::SignedInPlatform platform(devserver::WithBulkRows(TestFixture(), sizes), "13800138000",
                                       "Mobile#2024");
  auto host = pagebench::OpenHost(1100, 700);
  for (auto _ : state) {
    const auto start = Clock::now();
    pagebench::StallMeter meter;
    ContentBase *page = host->OpenPage(PAGE_EXAM);
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListExam"));
    auto opened = [&](int index) {
      auto *item = dynamic_cast<CExamItem *>(list->GetItemAt(index));
      return item && item->CourseContainer() != nullptr;
    };
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0 && opened(0); });
    const int listed = list->GetCount();
    pagebench::RunUntilIdle();
    auto *second = dynamic_cast<CContainerUI *>(list->GetItemAt(1));
    pagebench::Click(second->FindSubControl("ButtonExam"));
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0 && opened(1); });
    host->ClosePage();
    pagebench::RunUntilIdle();
    pagebench::Report(state, meter.LongestMs(), Clock::now() - start);
    state.counters["exams_listed"] = listed;
  }
  host->Close();
  pagebench::RunUntilIdle();
}
BENCHMARK(BM_ExamList)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 examinees of one school come from the platform into the label page, all are
// ticked, and the page is left (the list is emptied with it).
void BM_LabelRows(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  devserver::BulkSizes sizes;
  sizes.exams = 1;
  sizes.coursesPerExam = 1;
  sizes.schools = 1;
  sizes.examinees = static_cast<int>(state.range(0));
  pagebench::SignedInPlatform platform(devserver::WithBulkRows(TestFixture(), sizes), "13800138000",
                                       "Mobile#2024");
  g_strAreaId = "bulk-s-1"; // the school-level exam lists the user's own school
  auto host = pagebench::OpenHost(1100, 700);
  for (auto _ : state) {
    g_strChosenIds[0] = "bulk-e-1";
    const auto start = Clock::now();
    pagebench::StallMeter meter;
    ContentBase *page = host->OpenPage(PAGE_PRINT);
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListResult"));
    auto *rooms = dynamic_cast<CComboUI *>(page->FindSubControl("ComboRoom"));
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0 && rooms->GetCount() > 0; });
    rooms->SelectItem(0); // the school has no rooms: "全部" is chosen by hand
    pagebench::RunUntil(
        [&] { return host->Task().PendingCount() == 0 && list->GetCount() >= state.range(0); });
    pagebench::RunUntilIdle();
    const int listed = list->GetCount();
    pagebench::Click(page->FindSubControl("OptionCheckAll"));
    pagebench::RunUntilIdle();
    const std::string ticked = page->FindSubControl("LableSelected")->GetText();
    host->ClosePage();
    pagebench::RunUntilIdle();
    pagebench::Report(state, meter.LongestMs(), Clock::now() - start);
    state.counters["rows_listed"] = listed;
    if (ticked != std::to_string(listed))
      state.SkipWithError("not every row was ticked");
  }
  host->Close();
  pagebench::RunUntilIdle();
  g_strAreaId.clear();
}
BENCHMARK(BM_LabelRows)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Leaves the page and reports the run; `counter` is the figure of the page's total label.
void LeavePage(pagetest::PageHostWindow &host, benchmark::State &state,
               const pagebench::StallMeter &meter, Clock::time_point start, CControlUI *total,
               const char *counter) {
  const std::string listed = total->GetText();
  host.ClosePage();
  pagebench::RunUntilIdle();
  pagebench::Report(state, meter.LongestMs(), Clock::now() - start);
  state.counters[counter] = std::stod(listed);
}

// 10,000 posted results of one course reach the data-query page at 500 rows a page; pages
// 1 to 3 are shown one after the other through the page bar, and the page is left.
void BM_DataQuery(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  devserver::BulkSizes sizes;
  sizes.exams = 1;
  sizes.coursesPerExam = 1;
  sizes.schools = 1;
  sizes.examinees = static_cast<int>(state.range(0));
  sizes.results = sizes.examinees;
  pagebench::SignedInPlatform platform(devserver::WithBulkRows(TestFixture(), sizes), "teacher01",
                                       "Secret#2024");
  g_strAreaId = "bulk-s-1"; // the school-level exam lists the user's own school
  auto host = pagebench::OpenHost(1100, 700);
  for (auto _ : state) {
    g_strChosenIds[0] = "bulk-e-1";
    g_strChosenIds[1] = "bulk-c-1-1";
    const auto start = Clock::now();
    pagebench::StallMeter meter;
    ContentBase *page = host->OpenPage(PAGE_STATIST);
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListResult"));
    auto *total = page->FindSubControl("LabelTotal");
    auto shown = [&](const char *first) {
      pagebench::RunUntil([&] {
        auto *row =
            dynamic_cast<CListTextElementUI *>(list->GetCount() > 0 ? list->GetItemAt(0) : nullptr);
        return host->Task().PendingCount() == 0 && list->GetCount() == 500 && row &&
               std::string(row->GetText(1)) == first;
      });
      pagebench::RunUntilIdle();
    };
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0 && list->GetCount() > 0; });
    dynamic_cast<CComboUI *>(page->FindSubControl("ComboPageSize"))->SelectItem(4);
    shown("1");
    for (const char *first : {"501", "1001"}) {
      pagebench::Click(page->FindSubControl("ButtonNext"));
      shown(first);
    }
    LeavePage(*host, state, meter, start, total, "rows_total");
  }
  host->Close();
  pagebench::RunUntilIdle();
  g_strAreaId.clear();
}
BENCHMARK(BM_DataQuery)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 disputed papers of one course (each with two page images): the disputed-paper page
// opens on the first of 500 pages with its paper, shows the last page through its picker
// and the page before it, and is left.
void BM_Disputed(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  devserver::BulkSizes sizes;
  sizes.exams = 1;
  sizes.coursesPerExam = 1;
  sizes.schools = 1;
  sizes.examinees = static_cast<int>(state.range(0));
  sizes.results = sizes.examinees;
  Json::Value fixture = devserver::WithBulkRows(TestFixture(), sizes);
  const std::string url = "http://oss.invalid/varn-dev/papers/page.png";
  for (Json::Value &result : fixture["scanResults"]) {
    result["status"] = 3;
    for (int page : {1, 2}) {
      Json::Value image(Json::objectValue);
      image["examCourseId"] = result["examCourseId"];
      image["examNo"] = result["examNo"];
      image["pageNum"] = page;
      image["url"] = url;
      fixture["studentPapers"].append(image);
    }
  }
  pagebench::SignedInPlatform platform(fixture, "13800138000", "Mobile#2024");
  platform.Server().State().PutObject("varn-dev/papers/page.png", pagebench::A4PagePng());
  g_strAreaId = "bulk-s-1";
  auto host = pagebench::OpenHost(1100, 700);
  for (auto _ : state) {
    g_strChosenIds[0] = "bulk-e-1";
    g_strChosenIds[1] = "bulk-c-1-1";
    const auto start = Clock::now();
    pagebench::StallMeter meter;
    ContentBase *page = host->OpenPage(PAGE_EXCEPT);
    auto *picker = dynamic_cast<CComboUI *>(page->FindSubControl("ComboIndex"));
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListResult"));
    auto settled = [&] {
      pagebench::RunUntil([&] { return host->Task().PendingCount() == 0 && list->GetCount() > 0; });
      pagebench::RunUntilIdle();
    };
    settled();
    const int pages = picker->GetCount();
    picker->SelectItem(pages - 1);
    settled();
    pagebench::Click(page->FindSubControl("ButtonPrev"));
    settled();
    host->ClosePage();
    pagebench::RunUntilIdle();
    pagebench::Report(state, meter.LongestMs(), Clock::now() - start);
    state.counters["pages"] = pages;
  }
  host->Close();
  pagebench::RunUntilIdle();
  g_strAreaId.clear();
}
BENCHMARK(BM_Disputed)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An exam of 10,000 schools on the scan progress page: the course view sums the course's
// 10,000 school records, then the school view shows pages 1 to 3 at 500 schools a page (each
// page sorted by pinyin), and the page is left.
void BM_Progress(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  devserver::BulkSizes sizes;
  sizes.exams = 1;
  sizes.coursesPerExam = 1;
  sizes.schools = static_cast<int>(state.range(0));
  sizes.examinees = sizes.schools;
  sizes.results = sizes.schools;
  pagebench::SignedInPlatform platform(devserver::WithBulkRows(TestFixture(), sizes), "teacher01",
                                       "Secret#2024");
  g_strAreaId = "org-bulk"; // the organisation that runs the school-level exam sees every school
  auto host = pagebench::OpenHost(1100, 700);
  for (auto _ : state) {
    g_strChosenIds[0] = "bulk-e-1";
    const auto start = Clock::now();
    pagebench::StallMeter meter;
    ContentBase *page = host->OpenPage(PAGE_PROGRESS);
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListItem"));
    auto *total = page->FindSubControl("LabelTotal");
    // The first row's name: a new page is in when it changed.
    auto firstName = [&]() -> std::string {
      auto *row = dynamic_cast<CContainerUI *>(list->GetCount() > 0 ? list->GetItemAt(0) : nullptr);
      CControlUI *name = row ? row->FindSubControl("lblName") : nullptr;
      return name ? std::string(name->GetText()) : std::string();
    };
    auto settled = [&](int rows, const std::string &before) {
      pagebench::RunUntil([&] {
        return host->Task().PendingCount() == 0 && list->GetCount() == rows &&
               firstName() != before;
      });
      pagebench::RunUntilIdle();
    };
    settled(1, ""); // the course's sum
    dynamic_cast<CComboUI *>(page->FindSubControl("ComboCondition"))->SelectItem(1);
    settled(15, firstName());
    dynamic_cast<CComboUI *>(page->FindSubControl("ComboPageSize"))->SelectItem(4);
    pagebench::RunUntil(
        [&] { return host->Task().PendingCount() == 0 && list->GetCount() == 500; });
    pagebench::RunUntilIdle();
    for (int next = 0; next < 2; ++next) {
      const std::string shown = firstName();
      pagebench::Click(page->FindSubControl("ButtonNext"));
      settled(500, shown);
    }
    LeavePage(*host, state, meter, start, total, "schools_total");
  }
  host->Close();
  pagebench::RunUntilIdle();
  g_strAreaId.clear();
}
BENCHMARK(BM_Progress)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory of the process, MB.
double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// A CSV file of 50,000 examinees (as a spreadsheet saves it) is imported into the label
// page and shown: "import_ms" from the click to the last row shown, "rss_mb" the memory
// added with the rows shown.
void BM_CsvImport(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  const int count = static_cast<int>(state.range(0));
  const std::filesystem::path file = home.Folder() / "students.csv";
  {
    std::ofstream out(file, std::ios::binary);
    out << "\xEF\xBB\xBF准考证号,姓名,学校名称,科类,考室,座位编号,班级名称,科目\r\n";
    for (int i = 0; i < count; ++i)
      out << 20250000 + i << ",考生" << i << ",第一中学," << (i % 2 ? "文科" : "理科") << ','
          << 100 + i / 30 << ',' << 1 + i % 30 << ",高三(" << 1 + i / 50 % 20 << ")班,语文\r\n";
  }
  pagebench::SignedInPlatform platform(TestFixture(), "13800138000", "Mobile#2024");
  Providers providers = CurrentProviders();
  providers.openFile = [&file](const OpenFileRequest &) { return file.string(); };
  providers.messageBox = [](const MessageBoxRequest &) { return IDYES; };
  ScopedProviders scripted(providers);
  auto host = pagebench::OpenHost(1100, 700);
  for (auto _ : state) {
    ContentBase *page = host->OpenPage(PAGE_PRINT);
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0; });
    pagebench::RunUntilIdle();
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListResult"));
    const double before = ResidentMb();
    const auto start = Clock::now();
    pagebench::StallMeter meter;
    pagebench::Click(page->FindSubControl("ButtonImport"));
    pagebench::RunUntil(
        [&] { return host->Task().PendingCount() == 0 && list->GetCount() >= count; });
    pagebench::RunUntilIdle();
    const auto imported = Clock::now() - start;
    state.counters["rss_mb"] = ResidentMb() - before;
    state.counters["import_ms"] = std::chrono::duration<double, std::milli>(imported).count();
    host->ClosePage();
    pagebench::RunUntilIdle();
    pagebench::Report(state, meter.LongestMs(), Clock::now() - start);
  }
  host->Close();
  pagebench::RunUntilIdle();
}
BENCHMARK(BM_CsvImport)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A two-volume template of `questions` choice questions of four options, a quarter on each
// side in blocks of five, with three anchors and the volume mark per side.
Json::Value LargeTemplate(int questions) {
  Json::Value pages(Json::arrayValue);
  auto rect = [](int l, int t, int r, int b) {
    Json::Value value(Json::arrayValue);
    for (int v : {l, t, r, b})
      value.append(v);
    return value;
  };
  const int perSide = questions / 4;
  for (int side = 0; side < 4; ++side) {
    Json::Value page(Json::objectValue);
    page["pagenum"] = (side < 2 ? 0x10001 : 0x20001) + side % 2;
    page["rotation"] = 0;
    page["anchors"]["index"] = side % 2 + 1;
    for (const auto &[x, y] : {std::pair{60, 60}, {1540, 60}, {60, 2240}})
      page["anchors"]["points"].append(rect(x, y, x + 46, y + 30));
    // The volume mark that makes the B pages a second volume rather than stray pages.
    page["volumn"]["rect"] = rect(1300, 150, 1400, 190);
    page["volumn"]["name"] = side < 2 ? "A" : "B";
    for (int q = 0; q < perSide; ++q) {
      const int block = q / 5, row = q % 5;
      // Distinct block rects; a page this full overlaps them, which loading does not mind.
      const int left = 120 + block % 4 * 350, top = 300 + block / 4 * 8;
      Json::Value question(Json::objectValue);
      question["type"] = 0;
      question["direction"] = 0;
      question["area"] = rect(left, top, left + 300, top + 220);
      question["index"] = side % 2 * perSide + q + 1;
      question["number"] = rect(left + 10, top + 10 + row * 43, left + 60, top + 35 + row * 43);
      for (int o = 0; o < 4; ++o) {
        Json::Value option =
            rect(left + 70 + o * 55, top + 10 + row * 43, left + 110 + o * 55, top + 35 + row * 43);
        option.append(0);
        question["options"].append(option);
      }
      page["choice"].append(question);
    }
    pages.append(page);
  }
  return pages;
}

// A stored two-volume template of a number of choice questions loads into the template page
// ("load_stall_ms" the longest stall until then; "switch_stall_ms" while the operator turns to
// two other sides; "close_stall_ms" while the page is left; "blocks_shown" a
// side's choice blocks once it is done, "messages" the boxes shown: a
// template beyond what a sheet holds, 20,000 questions, is refused with one instead).
void BM_TemplatePage(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  const int questions = static_cast<int>(state.range(0));
  // No scanner backends: listing network scanners waits on the network, not on the template.
  std::filesystem::create_directories(home.Folder() / "sane");
  std::ofstream(home.Folder() / "sane" / "dll.conf").flush();
  ::setenv("SANE_CONFIG_DIR", (home.Folder() / "sane").c_str(), 1);
  Json::Value fixture = TestFixture();
  Json::Value exam(Json::objectValue);
  exam["id"] = "e-big";
  exam["name"] = "e-big";
  exam["gradeName"] = "高三";
  exam["startTime"] = "2025-01-10 08:00:00";
  exam["orgId"] = "org-1";
  exam["level"] = 1;
  exam["state"] = 3;
  fixture["exams"].append(exam);
  Json::Value course(Json::objectValue);
  course["examId"] = "e-big";
  course["courseId"] = "c-big";
  course["courseName"] = "数学";
  course["paperTemplateId"] = "tpl-big";
  course["artCategory"] = 0;
  course["hasRelatedAnswerCard"] = false;
  fixture["courses"].append(course);
  pagebench::SignedInPlatform platform(fixture, "teacher01", "Secret#2024");
  const std::string png = pagebench::A4PagePng();
  platform.Server().State().PutObject("varn-dev/templates/page.png", png);
  const std::string url = platform.Server().BaseUrl("") + "/varn-dev/templates/page.png";
  platform.Server().State().WithData([&](Json::Value &data) {
    Json::Value row(Json::objectValue);
    row["id"] = "tpl-big";
    for (const char *volume : {"A", "B"})
      for (int side = 1; side <= 2; ++side) {
        Json::Value image(Json::objectValue);
        image["pageNum"] = side;
        image["volumeType"] = volume;
        image["url"] = url;
        row["attachments"].append(image);
      }
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    row["config"] = Json::writeString(compact, LargeTemplate(questions));
    data["templates"].append(row);
  });
  int boxes = 0;
  Providers providers = CurrentProviders();
  providers.messageBox = [&boxes](const MessageBoxRequest &) {
    ++boxes;
    return IDOK;
  };
  ScopedProviders scripted(providers);
  auto host = pagebench::OpenHost(1100, 700);
  for (auto _ : state) {
    g_strChosenIds[0] = "e-big";
    g_strChosenIds[1] = "c-big";
    const auto start = Clock::now();
    pagebench::StallMeter meter;
    ContentBase *page = host->OpenPage(PAGE_TEMPLATE);
    auto shown = [&] {
      auto *layout = dynamic_cast<CContainerUI *>(page->FindSubControl("LayoutImage"));
      int count = 0;
      for (int i = 0; layout && i < layout->GetCount(); ++i)
        if (auto *side = dynamic_cast<ControlPager *>(layout->GetItemAt(i)))
          count = std::max(count, side->CountAreas(AREA_CHOICE));
      return count;
    };
    pagebench::RunUntil([&] {
      return host->Task().PendingCount() == 0 && (boxes > 0 || shown() >= questions / 20);
    });
    pagebench::RunUntilIdle();
    const auto loaded = Clock::now() - start;
    // Each phase's longest stall and the UI thread's processor time in it.
    std::pair<double, double> longest{meter.LongestMs(), meter.LongestCpuMs()};
    auto phase = [&](const char *name, const pagebench::StallMeter &phaseMeter) {
      const std::pair<double, double> stall{phaseMeter.LongestMs(), phaseMeter.LongestCpuMs()};
      state.counters[std::string(name) + "_stall_ms"] = stall.first;
      state.counters[std::string(name) + "_stall_cpu_ms"] = stall.second;
      longest = std::max(longest, stall);
    };
    phase("load", meter);
    state.counters["blocks_shown"] = shown();
    state.counters["messages"] = boxes;
    state.counters["load_ms"] = std::chrono::duration<double, std::milli>(loaded).count();
    if (boxes == 0) {
      // The operator turns to the back, then to the B volume's front.
      pagebench::StallMeter switchMeter;
      for (const char *side : {"OptionBackA", "OptionFrontB"}) {
        pagebench::Click(page->FindSubControl(side));
        pagebench::RunUntilIdle();
      }
      phase("switch", switchMeter);
    }
    {
      pagebench::StallMeter closeMeter;
      host->ClosePage();
      pagebench::RunUntilIdle();
      phase("close", closeMeter);
    }
    pagebench::Report(state, longest.first, Clock::now() - start);
    state.counters["longest_stall_cpu_ms"] = longest.second;
  }
  host->Close();
  pagebench::RunUntilIdle();
}
BENCHMARK(BM_TemplatePage)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
