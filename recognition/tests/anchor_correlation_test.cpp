// Anchor verification by direct correlation sums takes the decisions the image library's
// template matching takes: on generated scans (hard and typical, with every candidate also
// moved a few pixels, so that windows overlap the page's edge and candidates score alike) the
// accepted candidate is the same, and every direct score lies within its margin of the
// library's.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "drawn_sheet.h"
#include "generated_template.h"
#include "sheetgen/sheet.h"
#include <quillon/anchor_correlation.h>
#include <quillon/anchor_search.h>
#include <quillon/page_registration.h>
#include <quillon/processor_features.h>
#include <quillon/template_setup.h>

namespace {

using quillon::TemplateAnchor;

double LibraryScore(const cv::Mat &window, const cv::Mat &crop) {
  cv::Mat result;
  cv::matchTemplate(window, crop, result, cv::TM_CCOEFF_NORMED);
  double score = 0.0;
  cv::minMaxLoc(result, nullptr, &score);
  return score;
}

// The verification as first written, every candidate scored by the image library.
int ReferenceVerify(const TemplateAnchor &anchor, const cv::Mat &page,
                    const std::vector<cv::Rect> &candidates, cv::Rect &best) {
  const auto corner = [&](const cv::Rect &rect) {
    return std::abs(anchor.rect.top - rect.y) + std::abs(anchor.rect.left - rect.x);
  };
  double bestScore = 0.0;
  int result = -1;
  for (const cv::Rect &candidate : candidates) {
    const cv::Mat window = quillon::WindowOnPaper(
        page, quillon::ScoringWindow(candidate, anchor.nPlace, anchor.wideCrop.size()));
    if (anchor.wideCrop.empty() || window.rows < anchor.wideCrop.rows ||
        window.cols < anchor.wideCrop.cols)
      continue;
    const double score = LibraryScore(window, anchor.wideCrop);
    const bool accept =
        score > 0.95 ? corner(candidate) < corner(best) : score > 0.7 && score > bestScore;
    if (accept) {
      best = candidate;
      bestScore = score;
      result = 1;
    }
  }
  return result;
}

class AnchorCorrelationTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_template = new GeneratedTemplate("a4-200");
    s_pages = new std::vector<quillon::TemplatePage>();
    std::array<cv::Mat, 2> bgra;
    IMAGE_INFO records[2];
    for (int side = 0; side < 2; ++side) {
      cv::cvtColor(s_template->blank[side], bgra[side], cv::COLOR_BGR2BGRA);
      records[side] = drawn::Record(bgra[side]);
    }
    Json::Value config;
    int poolBase[2] = {0, 0};
    ASSERT_EQ(quillon::SetupTemplate(s_template->json, 2, records, *s_pages, config, poolBase), 0);
  }
  static void TearDownTestSuite() {
    delete s_pages;
    delete s_template;
  }

  // The scan of one side, grey and at the template's size, as registration receives it.
  static cv::Mat Paper(const sheetgen::GeneratedSheet &sheet, int side) {
    cv::Mat scan;
    cv::resize(sheet.scans[side], scan, s_template->blank[side].size());
    cv::Mat grey;
    cv::cvtColor(scan, grey, cv::COLOR_BGR2GRAY);
    return grey;
  }

  static inline GeneratedTemplate *s_template = nullptr;
  static inline std::vector<quillon::TemplatePage> *s_pages = nullptr;
};

