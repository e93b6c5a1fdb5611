// The paper-scan page under a batch: generated sheets scanned from a folder source,
// recognised and shown as rows ("sheets_per_second", with "ui_stall_max_ms", the longest gap
// between two ticks of a 10 ms timer on the UI thread; the goal is 100 ms or less), and one
// refresh of 500 rows (the goal is 50 ms or less); generated sheets imported from a folder
// tree through the batch-recognition page; and a scanned page encoded as PNG at the cache's
// level and others. The page runs also report the processor time of the whole process
// ("cpu_s") and of the UI thread ("ui_cpu_s"), and the largest resident size while they ran
// ("rss_peak_mb").
#include "pages_bench_kit.h"

#include <content/result/contentpattern.h>
#include <content/result/contentquantity.h>
#include <globalblocks.h>
#include <globals.h>
#include <imagehelpers.h>
#include <network_test_support.h>
#include <settings.h>

#include <devserver/devserver.h>
#include <sheetgen/corpus.h>
#include <sheetgen/layout.h>
#include <twain/dib.h>
#include <twain/folder_source.h>

#include <ui/combo.h>
#include <ui/list.h>

#include <win/bmp_png.h>
#include <win/desktop.h>
#include <win/providers.h>
#include <win/sync.h>
#include <win/timer.h>

#include <json/reader.h>
#include <json/writer.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace DuiLib;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr char kFeeder[] = "Bench Feeder";

// The process's processor time: user and system, all threads.
double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The resident size in MB, from the kernel's page count.
double ResidentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// Samples the resident size every 50 ms on the UI thread, and the processor times, from its
// start to Report.
class RunMeter {
public:
  RunMeter() : m_cpu(ProcessCpuSeconds()), m_uiCpu(ThreadCpuSeconds()) {
    s_peakMb = ResidentMb();
    m_timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
      s_peakMb = std::max(s_peakMb, ResidentMb());
    });
  }
  ~RunMeter() { ::KillTimer(nullptr, m_timer); }
  RunMeter(const RunMeter &) = delete;
  RunMeter &operator=(const RunMeter &) = delete;
  void Report(benchmark::State &state) const {
    state.counters["cpu_s"] = ProcessCpuSeconds() - m_cpu;
    state.counters["ui_cpu_s"] = ThreadCpuSeconds() - m_uiCpu;
    state.counters["rss_peak_mb"] = std::max(s_peakMb, ResidentMb());
  }

private:
  static inline double s_peakMb = 0;
  double m_cpu;
  double m_uiCpu;
  UINT_PTR m_timer = 0;
};

// The page with the members a benchmark fills.
class BenchPattern : public ContentPattern {
public:
  using ContentPattern::ContentPattern;
  using ContentPattern::m_nCheckMode;
  using ContentResult::m_hmData;
};

// SANE without backends: the folder source is the one scanner.
void NoSaneDevices(const fs::path &home) {
  const fs::path sane = home / "sane";
  fs::create_directories(sane);
  std::ofstream(sane / "dll.conf") << "";
  ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
}

Json::Value Row(std::initializer_list<std::pair<const char *, Json::Value>> members) {
  Json::Value row(Json::objectValue);
  for (const auto &[key, value] : members)
    row[key] = value;
  return row;
}

std::string FileBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A course "数学" of exam "e-1" whose examinees are the corpus's; its template comes once the
// server's address is known.
Json::Value CourseFixture(const sheetgen::Corpus &corpus) {
  Json::Value fixture = TestFixture();
  fixture["exams"].append(Row({{"id", "e-1"},
                               {"name", "期中联考"},
                               {"gradeName", "高三"},
                               {"startTime", "2025-01-10 08:00:00"},
                               {"orgId", "org-1"},
                               {"schoolCount", 1},
                               {"hasSplit", false},
                               {"level", 1},
                               {"state", 3}}));
  fixture["courses"].append(Row({{"examId", "e-1"},
                                 {"courseId", "c-1"},
                                 {"courseName", "数学"},
                                 {"paperTemplateId", "tpl-1"},
                                 {"artCategory", 0},
                                 {"studentZipUrl", "/files/students/e-1/c-1.zip"}}));
  int seat = 0;
  for (const sheetgen::SheetTruth &sheet : corpus.sheets)
    fixture["students"].append(Row({{"examId", "e-1"},
                                    {"examNo", sheet.numberText},
                                    {"name", "考生" + std::to_string(++seat)},
                                    {"schoolId", "s-1"},
                                    {"schoolName", "第一中学"},
                                    {"examRoomNo", "301"},
                                    {"seatNo", std::to_string(seat)}}));
  return fixture;
}

