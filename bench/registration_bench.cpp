// Template set-up and the registration of one scanned page, on generated A4 sheets.
#include <array>
#include <string>

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/writer.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_template.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include <quillon/grey_warp.h>
#include <quillon/image_pool.h>
#include <quillon/page_registration.h>
#include <quillon/template_setup.h>

namespace {

// The sheet is generated before the loop, and the same output objects are passed to each set-up.
void BM_TemplateSetup(benchmark::State &state) {
  const BenchTemplate generated("a4-300");
  std::vector<quillon::TemplatePage> pages;
  Json::Value config;
  int poolBase[2] = {0, 0};
  for (auto _ : state)
    benchmark::DoNotOptimize(quillon::SetupTemplate(generated.corpus.templateJson, 2,
                                                    generated.records, pages, config, poolBase));
}
BENCHMARK(BM_TemplateSetup)->Unit(benchmark::kMillisecond);

// A front page of about 430,000 dots under a title area over the whole page: the set-up counts
// the marks and refuses the title instead of grouping them.
void BM_DottedTitleRefusal(benchmark::State &state) {
  BenchTemplate generated("a4-200");
  // A reference, so the dots are drawn into the generated page's existing pixels rather than into
  // a copy.
  cv::Mat &front = generated.pages[0];
  front.setTo(cv::Scalar::all(255));
  // Dots of 2 by 2 pixels start every 3, leaving a white pixel between neighbours so that none
  // join. On 1654 by 2339 pixels that is 551 across and 779 down, 429,229 in all. Stopping short
  // of the last row and column keeps each square inside the image.
  for (int y = 1; y < front.rows - 1; y += 3)
    for (int x = 1; x < front.cols - 1; x += 3)
      front(cv::Rect(x, y, 2, 2)).setTo(cv::Scalar(0, 0, 0, 255));
  Json::Value document;
  Json::Reader().parse(generated.corpus.templateJson, document);
  // Also a reference: the assignments below change the document that is written out again. The
  // unsigned index matters, as a plain 0 could also mean a null key to JsonCpp.
  Json::Value &rect = document[0u]["pageID"]["rect"];
  rect[0u] = 0;
  rect[1u] = 0;
  rect[2u] = front.cols - 1;
  rect[3u] = front.rows - 1;
  const std::string text = Json::writeString(Json::StreamWriterBuilder(), document);
  std::vector<quillon::TemplatePage> pages;
  Json::Value config;
  int poolBase[2] = {0, 0};
  // A result of 0 means the title was accepted. The run is then marked as an error, since its time
  // would not be that of a refusal.
  for (auto _ : state)
    if (quillon::SetupTemplate(text, 2, generated.records, pages, config, poolBase) == 0)
      state.SkipWithError("the dotted title was accepted");
}
BENCHMARK(BM_DottedTitleRefusal)->Unit(benchmark::kMillisecond);

void BM_RegisterPage(benchmark::State &state) {
  const BenchTemplate generated("a4-300");
  std::vector<quillon::TemplatePage> pages = generated.SetUp();
  const sheetgen::GeneratedSheet sheet = sheetgen::MakeSheet(
      generated.corpus.sheetTemplate, generated.blank, *sheetgen::FindProfile("typical"), 1, 0);
  // The sheet's own record says which scan shows the front, so the right one is matched to
  // pages[0] even if the sides were swapped.
  const int slot = sheet.truth.frontScan;
  cv::Mat scan;
  // Brings the scan to the template page's size; the two pool images below take their size from
  // it.
  cv::resize(sheet.scans[slot], scan, generated.pages[0].size());
  cv::Mat grey;
  cv::cvtColor(scan, grey, cv::COLOR_BGR2GRAY);
  // Holds both the one-channel matched image and the three-channel output, so it has to outlive
  // the loop that writes to them.
  quillon::PoolMatHolder holder;
  cv::Mat *matched = quillon::MakeFittedPoolMat(holder, grey.rows, grey.cols, CV_8UC1);
  cv::Mat *output = quillon::MakeFittedPoolMat(holder, grey.rows, grey.cols, CV_8UC3);
  const int shift[2] = {0, 0};
  for (auto _ : state) {
    // A new context each time keeps one registration's state out of the next; the cost of Init is
    // therefore included.
    quillon::RegistrationContext context;
    context.Init(pages[0], &grey, matched, output);
    benchmark::DoNotOptimize(context.RegisterPage(shift));
  }
}
BENCHMARK(BM_RegisterPage)->Unit(benchmark::kMillisecond);

// The page warp alone, on typical 200-dpi scans with the transforms their anchors give: the
// image library's warp (0) and the registration's own (1), which gives the same pixels.
void BM_PageWarp(benchmark::State &state) {
  cv::setNumThreads(0); // one core each
  const BenchTemplate generated("a4-200");
  std::vector<quillon::TemplatePage> pages = generated.SetUp();
  struct Page {
    cv::Mat grey;
    cv::Mat matrix;
  };
  std::vector<Page> scans;
  const int shift[2] = {0, 0};
  // Four different sheets, so the result does not rest on one page's transform.
  for (int index = 0; index < 4; ++index) {
    const sheetgen::GeneratedSheet sheet =
        sheetgen::MakeSheet(generated.corpus.sheetTemplate, generated.blank,
                            *sheetgen::FindProfile("typical"), 7, index);
    cv::Mat scan;
    cv::resize(sheet.scans[sheet.truth.frontScan], scan, generated.pages[0].size());
    Page page;
    cv::cvtColor(scan, page.grey, cv::COLOR_BGR2GRAY);
    const quillon::RegistrationPlan plan = quillon::PlanRegistration(pages[0], page.grey, shift);
    // Both warps below take an affine matrix, so a page planned any other way is left out and
    // fewer than four may be timed.
    if (plan.transform.kind != quillon::PageTransform::Kind::Affine)
      continue;
    page.matrix = plan.transform.matrix;
    // Copying a Mat shares its pixels. That is fine here because scan and page are new in each
    // pass, so no later sheet writes over a stored one.
    scans.push_back(page);
  }
  const cv::Scalar white(255, 255, 255, 0);
  cv::Mat target;
  std::size_t next = 0;
  for (auto _ : state) {
    // Takes the kept pages in turn; with four kept the order is 0, 1, 2, 3, 0 and so on, the same
    // for both warps.
    const Page &page = scans[next++ % scans.size()];
    if (state.range(0) == 0)
      cv::warpAffine(page.grey, target, page.matrix, page.grey.size(), cv::INTER_LINEAR,
                     cv::BORDER_CONSTANT, white);
    else
      quillon::WarpGreyAffine(page.grey, target, page.matrix, page.grey.size(), white);
    // Using the result's address keeps the compiler from treating the warp's output as unneeded.
    benchmark::DoNotOptimize(target.data);
  }
}
BENCHMARK(BM_PageWarp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The anchor search and the choice of transform (no warp), on both pages of typical and hard
// 200-dpi scans, upright and at the template's size.
void BM_PlanRegistration(benchmark::State &state) {
  cv::setNumThreads(0); // one core each
  const BenchTemplate generated("a4-200");
  std::vector<quillon::TemplatePage> pages = generated.SetUp();
  std::vector<std::pair<int, cv::Mat>> papers; // (side, grey page)
  for (const char *name : {"typical", "hard"}) {
    // A copy, so clearing the turns and swaps below leaves the shared profile as it was.
    sheetgen::Profile profile = *sheetgen::FindProfile(name);
    // With no swaps or turns, scan number and side agree, which lets the loop below pair
    // scans[side] with pages[side] directly.
    profile.halfTurn = profile.quarterTurn = profile.swapSides = 0.0;
    for (int index = 0; index < 4; ++index) {
      const sheetgen::GeneratedSheet sheet =
          sheetgen::MakeSheet(generated.corpus.sheetTemplate, generated.blank, profile, 7, index);
      // Two profiles, four sheets and two sides give 16 pages, stored front and back alternately,
      // the typical ones first.
      for (int side = 0; side < 2; ++side) {
        cv::Mat scan;
        // Each side is fitted to its own template page, which need not be the other's size.
        cv::resize(sheet.scans[side], scan, generated.pages[side].size());
        cv::Mat grey;
        cv::cvtColor(scan, grey, cv::COLOR_BGR2GRAY);
        papers.emplace_back(side, grey);
      }
    }
  }
  const int shift[2] = {0, 0};
  std::size_t next = 0;
  for (auto _ : state) {
    // Sixteen iterations visit each page once. The reported time is an average over easy and hard
    // pages, so a count that is not a multiple of 16 weighs the earlier ones slightly more.
    const auto &[side, grey] = papers[next++ % papers.size()];
    benchmark::DoNotOptimize(quillon::PlanRegistration(pages[side], grey, shift));
  }
}
BENCHMARK(BM_PlanRegistration)->Unit(benchmark::kMillisecond);

} // namespace
