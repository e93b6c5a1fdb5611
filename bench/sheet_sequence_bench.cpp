// The scanning client's whole sequence for one sheet, per stage and in total: set-up of the
// recognizer, attach, number code, objects, fetch, the single boxes, two JPEG page images and
// detach, on generated A4 sheets at 150, 200 (bubble grid and Code 128) and 300 dpi, on 1, 2, 4
// and 8 threads.
//
// The image library's own worker threads are off: each benchmark thread stands for one core.
// Counters: milliseconds per sheet and stage (the mean over the threads of each thread's mean),
// process CPU milliseconds per sheet, sheets per second over all threads, the process's peak
// resident memory in MiB, the sheets whose outcome (attach code, result document, single boxes)
// differs from a one-thread reference (differing, must be 0) and a digest of the reference
// outcomes (outcome_digest: equal before and after a change that must keep every result).
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "page_buffer.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include "tarnis.h"
#include "tarnis_text.h"
#include <quillon/barcode_reader.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct SingleBox {
  int page = 0;
  int rect[4] = {0, 0, 0, 0};
};

// One layout's template and a few typical sheets, generated once.
struct SheetSet {
  std::string templateText;
  std::wstring titleText; // what a perfect title reader returns
  std::unique_ptr<PageBuffer> templatePages[2];
  std::vector<std::array<std::unique_ptr<PageBuffer>, 2>> sheets;
  bool colour = false;
};

constexpr int kSheetsPerLayout = 4;

// Answers the title it is given at once: the library's own time without Tesseract's.
class PerfectTitleReader : public tarnis::TextReader {
public:
  explicit PerfectTitleReader(std::wstring text) : m_text(std::move(text)) {}
  int Recognize(const cv::Mat &, int, std::wstring &text) override {
    text = m_text;
    return 0;
  }

private:
  std::wstring m_text;
};

// Which title reader the process uses: Tesseract (as the client) or the perfect one.
void UseTitleReader(bool tesseract, const SheetSet &set) {
  static std::mutex lock;
  static int current = -1;
  std::lock_guard guard(lock);
  const int wanted = tesseract ? 1 : 0;
  if (current == wanted && !tesseract)
    return;
  if (current != wanted)
    tarnis::SetTextReader(tesseract ? nullptr
                                    : std::make_unique<PerfectTitleReader>(set.titleText));
  if (tesseract)
    tarnis::GetLibocr(); // loading the language data is start-up, not a sheet's work
  current = wanted;
}

void AddBox(std::vector<SingleBox> &boxes, int page, const Json::Value &rect) {
  if (!rect.isArray() || rect.size() < 4)
    return;
  SingleBox box;
  box.page = page;
  for (int i = 0; i < 4; ++i)
    box.rect[i] = rect[i].asInt();
  boxes.push_back(box);
}

// The single boxes the client asks for, read from the result document as it does.
std::vector<SingleBox> SingleBoxes(const std::string &resultText) {
  Json::Value document;
  Json::Reader().parse(resultText, document);
  std::vector<SingleBox> boxes;
  if (!document.isArray())
    return boxes;
  for (Json::ArrayIndex p = 0; p < document.size() && p < 2; ++p) {
    const Json::Value &page = document[p];
    if (!page.isObject())
      continue;
    for (const char *kind : {"absent", "offder", "volumn"})
      if (page[kind].isObject())
        AddBox(boxes, static_cast<int>(p), page[kind]["rect"]);
    if (page["course"].isObject())
      for (const Json::Value &rect : page["course"]["rect"])
        AddBox(boxes, static_cast<int>(p), rect);
    if (page["option"].isArray())
      for (const Json::Value &group : page["option"])
        for (const Json::Value &item : group["items"])
          AddBox(boxes, static_cast<int>(p), item["rect"]);
  }
  return boxes;
}

const SheetSet &SheetsFor(const std::string &layout) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<SheetSet>> sets;
  std::lock_guard guard(lock);
  std::unique_ptr<SheetSet> &set = sets[layout];
  if (set)
    return *set;
  set = std::make_unique<SheetSet>();
  const fs::path folder =
      fs::temp_directory_path() / ("quillon-bench-" + layout + "-" + std::to_string(getpid()));
  sheetgen::CorpusOptions options;
  options.folder = folder;
  options.profile = "typical";
  options.count = 1;
  options.seed = 11;
  options.layout = *sheetgen::BuiltinLayout(layout);
  options.overwrite = true;
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
  fs::remove_all(folder);
  set->templateText = corpus.templateJson;
  Json::Value pages;
  Json::Reader().parse(corpus.templateJson, pages);
  set->titleText = tarnis::WideFromUtf8(pages[0]["pageID"]["content"].asString());
  const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(corpus.sheetTemplate);
  for (int i = 0; i < 2; ++i)
    set->templatePages[i] = std::make_unique<PageBuffer>(blank[i]);
  const sheetgen::Profile profile = *sheetgen::FindProfile("typical");
  for (int i = 0; i < kSheetsPerLayout; ++i) {
    const sheetgen::GeneratedSheet sheet =
        sheetgen::MakeSheet(corpus.sheetTemplate, blank, profile, options.seed, i);
    set->sheets.push_back({std::make_unique<PageBuffer>(sheet.scans[0]),
                           std::make_unique<PageBuffer>(sheet.scans[1])});
  }
  set->colour = options.layout.redPrint;
  return *set;
}