void Pick(CComboUI *combo, const std::function<bool(CControlUI *)> &wanted) {
  for (int i = 0; i < combo->GetCount(); ++i)
    if (wanted(combo->GetItemAt(i))) {
      combo->SelectItem(i);
      return;
    }
}

// The corpus's template as "tpl-1" with its blank pages as stored objects.
void StoreTemplate(devserver::DevServer &server, const fs::path &corpus,
                   const std::string &templateJson) {
  devserver::ServiceState &service = server.State();
  service.PutObject("varn-dev/templates/1.png", FileBytes(corpus / "template/front.png"));
  service.PutObject("varn-dev/templates/2.png", FileBytes(corpus / "template/back.png"));
  const std::string base = server.BaseUrl("") + "/varn-dev/templates/";
  Json::Value pages(Json::arrayValue);
  for (int number : {1, 2})
    pages.append(Row({{"pageNum", number},
                      {"volumeType", "A"},
                      {"url", base + std::to_string(number) + ".png"}}));
  service.WithData([&](Json::Value &data) {
    data["templates"].append(
        Row({{"id", "tpl-1"}, {"config", templateJson}, {"attachments", pages}}));
  });
}

// Exam "e-1" and course "数学" chosen once their lists are in; waits for the template.
void ChooseCourse(pagetest::PageHostWindow &host, ContentBase &page) {
  auto *exams = dynamic_cast<CComboUI *>(page.FindSubControl("ComboExam"));
  pagebench::RunUntil([&] { return host.Task().PendingCount() == 0 && exams->GetCount() > 0; });
  Pick(exams, [](CControlUI *item) { return std::string(item->GetUserData()) == "e-1"; });
  pagebench::RunUntil([&] { return host.Task().PendingCount() == 0; });
  Pick(dynamic_cast<CComboUI *>(page.FindSubControl("ComboCourse")),
       [](CControlUI *item) { return std::string(item->GetText()) == "数学"; });
  auto *scan = page.FindSubControl("ButtonScan");
  pagebench::RunUntil([&] { return host.Task().PendingCount() == 0 && scan->IsEnabled(); });
}

// Fifty examinees a room.
std::string RoomOf(std::size_t sheet) { return std::to_string(101 + sheet / 50); }

// The template without its course boxes: a clean sheet reads without any error and is filed.
std::string WithoutCourseBoxes(const std::string &templateJson) {
  Json::Value pages;
  Json::Reader().parse(templateJson, pages);
  for (Json::Value &page : pages)
    page.removeMember("course");
  return Json::FastWriter().write(pages);
}

