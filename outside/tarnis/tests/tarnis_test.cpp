#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sheetgen/profile.h"
#include "sheetgen/sheet.h"
#include "tarnis.h"
#include "tarnis_text.h"

namespace {

class ScriptedReader : public tarnis::TextReader {
public:
  int Recognize(const cv::Mat &region, int mode, std::wstring &text) override {
    text = L"标题" + std::to_wstring(region.cols) + L"/" + std::to_wstring(mode);
    return 0;
  }
};

// Printed Latin titles of one and of two lines (single lines are read without the layout
// search, which would take a second line for noise).
TEST(TarnisTest, TesseractReadsPrintedLatinTitles) {
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0) << "Tesseract with chi_sim and eng data must be installed";
  const struct {
    std::vector<std::string> lines;
    std::wstring expected;
  } cases[] = {{{"MATH EXAM 2026"}, L"MATHEXAM2026"},
               {{"MATH EXAM 2026", "FINAL PAPER"}, L"MATHEXAM2026FINALPAPER"}};
  for (const auto &c : cases) {
    cv::Mat title(30 + 60 * static_cast<int>(c.lines.size()), 520, CV_8UC1, cv::Scalar(255));
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      cv::putText(title, c.lines[i], {12, 56 + 60 * static_cast<int>(i)}, cv::FONT_HERSHEY_SIMPLEX,
                  1.5, cv::Scalar(0), 3);
    std::wstring text;
    EXPECT_EQ(tarnis::Recognize(title, 0, text), 0);
    std::wstring compact;
    for (wchar_t ch : text)
      if (ch != L' ' && ch != L'\n')
        compact.push_back(ch);
    EXPECT_EQ(compact, c.expected);
  }
}

// Titles read on several threads at once read as on one thread, also with more threads than
// readers (some reads wait for a reader to come back).
TEST(TarnisTest, ReadsOnSeveralThreadsAtOnceAsOnOne) {
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0);
  std::vector<cv::Mat> titles;
  for (const char *line : {"MATH EXAM 2026", "FINAL PAPER", "PHYSICS B", "CHEMISTRY 11"}) {
    cv::Mat title(90, 520, CV_8UC1, cv::Scalar(255));
    cv::putText(title, line, {12, 56}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0), 3);
    titles.push_back(title);
  }
  std::vector<std::wstring> alone(titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i)
    ASSERT_EQ(tarnis::Recognize(titles[i], 0, alone[i]), 0);
  const std::size_t threadCount = std::max(4U, std::thread::hardware_concurrency() + 2);
  std::vector<std::vector<std::wstring>> together(threadCount,
                                                  std::vector<std::wstring>(titles.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < together.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < titles.size(); ++i)
          tarnis::Recognize(titles[(i + t) % titles.size()], 0,
                            together[t][(i + t) % titles.size()]);
    });
  for (std::thread &thread : threads)
    thread.join();
  for (const auto &texts : together)
    EXPECT_EQ(texts, alone);
}

TEST(TarnisTest, AnInstalledReaderIsUsedAndEmptyRegionsAreRefused) {
  tarnis::SetTextReader(std::make_unique<ScriptedReader>());
  ASSERT_EQ(tarnis::GetLibocr(), 0);
  std::wstring text = L"stale";
  EXPECT_EQ(tarnis::Recognize(cv::Mat(10, 33, CV_8UC1, cv::Scalar(0)), 0, text), 0);
  EXPECT_EQ(text, L"标题33/0");
  EXPECT_LT(tarnis::Recognize(cv::Mat(), 0, text), 0);
  EXPECT_TRUE(text.empty());
  tarnis::SetTextReader(nullptr);
}

} // namespace

