// The paper-scan page under a batch: generated sheets scanned from a folder source,
// recognised and shown as rows ("sheets_per_second", with "ui_stall_max_ms", the longest gap
// between two ticks of a 10 ms timer on the UI thread; the goal is 100 ms or less), and one
// refresh of 500 rows (the goal is 50 ms or less).
#include "pages_bench_kit.h"

#include <content/result/contentpattern.h>
#include <globals.h>
#include <network_test_support.h>
#include <settings.h>

#include <devserver/devserver.h>
#include <sheetgen/corpus.h>
#include <sheetgen/layout.h>
#include <twain/folder_source.h>

#include <ui/combo.h>
#include <ui/list.h>

#include <win/desktop.h>
#include <win/providers.h>
#include <win/sync.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <fstream>

using namespace DuiLib;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr char kFeeder[] = "Bench Feeder";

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
  devserver::ServiceState &service = platform.Server().State();
  service.PutObject("varn-dev/templates/1.png", FileBytes(options.folder / "template/front.png"));
  service.PutObject("varn-dev/templates/2.png", FileBytes(options.folder / "template/back.png"));
  const std::string base = platform.Server().BaseUrl("") + "/varn-dev/templates/";
  Json::Value pages(Json::arrayValue);
  for (int number : {1, 2})
    pages.append(Row({{"pageNum", number},
                      {"volumeType", "A"},
                      {"url", base + std::to_string(number) + ".png"}}));
  service.WithData([&](Json::Value &data) {
    data["templates"].append(
        Row({{"id", "tpl-1"}, {"config", corpus.templateJson}, {"attachments", pages}}));
  });

  // Leaving the page with its batch asks; the benchmark answers.
  Providers providers = CurrentProviders();
  providers.messageBox = [](const MessageBoxRequest &) { return IDYES; };
  ScopedProviders scoped(providers);
  auto host = pagebench::OpenHost(1280, 800);
  for (auto _ : state) {
    auto *page = new BenchPattern(&host->Task());
    host->Adopt(page);
    auto *exams = dynamic_cast<CComboUI *>(page->FindSubControl("ComboExam"));
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0 && exams->GetCount() > 0; });
    Pick(exams, [](CControlUI *item) { return std::string(item->GetUserData()) == "e-1"; });
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0; });
    Pick(dynamic_cast<CComboUI *>(page->FindSubControl("ComboCourse")),
         [](CControlUI *item) { return std::string(item->GetText()) == "数学"; });
    auto *scan = page->FindSubControl("ButtonScan");
    pagebench::RunUntil([&] { return host->Task().PendingCount() == 0 && scan->IsEnabled(); });
    Pick(dynamic_cast<CComboUI *>(page->FindSubControl("ComboDevice")),
         [](CControlUI *item) { return std::string(item->GetText()) == kFeeder; });
    pagebench::RunUntilIdle();
    auto *list = dynamic_cast<CListUI *>(page->FindSubControl("ListResult"));

    const auto start = Clock::now();
    pagebench::StallMeter meter;
    pagebench::Click(scan);
    pagebench::RunUntil(
        [&] { return list->GetCount() >= count && scan->GetTag() == 0 && scan->IsEnabled(); });
    const auto elapsed = Clock::now() - start;
    pagebench::Report(state, meter.LongestMs(), elapsed);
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