// Sheets from a folder source through the page: recognised by the library, filed and shown.
void BM_ScanPage(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  NoSaneDevices(home.Folder());
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  WriteRegistryInt("LocalNetwk", 0);
  const int count = static_cast<int>(state.range(0));

  sheetgen::CorpusOptions options;
  options.folder = home.Folder() / "corpus";
  options.profile = "clean";
  options.count = count;
  options.seed = 44;
  options.layout = *sheetgen::BuiltinLayout("a4-200");
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
  const int source = twain::AddFolderSource(options.folder / "sheets", kFeeder);

  pagebench::SignedInPlatform platform(CourseFixture(corpus), "teacher01", "Secret#2024");
  StoreTemplate(platform.Server(), options.folder, corpus.templateJson);

  // Leaving the page with its batch asks; the benchmark answers.
  Providers providers = CurrentProviders();
  providers.messageBox = [](const MessageBoxRequest &) { return IDYES; };
  ScopedProviders scoped(providers);
  auto host = pagebench::OpenHost(1280, 800);
  for (auto _ : state) {
    auto *page = new BenchPattern(&host->Task());
    host->Adopt(page);
    ChooseCourse(*host, *page);
    auto *scan = page->FindSubControl("ButtonScan");
    Pick(dynamic_cast<CComboUI *>(page->FindSubControl("ComboDevice")),
         [](CControlUI *item) { return std::string(item->GetText()) == kFeeder; });
    pagebench::RunUntilIdle();
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListResult"));

    const auto start = Clock::now();
    pagebench::StallMeter meter;
    const RunMeter run;
    pagebench::Click(scan);
    pagebench::RunUntil(
        [&] { return list->GetCount() >= count && scan->GetTag() == 0 && scan->IsEnabled(); });
    const auto elapsed = Clock::now() - start;
    pagebench::Report(state, meter.LongestMs(), elapsed);
    run.Report(state);
    state.counters["ui_stall_max_ms"] = meter.LongestMs();
    state.counters["sheets_per_second"] = count / std::chrono::duration<double>(elapsed).count();
    state.counters["rows"] = list->GetCount();
    // Leaving frees the batch without asking anyone.
    host->RemovePage();
    pagebench::RunUntilIdle();
  }
  host->Close();
  pagebench::RunUntilIdle();
  twain::RemoveSourceProvider(source);
}
BENCHMARK(BM_ScanPage)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Generated sheets in a folder tree of exam rooms through the batch-recognition page: paired
// by name, recognised by the library with the page's two workers and filed by room.
class BenchQuantity : public ContentQuantity {
public:
  using ContentQuantity::ContentQuantity;
  using ContentQuantity::m_lsExceptNodes;
  using ContentQuantity::m_mapRoomNodes;
  using ContentQuantity::m_nImportState;
  using ContentResult::m_hmData;
  using ContentResult::m_nQueued;
  using ContentResult::m_nRecognised;
  std::size_t Papers() {
    WaitForSingleObject(m_hmData, INFINITE);
    std::size_t papers = m_lsExceptNodes.size();
    for (const auto &[room, nodes] : m_mapRoomNodes)
      papers += nodes.size();
    ReleaseMutex(m_hmData);
    return papers;
  }
};

// The corpus's scans "<id>-1.png" and "<id>-2.png" as "<room>/<id>_1.png" and "_2.png", fifty
// sheets a room.
void RoomTree(const sheetgen::Corpus &corpus, const fs::path &sheets, const fs::path &tree) {
  std::map<std::string, std::string> roomOf;
  for (std::size_t i = 0; i < corpus.sheets.size(); ++i)
    roomOf[corpus.sheets[i].id] = RoomOf(i);
  for (const auto &entry : fs::directory_iterator(sheets)) {
    std::string name = entry.path().filename().string();
    const std::size_t dash = name.rfind('-');
    if (dash == std::string::npos)
      continue;
    const std::string id = name.substr(0, dash);
    name[dash] = '_';
    const fs::path room = tree / roomOf[id];
    fs::create_directories(room);
    fs::create_hard_link(entry.path(), room / name);
  }
}

// The batch page's course on a signed-in platform: generated sheets, their scans in a folder
// tree of rooms (fifty a room), their examinees filed in those rooms.
class RoomTreeCourse {
public:
  explicit RoomTreeCourse(int count) {
    NoSaneDevices(m_home.Folder());
    CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
    WriteRegistryInt("LocalNetwk", 0);
    sheetgen::CorpusOptions options;
    options.folder = m_home.Folder() / "corpus";
    options.profile = "clean";
    options.count = count;
    options.seed = 47;
    options.layout = *sheetgen::BuiltinLayout("a4-200");
    const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
    RoomTree(corpus, options.folder / "sheets", Tree());

    Json::Value fixture = CourseFixture(corpus);
    std::map<std::string, std::size_t> sheetOf;
    for (std::size_t i = 0; i < corpus.sheets.size(); ++i)
      sheetOf[corpus.sheets[i].numberText] = i;
    for (Json::Value &student : fixture["students"])
      if (const auto sheet = sheetOf.find(student["examNo"].asString()); sheet != sheetOf.end())
        student["examRoomNo"] = RoomOf(sheet->second);
    m_platform = std::make_unique<pagebench::SignedInPlatform>(fixture, "teacher01", "Secret#2024");
    StoreTemplate(m_platform->Server(), options.folder, WithoutCourseBoxes(corpus.templateJson));
  }
  fs::path Tree() const { return m_home.Folder() / "tree"; }
  devserver::DevServer &Server() { return m_platform->Server(); }

private:
  pagebench::TempHome m_home;
  std::unique_ptr<pagebench::SignedInPlatform> m_platform;
};

