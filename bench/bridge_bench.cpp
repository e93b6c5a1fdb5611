// The scanning client's recognition bridge per sheet, as the scan pipeline drives it: a fresh
// bridge for every sheet, the template set up (taken from the set-up cache after the first
// sheet), both pages decoded from their files, recognised, read into answers and encoded.
// 200 typical sheets of the a4-200 layout (seed 11, as sheet_sequence_bench's a4_200dpi), with
// Tesseract reading the titles; one thread, as one pipeline worker.
//
// The time and the counter ms_per_sheet are wall time per sheet; the counter recognised counts
// the sheets that gave 1.
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "imageresult.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSheets = 200;

HGLOBAL BlockOf(const std::vector<unsigned char> &bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

// The template and the sheets as the pipeline holds them: encoded files in global memory.
struct Batch {
  std::string templateText;
  HGLOBAL templatePages[2] = {};
  std::vector<std::array<win::UniqueHGlobal, 2>> sheets;
  win::UniqueHGlobal templateBlocks[2];

  Batch() {
    const fs::path folder =
        fs::temp_directory_path() / ("bridge-bench-" + std::to_string(::getpid()));
    sheetgen::CorpusOptions options;
    options.folder = folder;
    options.count = 0;
    options.seed = 11;
    options.layout = *sheetgen::BuiltinLayout("a4-200");
    options.overwrite = true;
    const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
    fs::remove_all(folder);
    templateText = corpus.templateJson;
    const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(corpus.sheetTemplate);
    for (int side = 0; side < 2; ++side) {
      std::vector<unsigned char> bytes;
      cv::imencode(".png", blank[side], bytes);
      templateBlocks[side].reset(BlockOf(bytes));
      templatePages[side] = templateBlocks[side].get();
    }
    const sheetgen::Profile profile = *sheetgen::FindProfile("typical");
    for (int i = 0; i < kSheets; ++i) {
      const sheetgen::GeneratedSheet sheet =
          sheetgen::MakeSheet(corpus.sheetTemplate, blank, profile, options.seed, i);
      std::array<win::UniqueHGlobal, 2> pages;
      for (int k = 0; k < 2; ++k) {
        std::vector<unsigned char> bytes;
        cv::imencode(".jpg", sheet.scans[k], bytes,
                     {cv::IMWRITE_JPEG_QUALITY, sheet.truth.scans[k].jpegQuality});
        pages[k].reset(BlockOf(bytes));
      }
      sheets.push_back(std::move(pages));
    }
  }
};

// The bridge reads and writes its switches in the registry: a private one for the benchmark.
void PrivateSettings() {
  static const fs::path folder = [] {
    const fs::path path =
        fs::temp_directory_path() / ("bridge-bench-config-" + std::to_string(::getpid()));
    fs::create_directories(path);
    ::setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    return path;
  }();
}

void BM_BridgePerSheet(benchmark::State &state) {
  PrivateSettings();
  static const Batch batch;
  cv::setNumThreads(0); // one pipeline worker stands for one core
  const auto distinct = static_cast<std::size_t>(state.range(0));
  int index = 0;
  int recognised = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto &pages = batch.sheets[static_cast<std::size_t>(index++) % distinct];
    const HGLOBAL sheet[2] = {pages[0].get(), pages[1].get()};
    ImageResult bridge;
    if (bridge.config_setup(batch.templateText, 2, batch.templatePages) < 0)
      continue;
    RecogErrorMask mask = 0;
    _RECOG_ANSWER answers;
    HGLOBAL outputs[2] = {nullptr, nullptr};
    recognised += bridge.recog_image(sheet, mask, answers, outputs, 0, -1) == 1 ? 1 : 0;
    for (HGLOBAL output : outputs)
      if (output != nullptr)
        GlobalFree(output);
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  state.counters["recognised"] = recognised;
  state.counters["ms_per_sheet"] = spent.count() / static_cast<double>(state.iterations());
}
// 200 distinct sheets, and sheet_sequence_bench's first 4 cycled to compare the two on the same
// sheets.
BENCHMARK(BM_BridgePerSheet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kSheets)
    ->Arg(kSheets)
    ->Arg(4);

} // namespace