namespace {

std::wstring WithoutBlanks(const std::wstring &text) {
  std::wstring compact;
  for (wchar_t c : text)
    if (c != L' ' && c != L'\n')
      compact.push_back(c);
  return compact;
}

// Titles of JPEG scans with noise (look-alike glyphs such as 末 and 未 flip on them), cut as
// the attach cuts them: from the scan scaled to the template's size, still askew.
TEST(TarnisTest, ReadsTitlesOfNoisyAskewJpegScans) {
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0);
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  const auto blank = sheetgen::RenderTemplatePages(sheet);
  const sheetgen::PageGeometry &front = sheet.pages[0];
  const std::wstring expected = WithoutBlanks(tarnis::WideFromUtf8(front.title.text));
  const sheetgen::TemplateRect &r = front.titleRect;
  const cv::Size size(front.width, front.height);
  constexpr int sheets = 8;
  int tried = 0;
  int read = 0;
  for (int i = 0; tried < sheets && i < 4 * sheets; ++i) {
    const auto scanned = sheetgen::MakeSheet(sheet, blank, *sheetgen::FindProfile("typical"), 7, i);
    const sheetgen::ScanTruth &scan = scanned.truth.scans[scanned.truth.frontScan];
    if (scan.turn != 0)
      continue; // upright scans only: the quarter turns are the attach's business
    ++tried;
    cv::Mat grey;
    cv::cvtColor(scanned.scans[scanned.truth.frontScan], grey, cv::COLOR_BGR2GRAY);
    cv::Mat scaled;
    cv::resize(grey, scaled, size, 0, 0, cv::INTER_LINEAR);
    // Where the title's centre lies on the scaled scan.
    const cv::Vec3d centre =
        scan.matrix * cv::Vec3d((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0, 1.0);
    const cv::Point at(cvRound(centre[0] / centre[2] * size.width / grey.cols - r.Width() / 2.0),
                       cvRound(centre[1] / centre[2] * size.height / grey.rows - r.Height() / 2.0));
    const cv::Rect title = cv::Rect(at, cv::Size(r.Width(), r.Height())) & cv::Rect({}, size);
    std::wstring text;
    tarnis::Recognize(scaled(title), 0, text);
    read += WithoutBlanks(text) == expected ? 1 : 0;
  }
  ASSERT_EQ(tried, sheets);
  EXPECT_GE(read, sheets - 1) << read << " of " << sheets << " titles read exactly";
}

// The front title cut from an upright scan scaled to the template's size.
cv::Mat ScannedTitle(const sheetgen::SheetTemplate &sheet,
                     const sheetgen::GeneratedSheet &scanned) {
  const sheetgen::PageGeometry &front = sheet.pages[0];
  const sheetgen::ScanTruth &scan = scanned.truth.scans[scanned.truth.frontScan];
  const sheetgen::TemplateRect &r = front.titleRect;
  const cv::Size size(front.width, front.height);
  cv::Mat grey;
  cv::cvtColor(scanned.scans[scanned.truth.frontScan], grey, cv::COLOR_BGR2GRAY);
  cv::Mat scaled;
  cv::resize(grey, scaled, size, 0, 0, cv::INTER_LINEAR);
  const cv::Vec3d centre =
      scan.matrix * cv::Vec3d((r.left + r.right) / 2.0, (r.top + r.bottom) / 2.0, 1.0);
  const cv::Point at(cvRound(centre[0] / centre[2] * size.width / grey.cols - r.Width() / 2.0),
                     cvRound(centre[1] / centre[2] * size.height / grey.rows - r.Height() / 2.0));
  return scaled(cv::Rect(at, cv::Size(r.Width(), r.Height())) & cv::Rect({}, size)).clone();
}

// Hard scans (JPEG 35-70, strong noise) flip look-alike glyphs (期末 reads 期未); choosing only
// among the title's own characters reads them, and a title of another exam still reads as
// something else.
TEST(TarnisTest, ReadingAmongTheTitlesCharactersKeepsLookAlikesApart) {
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0);
  sheetgen::LayoutSpec layout = *sheetgen::BuiltinLayout("a4-200");
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(layout);
  const auto blank = sheetgen::RenderTemplatePages(sheet);
  const std::wstring expected = WithoutBlanks(tarnis::WideFromUtf8(sheet.pages[0].title.text));
  sheetgen::Profile hard = *sheetgen::FindProfile("hard");
  hard.quarterTurn = hard.halfTurn = 0.0; // upright scans only
  constexpr int sheets = 12;
  int freely = 0;
  int among = 0;
  for (int i = 0; i < sheets; ++i) {
    const cv::Mat title = ScannedTitle(sheet, sheetgen::MakeSheet(sheet, blank, hard, 5, i));
    std::wstring text;
    tarnis::Recognize(title, 0, text);
    freely += WithoutBlanks(text) == expected ? 1 : 0;
    tarnis::Recognize(title, 0, expected, text);
    among += WithoutBlanks(text) == expected ? 1 : 0;
  }
  EXPECT_GE(among, sheets - 1) << among << " of " << sheets << " (freely " << freely << ")";
  EXPECT_GE(among, freely);

  // Another subject's sheet of the same series: two characters differ.
  layout.frontTitle = "2024学年第一学期期末检测 语文答题卡 Chinese";
  const sheetgen::SheetTemplate other = sheetgen::PlaceLayout(layout);
  const auto otherBlank = sheetgen::RenderTemplatePages(other);
  for (int i = 0; i < 4; ++i) {
    const cv::Mat title = ScannedTitle(other, sheetgen::MakeSheet(other, otherBlank, hard, 5, i));
    std::wstring text;
    tarnis::Recognize(title, 0, expected, text);
    EXPECT_NE(WithoutBlanks(text), expected) << "sheet " << i;
  }
}