// The import has ended and every queued sheet is recognised.
bool ImportEnded(BenchQuantity &page, CControlUI *scan) {
  return scan->GetTag() == 0 && page.m_nImportState == 2 && page.m_nRecognised == page.m_nQueued;
}

// A new batch page on the host with the course chosen.
BenchQuantity *OpenBatchPage(pagetest::PageHostWindow &host) {
  auto *page = new BenchQuantity(&host.Task());
  host.Adopt(page);
  ChooseCourse(host, *page);
  return page;
}

void BM_BatchImport(benchmark::State &state) {
  pagebench::EnsureUiThread();
  const int count = static_cast<int>(state.range(0));
  RoomTreeCourse course(count);
  const fs::path tree = course.Tree();

  Providers providers = CurrentProviders();
  providers.messageBox = [](const MessageBoxRequest &) { return IDYES; };
  ScopedProviders scoped(providers);
  auto host = pagebench::OpenHost(1280, 800);
  for (auto _ : state) {
    BenchQuantity *page = OpenBatchPage(*host);
    auto *scan = page->FindSubControl("ButtonScan");

    const auto start = Clock::now();
    pagebench::StallMeter meter;
    const RunMeter run;
    page->StartImport(tree.string(), kPairStyleNumberSuffix);
    pagebench::RunUntil([&] { return ImportEnded(*page, scan); });
    const auto elapsed = Clock::now() - start;
    pagebench::Report(state, meter.LongestMs(), elapsed);
    run.Report(state);
    state.counters["ui_stall_max_ms"] = meter.LongestMs();
    state.counters["sheets_per_second"] = count / std::chrono::duration<double>(elapsed).count();
    state.counters["papers"] = static_cast<double>(page->Papers());
    host->RemovePage();
    pagebench::RunUntilIdle();
  }
  host->Close();
  pagebench::RunUntilIdle();
}
// 2,000 sheets show whether memory stays flat over a long import (run it on its own: the
// corpus takes a while to generate).
BENCHMARK(BM_BatchImport)
    ->Arg(500)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 开始扫描 on the batch page while the platform takes seconds to say whether the course is
