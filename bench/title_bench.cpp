// The attach's title stage on generated 200-dpi sheets: the title crop correlated in the four
// search windows of a sheet (a new correlator per sheet, as a recognizer per sheet makes), and
// the found title levelled for the reader.
#include <array>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_template.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include "tarnis.h"
#include <quillon/image_intake.h>
#include <quillon/image_pool.h>
#include <quillon/template_setup.h>
#include <quillon/title_correlation.h>
#include <quillon/title_region.h>

namespace {

// Typical scans of a generated template, grey and scaled to its size as the attach has them.
struct TitleScans {
  std::vector<quillon::TemplatePage> pages;
  std::vector<cv::Mat> scans;

  // Flattens the scans of four sheets into one list, all in the size of the first blank page, so
  // one search window fits each of them.
  explicit TitleScans(const char *layout) {
    const BenchTemplate generated(layout);
    pages = generated.SetUp();
    sheetgen::Profile typical = *sheetgen::FindProfile("typical");
    // The resize below only scales, so a sheet lying on its side would be squeezed out of shape.
    typical.quarterTurn = 0.0;
    for (int index = 0; index < 4; ++index) {
      const sheetgen::GeneratedSheet sheet =
          sheetgen::MakeSheet(generated.corpus.sheetTemplate, generated.blank, typical, 7, index);
      for (const cv::Mat &scan : sheet.scans) {
        cv::Mat grey;
        cv::cvtColor(scan, grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, grey, generated.blank[0].size(), 0, 0, cv::INTER_LINEAR);
        // The stored entry shares grey's pixels; declaring grey anew for each scan keeps the next
        // conversion from overwriting them.
        scans.push_back(grey);
      }
    }
  }
};

// The attach's search window about the template's title.
cv::Rect SearchWindow(const quillon::TemplateRect &title, cv::Size scan) {
  // The title's edges are inclusive, hence the + 1. A title from 100 to 299 is 200 wide, so mx is
  // 150 and the window runs from -50 to 449, cut to start at 0.
  const int mx = static_cast<int>((title.right - title.left + 1) * 0.5 + 50);
  const int my = (title.bottom - title.top + 1) + 30;
  return cv::Rect(cv::Point(title.left - mx, title.top - my),
                  cv::Point(title.right + mx + 1, title.bottom + my + 1)) &
         cv::Rect(0, 0, scan.width, scan.height);
}

// One iteration stands for one sheet: a new correlator, then two scans at two angles, four
// correlations in all. The correlator's construction is timed with them.
void BM_TitleMatch(benchmark::State &state) {
  // Keeps OpenCV's own loops on the calling thread, so that thread scheduling does not blur the
  // times.
  cv::setNumThreads(0);
  const TitleScans generated("a4-200");
  const quillon::TemplatePage &page0 = generated.pages[0];
  const cv::Rect window = SearchWindow(page0.m_rcPageId, generated.scans[0].size());
  std::size_t next = 0;
  double total = 0.0;
  for (auto _ : state) {
    quillon::TitleCorrelator correlator(*page0.m_pTitleImage);
    for (int n = 0; n < 2; ++n) {
      const cv::Mat &scan = generated.scans[next++ % generated.scans.size()];
      for (int angle : {0, 180}) {
        // Cuts out the window's place in the unturned scan first, so only that part is rotated and
        // not the whole sheet.
        cv::Mat part = scan(quillon::UnturnedRegion(angle, scan.size(), window));
        cv::Mat *turned = &part;
        quillon::PoolMatHolder holder;
        quillon::RotatePoolImage(angle, turned, holder);
        double score = 0.0;
        cv::Point at;
        correlator.Best(*turned, score, at);
        total += score;
      }
    }
  }
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_TitleMatch)->Unit(benchmark::kMillisecond);

// Finds the titles before the timed loop, so an iteration measures the levelling of one title
// alone.
void BM_TitleLevelling(benchmark::State &state) {
  cv::setNumThreads(0);
  const TitleScans generated("a4-200");
  const quillon::TemplatePage &page0 = generated.pages[0];
  const quillon::TemplateRect &r = page0.m_rcPageId;
  std::vector<cv::Rect> found;
  for (const cv::Mat &scan : generated.scans) {
    quillon::TitleCorrelator correlator(*page0.m_pTitleImage);
    const cv::Rect window = SearchWindow(r, scan.size());
    double score = 0.0;
    cv::Point at;
    correlator.Best(scan(window), score, at);
    // The match position is relative to the window; adding its corner gives sheet coordinates. A
    // window at (0, 10) and a match at (25, 5) give (25, 15).
    found.emplace_back(window.tl() + at, page0.m_pTitleImage->size());
  }
  std::size_t next = 0;
  double total = 0.0;
  for (auto _ : state) {
    const std::size_t i = next++ % found.size();
    total += quillon::LevelledTitleRegion(generated.scans[i], found[i]).cols;
  }
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_TitleLevelling)->Unit(benchmark::kMillisecond);

} // namespace