// The levelling measure as first written: every ink pixel turned and rounded on its own.
double ReferenceLevellingAngle(const cv::Mat &grey) {
  cv::Mat ink;
  cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  std::vector<cv::Point> points;
  cv::findNonZero(ink, points);
  if (points.empty())
    return 0.0;
  std::vector<int> profile(ink.rows + ink.cols + 2);
  const int offset = ink.cols / 2 + 1;
  double bestSharpness = -1.0;
  double bestAngle = 0.0;
  for (int step = 0; step <= 60; ++step) {
    const int tenths = (step % 2 == 0 ? 1 : -1) * ((step + 1) / 2);
    const double radians = tenths * 0.1 * CV_PI / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    std::fill(profile.begin(), profile.end(), 0);
    for (const cv::Point &p : points)
      ++profile[static_cast<int>(std::lround(p.y * c - p.x * s)) + offset];
    double sharpness = 0.0;
    for (const int count : profile)
      sharpness += static_cast<double>(count) * count;
    if (sharpness > bestSharpness) {
      bestSharpness = sharpness;
      bestAngle = tenths * 0.1;
    }
  }
  return bestAngle;
}

// The levelling angle counts each row's ink in runs of one profile bin: it gives the angle of
// turning and rounding every pixel alone, on scanned titles of several layouts turned further
// by up to four degrees both ways, and on masks of scattered, single and lined ink.
TEST(TarnisTest, LevellingAngleIsThatOfEveryPixelTurnedAlone) {
  std::vector<cv::Mat> regions;
  for (const char *name : {"a4-150", "a4-200", "a3-wide"}) {
    const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout(name));
    const auto blank = sheetgen::RenderTemplatePages(sheet);
    for (const char *profileName : {"clean", "hard"}) {
      sheetgen::Profile profile = *sheetgen::FindProfile(profileName);
      profile.quarterTurn = profile.halfTurn = 0.0;
      for (int i = 0; i < 2; ++i) {
        const cv::Mat title = ScannedTitle(sheet, sheetgen::MakeSheet(sheet, blank, profile, 3, i));
        for (double degrees : {0.0, 0.05, -0.35, 1.25, -2.0, 2.95, -4.0}) {
          const cv::Point2f centre((title.cols - 1) / 2.0F, (title.rows - 1) / 2.0F);
          cv::Mat turned;
          cv::warpAffine(title, turned, cv::getRotationMatrix2D(centre, degrees, 1.0), title.size(),
                         cv::INTER_LINEAR, cv::BORDER_REPLICATE);
          regions.push_back(turned);
        }
      }
    }
  }
  cv::RNG rng(17);
  for (const cv::Size size :
       {cv::Size(1, 1), cv::Size(7, 1), cv::Size(1, 9), cv::Size(300, 40), cv::Size(900, 120)}) {
    for (const double share : {0.002, 0.3, 0.95}) {
      cv::Mat scattered(size, CV_8UC1);
      for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
          scattered.at<uchar>(y, x) = rng.uniform(0.0, 1.0) < share ? 0 : 255;
      regions.push_back(scattered);
    }
  }
  cv::Mat lines(80, 640, CV_8UC1, cv::Scalar(255));
  cv::line(lines, {0, 20}, {639, 43}, cv::Scalar(0), 2);
  cv::line(lines, {5, 70}, {600, 49}, cv::Scalar(0), 1);
  regions.push_back(lines);
  cv::Mat dot(50, 50, CV_8UC1, cv::Scalar(255));
  dot.at<uchar>(49, 49) = 0;
  regions.push_back(dot);
  regions.push_back(cv::Mat(30, 30, CV_8UC1, cv::Scalar(0)));
  regions.push_back(cv::Mat(30, 30, CV_8UC1, cv::Scalar(255)));

  int turned = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const double expected = ReferenceLevellingAngle(regions[i]);
    turned += expected != 0.0 ? 1 : 0;
    EXPECT_EQ(tarnis::LevellingAngle(regions[i]), expected) << "region " << i;
  }
  EXPECT_GT(turned, static_cast<int>(regions.size()) / 2);
  cv::Mat colour;
  cv::cvtColor(regions[5], colour, cv::COLOR_GRAY2BGRA);
  EXPECT_EQ(tarnis::LevellingAngle(colour), ReferenceLevellingAngle(regions[5]));
  EXPECT_EQ(tarnis::LevellingAngle(cv::Mat()), 0.0);
}

} // namespace