// still being marked: the UI thread serves behind the overlay, then the naming style is
// confirmed and the tree imported.
void BM_BatchStartOnASlowPlatform(benchmark::State &state) {
  pagebench::EnsureUiThread();
  const auto delay = std::chrono::milliseconds(state.range(0));
  RoomTreeCourse course(10);
  const fs::path tree = course.Tree();
  course.Server().SetRequestListener([delay](const devserver::RecordedRequest &request) {
    if (request.path.find("list_template_edit_courses") != std::string::npos)
      std::this_thread::sleep_for(delay);
  });

  Providers providers = CurrentProviders();
  providers.messageBox = [](const MessageBoxRequest &) { return IDYES; };
  providers.chooseFolder = [&tree](const ChooseFolderRequest &) {
    return std::optional<std::string>(tree.string());
  };
  ScopedProviders scoped(providers);
  const auto previous = CWindowWnd::SetModalObserver([](CWindowWnd &window) {
    if (auto *dialog = dynamic_cast<WindowImplBase *>(&window))
      if (CControlUI *ok = dialog->GetPaintManager()->FindControl("ButtonOk"))
        pagebench::Click(ok);
  });
  auto host = pagebench::OpenHost(1280, 800);
  for (auto _ : state) {
    BenchQuantity *page = OpenBatchPage(*host);
    auto *scan = page->FindSubControl("ButtonScan");

    const auto start = Clock::now();
    pagebench::StallMeter meter;
    pagebench::Click(scan);
    pagebench::RunUntil([&] { return page->m_nQueued > 0 && ImportEnded(*page, scan); });
    pagebench::Report(state, meter.LongestMs(), Clock::now() - start);
    state.counters["ui_stall_max_ms"] = meter.LongestMs();
    host->RemovePage();
    pagebench::RunUntilIdle();
  }
  host->Close();
  pagebench::RunUntilIdle();
  CWindowWnd::SetModalObserver(previous);
  course.Server().SetRequestListener({});
}
BENCHMARK(BM_BatchStartOnASlowPlatform)
    ->Arg(3000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One scanned page as the scanner hands it over (a BMP file) encoded as PNG, by encoder
// quality: 0 is the encoder's default level (6), 85 level 1, 95 level 0 (stored); -1 is the
// temp cache's encoder of scanned pages (EncodeBmpAsPng), which the image writer backs.
void BM_CachePng(benchmark::State &state) {
  pagebench::TempHome home;
  sheetgen::CorpusOptions options;
  options.folder = home.Folder() / "corpus";
  options.profile = "clean";
  options.count = 1;
  options.seed = 44;
  options.layout = *sheetgen::BuiltinLayout("a4-200");
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
  fs::path front;
  for (const auto &entry : fs::directory_iterator(options.folder / "sheets"))
    if (entry.path().stem() == corpus.sheets[0].id + "-1")
      front = entry.path();
  // Grey, as the scanners deliver the sheets of a template that is not scanned in colour.
  const cv::Mat grey = cv::imread(front.string(), cv::IMREAD_GRAYSCALE);
  twain::PageImage scanned{grey.cols, grey.rows, 8, 200, {}};
  scanned.rows.assign(grey.datastart, grey.dataend);
  const win::UniqueHGlobal dib(twain::MakeDib(scanned));
  std::vector<std::uint8_t> bmp;
  {
    const win::GlobalLockGuard bytes(dib.get());
    bmp =
        twain::DibToBmpFile({static_cast<const std::uint8_t *>(bytes.data()), bytes.size()}).bytes;
  }
  win::UniqueHGlobal block(GlobalAlloc(GHND, bmp.size()));
  {
    const win::GlobalLockGuard bytes(block.get());
    std::memcpy(bytes.data(), bmp.data(), bmp.size());
  }
  SharedBitmap page;
  HGLOBAL source = block.get();
  if (LoadBitmapFromHGlobal(page, &source, FALSE) < 0) {
    state.SkipWithError("the page does not decode");
    return;
  }
  int bytes = 0;
  for (auto _ : state) {
    if (state.range(0) < 0) {
      const auto png = win::EncodeBmpAsPng(std::as_bytes(std::span(bmp)));
      bytes = png ? static_cast<int>(png->size()) : -1;
      continue;
    }
    HGLOBAL png = nullptr;
    bytes = SaveImageToMemory(page, &png, "image/png", static_cast<int>(state.range(0)));
    FreeHGlobal(png);
  }
  state.counters["png_kb"] = bytes / 1024.0;
  state.counters["bmp_kb"] = static_cast<double>(bmp.size()) / 1024.0;
}
BENCHMARK(BM_CachePng)
    ->Arg(0)
    ->Arg(85)
    ->Arg(95)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One refresh of the rows of a room batch: errors gather at the top, correct rows at the end.
void BM_RefreshRows(benchmark::State &state) {
  pagebench::EnsureUiThread();
  pagebench::TempHome home;
  NoSaneDevices(home.Folder());
  CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  auto host = pagebench::OpenHost(1280, 800);
  auto *page = new BenchPattern(&host->Task());
  host->Adopt(page);
  pagebench::RunUntilIdle();
  page->m_nCheckMode = 2;
  const int count = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<_RESULT_NODE>> papers;
  for (int i = 0; i < count; ++i) {
    auto node = std::make_unique<_RESULT_NODE>();
    node->answer.examNo = std::to_string(20240000 + i);
    node->errorMask = i % 3 == 0 ? 0x40 : i % 7 == 0 ? 0x20000 : 0;
    page->AddResultRow(node.get(), 2, 1, 0);
    papers.push_back(std::move(node));
  }
  pagebench::RunUntilIdle();
  for (auto _ : state) {
    // Every refresh finds rows to move: a third of the papers change their state.
    state.PauseTiming();
    for (int i = 0; i < count; i += 3)
      papers[static_cast<std::size_t>(i)]->errorMask ^= 0x40;
    state.ResumeTiming();
    page->RefreshRows(0);
  }
  auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListResult"));
  state.counters["rows"] = list->GetCount();
  // The rows go before their papers.
  list->RemoveAll();
  host->RemovePage();
  pagebench::RunUntilIdle();
  host->Close();
  pagebench::RunUntilIdle();
}
BENCHMARK(BM_RefreshRows)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