enum Stage { kSetup, kAttach, kNumberCode, kObjects, kFetch, kIsolated, kImages, kDetach, kStages };
constexpr const char *kStageNames[kStages] = {"setup_ms",   "attach_ms", "numbercode_ms",
                                              "objects_ms", "fetch_ms",  "isolated_ms",
                                              "images_ms",  "detach_ms"};

template <typename Call> void Timed(std::array<double, kStages> &spent, Stage stage, Call call) {
  const auto start = Clock::now();
  call();
  spent[stage] += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One sheet in the client's order, with a fresh recognizer as the client makes per sheet.
// Returns what the client keeps of it: the attach code, the result document and the single
// boxes' judgements.
std::string RecogniseSheet(const SheetSet &set, int index, std::array<double, kStages> &spent) {
  TZQuillon recognizer;
  const IMAGE_INFO templatePages[2] = {set.templatePages[0]->info, set.templatePages[1]->info};
  Timed(spent, kSetup, [&] { recognizer.config_setup(set.templateText, 2, templatePages); });
  const auto &sheet = set.sheets[index % set.sheets.size()];
  const IMAGE_INFO scans[2] = {sheet[0]->info, sheet[1]->info};
  int attach = -1;
  Timed(spent, kAttach, [&] { attach = recognizer.recog_attach(2, scans, -1, -1, -1, -1); });
  std::string outcome = std::to_string(attach);
  if (attach >= 0) {
    Timed(spent, kNumberCode, [&] { recognizer.recog_numberCode(0); });
    Timed(spent, kObjects, [&] { recognizer.recog_detect_objects(); });
    std::string text;
    Timed(spent, kFetch, [&] { recognizer.recog_fetch(text); });
    const std::vector<SingleBox> boxes = SingleBoxes(text);
    std::vector<int> judged(boxes.size());
    Timed(spent, kIsolated, [&] {
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const SingleBox &box = boxes[i];
        judged[i] = recognizer.recog_detect_isolatedOption(box.page, box.rect[0], box.rect[1],
                                                           box.rect[2], box.rect[3], 1);
      }
    });
    outcome += "\n" + text + "\n";
    for (const int value : judged)
      outcome += std::to_string(value) + ' ';
    Timed(spent, kImages, [&] {
      const std::vector<int> quality = {1, set.colour ? 40 : 20};
      for (int page = 0; page < 2; ++page) {
        std::string encoded;
        recognizer.recog_image(page, ".jpg", encoded, quality);
        benchmark::DoNotOptimize(encoded.data());
      }
    });
  }
  Timed(spent, kDetach, [&] { recognizer.recog_detach(); });
  recognizer.recog_clearCache();
  return outcome;
}

// Every sheet's outcome read once on one thread: what the timed runs must reproduce.
const std::vector<std::string> &ReferenceOutcomes(const std::string &layout, bool tesseract,
                                                  const SheetSet &set) {
  static std::mutex lock;
  static std::map<std::pair<std::string, bool>, std::vector<std::string>> outcomes;
  std::lock_guard guard(lock);
  std::vector<std::string> &list = outcomes[{layout, tesseract}];
  std::array<double, kStages> ignored{};
  for (std::size_t i = list.size(); i < set.sheets.size(); ++i)
    list.push_back(RecogniseSheet(set, static_cast<int>(i), ignored));
  return list;
}