TEST_F(AnchorCorrelationTest, SameDecisionsAsTheLibrarysMatching) {
  int anchors = 0;
  int accepted = 0;
  int direct = 0;
  int windows = 0;
  double largestShare = 0.0; // of the margin taken up by the actual difference
  for (const char *profileName : {"hard", "typical"}) {
    sheetgen::Profile profile = *sheetgen::FindProfile(profileName);
    profile.halfTurn = profile.quarterTurn = profile.swapSides = 0.0;
    for (int index = 0; index < 6; ++index) {
      const sheetgen::GeneratedSheet sheet =
          sheetgen::MakeSheet(s_template->sheet, s_template->blank, profile, 23, index);
      for (int side = 0; side < 2; ++side) {
        const cv::Mat paper = Paper(sheet, side);
        const quillon::GatheredAnchors gathered =
            quillon::GatherTemplateAnchors((*s_pages)[side], false);
        quillon::AnchorSearch search;
        search.Init(paper, quillon::BuildTemplateAnchors(gathered.rects, gathered.crops,
                                                         gathered.wideCrops, gathered.places));
        for (std::size_t i = 0; i < search.Anchors().size(); ++i) {
          const TemplateAnchor &anchor = search.Anchors()[i];
          std::vector<cv::Rect> found;
          search.FindAnchors(i, found);
          // Each candidate and its neighbours a few pixels away.
          std::vector<cv::Rect> candidates;
          for (const cv::Rect &candidate : found)
            for (const cv::Point move : {cv::Point(0, 0), cv::Point(-3, 0), cv::Point(2, 2),
                                         cv::Point(0, -4), cv::Point(-70, -40)})
              candidates.push_back(candidate + move);
          SCOPED_TRACE(::testing::Message()
                       << profileName << " sheet " << index << " side " << side << " anchor " << i);
          cv::Rect best(0, 0, 0, 0);
          cv::Rect referenceBest(0, 0, 0, 0);
          const int result = search.VerifyAnchorCandidates(i, candidates, best);
          ASSERT_EQ(result, ReferenceVerify(anchor, paper, candidates, referenceBest));
          ASSERT_EQ(best, referenceBest);
          ++anchors;
          accepted += result == 1 ? 1 : 0;

          for (const cv::Rect &candidate : candidates) {
            const cv::Mat window = quillon::WindowOnPaper(
                paper, quillon::ScoringWindow(candidate, anchor.nPlace, anchor.wideCrop.size()));
            if (window.rows < anchor.wideCrop.rows || window.cols < anchor.wideCrop.cols)
              continue;
            ++windows;
            const auto peak = quillon::DirectCorrelationPeak(window, anchor.wideCrop);
            if (!peak)
              continue;
            ++direct;
            const double difference = std::abs(peak->score - LibraryScore(window, anchor.wideCrop));
            ASSERT_LE(difference, peak->margin);
            largestShare = std::max(largestShare, difference / peak->margin);
          }
        }
      }
    }
  }
  EXPECT_GT(accepted, anchors * 3 / 4);
  // The direct sums serve nearly every window, with the library's rounding far inside the
  // margin.
  if (quillon::HasAvx2()) {
    EXPECT_GT(direct, windows * 9 / 10);
  }
  EXPECT_LT(largestShare, 0.1);
  RecordProperty("largest_share_of_margin", std::to_string(largestShare));
  std::printf("%d anchors, %d accepted; %d of %d windows scored directly; the library's score "
              "differs by at most %.4f of the margin\n",
              anchors, accepted, direct, windows, largestShare);
}

TEST(DirectCorrelationTest, LeavesUnsuitableImagesToTheLibrary) {
  const cv::Mat paper(120, 160, CV_8UC1, cv::Scalar(240));
  cv::Mat crop(40, 60, CV_8UC1, cv::Scalar(240));
  cv::rectangle(crop, cv::Rect(10, 10, 20, 20), cv::Scalar(0), cv::FILLED);
  cv::Mat marked = paper.clone();
  crop.copyTo(marked(cv::Rect(50, 30, 60, 40)));
  // Plain paper under the crop somewhere, a plain crop, colour, a crop larger than the window.
  EXPECT_FALSE(quillon::DirectCorrelationPeak(paper, crop));
  EXPECT_FALSE(quillon::DirectCorrelationPeak(marked, cv::Mat(40, 60, CV_8UC1, cv::Scalar(9))));
  cv::Mat colour;
  cv::cvtColor(marked, colour, cv::COLOR_GRAY2BGR);
  EXPECT_FALSE(quillon::DirectCorrelationPeak(colour, crop));
  EXPECT_FALSE(quillon::DirectCorrelationPeak(crop, marked));
  // The exact copy scores 1, which the library clips: left to the library as well.
  EXPECT_FALSE(quillon::DirectCorrelationPeak(marked(cv::Rect(50, 30, 60, 40)), crop));
  if (!quillon::HasAvx2())
    return;
  // Noise everywhere: scored directly, within the margin of the library's score.
  cv::Mat noisy = marked.clone();
  cv::randn(noisy, 200, 30);
  crop.copyTo(noisy(cv::Rect(50, 30, 60, 40)), crop < 100);
  const auto peak = quillon::DirectCorrelationPeak(noisy, crop);
  ASSERT_TRUE(peak);
  EXPECT_LE(std::abs(peak->score - LibraryScore(noisy, crop)), peak->margin);
  EXPECT_LT(peak->margin, 1e-2);
}

} // namespace
