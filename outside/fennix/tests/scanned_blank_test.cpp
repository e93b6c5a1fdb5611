// Choice areas drawn on scanned blank pages, as the operator scans a blank sheet to lay the
// template out on: every printed block gives its questions, thin outlines broken by the scan
// included.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "editor_calls.h"
#include "editor_fixture.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet.h"

namespace {

using fennix::PageRect;

// A scanner's kind: the generator's profile, its grain landing on the blurred image as a real
// sensor's does, and optics and JPEG fixed where given (a blur of 0 keeps the profile's).
struct ScanKind {
  const char *profile;
  double blur = 0.0;
  double noise = 0.0;
  int jpegQuality = 0;
};

// The blank sheet through the scanner, upright.
sheetgen::GeneratedSheet BlankScan(const LayoutPages &pages, const ScanKind &kind) {
  sheetgen::Profile profile = *sheetgen::FindProfile(kind.profile);
  profile.blankSheet = 1.0;
  profile.halfTurn = 0.0;
  profile.quarterTurn = 0.0;
  profile.sensorGrain = 1.0;
  if (kind.blur > 0) {
    profile.blurMin = profile.blurMax = kind.blur;
    profile.noiseMin = profile.noiseMax = kind.noise;
    profile.jpegQualityMin = profile.jpegQualityMax = kind.jpegQuality;
    profile.otherDpi = 0.0;
  }
  return sheetgen::MakeSheet(pages.sheet, pages.bgr, profile, 7, 0);
}

// A template rect as it lies on the scan: the bounds of its corners carried by the matrix.
PageRect OnScan(const sheetgen::TemplateRect &r, const cv::Matx33d &matrix) {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  for (const auto &[x, y] : {std::pair{r.left, r.top}, std::pair{r.right, r.top},
                             std::pair{r.left, r.bottom}, std::pair{r.right, r.bottom}}) {
    const cv::Vec3d p = matrix * cv::Vec3d(x, y, 1.0);
    left = std::min(left, p[0] / p[2]);
    right = std::max(right, p[0] / p[2]);
    top = std::min(top, p[1] / p[2]);
    bottom = std::max(bottom, p[1] / p[2]);
  }
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right + 1),
          static_cast<int>(bottom + 1)};
}

// Ovals, circles and boxes of one line's width: a typical scan blurred as much as the optics of
// a worn scanner (the outlines then break where the grain lightens them) and a hard one.
TEST(ScannedBlankTest, EveryChoiceBlockOfAScannedBlankPageGivesItsQuestions) {
  const ScanKind worn{"typical", 0.9, 2.3, 85};
  const ScanKind hard{"hard"};
  const std::vector<std::pair<std::string, ScanKind>> cases = {
      {"a3-wide+oval", worn}, {"a3-wide+oval", hard}, {"a4-200+round", worn},
      {"a4-200", worn},       {"a4-300", hard},       {"letter-80-digital@200+box", worn}};
  for (const auto &[layout, kind] : cases) {
    const LayoutPages &pages = PagesOf(layout);
    const auto made = BlankScan(pages, kind);
    for (std::size_t k = 0; k < made.scans.size(); ++k) {
      const sheetgen::ScanTruth &scan = made.truth.scans[k];
      const sheetgen::PageGeometry &page = pages.sheet.pages[scan.page];
      std::map<std::pair<int, int>, std::vector<const sheetgen::ChoiceQuestion *>> blocks;
      for (const auto &question : page.questions)
        blocks[{question.area.top, question.area.left}].push_back(&question);
      interfaceP fennix;
      cv::Mat kept;
      ASSERT_EQ(fennix::SetUpAsEditor(fennix, made.scans[k], kept), 0);
      for (const auto &[place, printed] : blocks) {
        const auto found = fennix::LaidOutQuestions(
            fennix, OnScan(printed.front()->area, scan.matrix),
            printed.front()->direction == sheetgen::Direction::Row ? 0 : 1);
        EXPECT_EQ(found.size(), printed.size())
            << layout << " " << kind.profile << " page " << scan.page << ": block of question "
            << printed.front()->index;
      }
    }
  }
}

// A question of five thin outlines, each with its letter and broken once where the scan
// lightened it: one piece each, whose edge runs in through the break and round the letter.
TEST(ScannedBlankTest, OutlinesBrokenOnceAreBubbles) {
  for (const bool oval : {true, false}) {
    cv::Mat page(120, 320, CV_8UC1, cv::Scalar(245));
    for (int i = 0; i < 5; ++i) {
      const cv::Rect box(40 + 50 * i, 50, 31, 20);
      if (oval)
        cv::ellipse(page, (box.tl() + box.br()) / 2, box.size() / 2, 0, 0, 360, cv::Scalar(60));
      else
        cv::rectangle(page, box, cv::Scalar(60));
      cv::putText(page, std::string(1, static_cast<char>('A' + i)), box.tl() + cv::Point(10, 17),
                  cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(60));
      page(cv::Rect(box.x + 4 + 5 * i, box.y, 2, 2)).setTo(cv::Scalar(245)); // the break
    }
    interfaceP fennix;
    cv::Mat kept;
    ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
    const auto found = fennix::LaidOutQuestions(fennix, {20, 30, 300, 90}, 0);
    ASSERT_EQ(found.size(), 1u) << (oval ? "ovals" : "boxes");
    EXPECT_EQ(found[0]["options"].size(), 5u) << (oval ? "ovals" : "boxes");
  }
}

} // namespace