// A 32-bit digest (FNV-1a) of the outcomes, exact in a counter: equal digests before and after
// a change show that it kept every result.
double OutcomeDigest(const std::vector<std::string> &outcomes) {
  std::uint32_t hash = 2166136261u;
  for (const std::string &outcome : outcomes)
    for (const char c : outcome + '\0')
      hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<double>(hash);
}

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// CPU time of the whole process (every thread, the image library's helpers included), ms.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval &t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_SheetSequence(benchmark::State &state, const std::string &layout, bool tesseract) {
  const SheetSet &set = SheetsFor(layout);
  if (state.thread_index() == 0) {
    UseTitleReader(tesseract, set);
    // The cost per core: the image library's own worker threads would run beside the measured
    // thread (and spin), as they would not in a host that runs a recognizer on every core.
    cv::setNumThreads(0);
  }
  static const std::vector<std::string> *reference = nullptr;
  if (state.thread_index() == 0)
    reference = &ReferenceOutcomes(layout, tesseract, set); // the others wait at the loop
  std::array<double, kStages> spent{};
  int index = state.thread_index();
  int differing = 0;
  const double cpuStart = ProcessCpuMs();
  for (auto _ : state) {
    const std::size_t sheet = static_cast<std::size_t>(index) % set.sheets.size();
    differing += RecogniseSheet(set, index++, spent) != (*reference)[sheet];
  }
  const double sheets = static_cast<double>(state.iterations());
  // Sheets whose outcome differs from the one-thread reference (summed over threads): 0.
  state.counters["differing"] = differing;
  if (state.thread_index() == 0)
    state.counters["outcome_digest"] = OutcomeDigest(*reference);
  // The cost per sheet per core: process CPU time over the sheets of all threads. Thread 0
  // reports it alone (counters are summed over threads); the loop ends on a barrier.
  if (state.thread_index() == 0)
    state.counters["cpu_ms_per_sheet"] = (ProcessCpuMs() - cpuStart) / (sheets * state.threads());
  for (int s = 0; s < kStages; ++s)
    state.counters[kStageNames[s]] =
        benchmark::Counter(spent[s] / sheets, benchmark::Counter::kAvgThreads);
  state.counters["sheets_per_s"] = benchmark::Counter(sheets, benchmark::Counter::kIsRate);
  state.counters["peak_rss_mib"] =
      benchmark::Counter(PeakResidentMiB(), benchmark::Counter::kAvgThreads);
}

// Milliseconds of real time on 1, 2, 4 and 8 threads.
void OnOneToEightThreads(benchmark::internal::Benchmark *run) {
  run->Unit(benchmark::kMillisecond)->UseRealTime();
  for (int threads : {1, 2, 4, 8})
    run->Threads(threads);
}

// With Tesseract reading the title, as the client runs ...
BENCHMARK_CAPTURE(BM_SheetSequence, a4_150dpi, std::string("a4-150"), true)
    ->Apply(OnOneToEightThreads);
BENCHMARK_CAPTURE(BM_SheetSequence, a4_200dpi, std::string("a4-200"), true)
    ->Apply(OnOneToEightThreads);
BENCHMARK_CAPTURE(BM_SheetSequence, a4_300dpi, std::string("a4-300"), true)
    ->Apply(OnOneToEightThreads);
// ... and with a title reader that answers at once: the library's own share.
BENCHMARK_CAPTURE(BM_SheetSequence, a4_150dpi_no_ocr, std::string("a4-150"), false)
    ->Apply(OnOneToEightThreads);
BENCHMARK_CAPTURE(BM_SheetSequence, a4_200dpi_no_ocr, std::string("a4-200"), false)
    ->Apply(OnOneToEightThreads);
BENCHMARK_CAPTURE(BM_SheetSequence, a4_300dpi_no_ocr, std::string("a4-300"), false)
    ->Apply(OnOneToEightThreads);
// A printed Code 128 at 200 dpi, beside the bubble grid of a4_200dpi.
BENCHMARK_CAPTURE(BM_SheetSequence, a4_200dpi_code128_no_ocr, std::string("a4-200-red"), false)
    ->Apply(OnOneToEightThreads);

// The barcode read alone, on the front page's barcode box of a blank template page: a printed
// Code 128 (a4-150) and a bubble grid that holds no barcode (a4-200).
void BM_BarcodeBox(benchmark::State &state, const std::string &layout) {
  const SheetSet &set = SheetsFor(layout);
  Json::Value pages;
  Json::Reader().parse(set.templateText, pages);
  const Json::Value &rect = pages[0]["barcode"]["rect"];
  const quillon::TemplateRect box{rect[0].asInt(), rect[1].asInt(), rect[2].asInt(),
                                  rect[3].asInt()};
  cv::Mat grey;
  cv::cvtColor(set.templatePages[0]->bgra, grey, cv::COLOR_BGRA2GRAY);
  for (auto _ : state) {
    std::string text;
    benchmark::DoNotOptimize(quillon::ReadBarcodeInBox(grey, box, 0, text));
  }
}
BENCHMARK_CAPTURE(BM_BarcodeBox, code128, std::string("a4-150"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BarcodeBox, grid, std::string("a4-200"))->Unit(benchmark::kMillisecond);

// Memory over many sheets: resident memory after every 250 sheets on one recognizer thread
// must level off (reported as counters rss_at_250 ... rss_at_1000, MiB).
void BM_SheetMemory(benchmark::State &state) {
  const SheetSet &set = SheetsFor("a4-200");
  UseTitleReader(false, set); // Tesseract's own caches are not the library's memory
  for (auto _ : state) {
    std::array<double, kStages> spent{};
    for (int i = 1; i <= 1000; ++i) {
      RecogniseSheet(set, i, spent);
      if (i % 250 == 0) {
        // Current resident memory, from /proc (peak only grows).
        long pages = 0;
        long resident = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
          std::fclose(statm);
        }
        state.counters["rss_at_" + std::to_string(i)] =
            static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
      }
    }
  }
  state.counters["peak_rss_mib"] = PeakResidentMiB();
}
BENCHMARK(BM_SheetMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
