// What the parameters do to the area calls, the special layout, pages without anchors, the
// editor's regrouping and one object called from two threads.
#include <array>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editor_calls.h"
#include "editor_fixture.h"
#include "fennix/ink_components.h"
#include "tarnis.h"

namespace {

using fennix::PageRect;

// A grey page with one outlined box whose top and bottom lines are broken in the middle by a
// gap of gap pixels, as a faint scan breaks them.
cv::Mat BrokenBox(int gap) {
  cv::Mat page(200, 200, CV_8UC1, cv::Scalar(250));
  cv::rectangle(page, cv::Rect(60, 80, 60, 26), cv::Scalar(20), 2);
  page(cv::Rect(90 - gap / 2, 78, gap, 32)).setTo(cv::Scalar(250));
  return page;
}

int RecBlack(interfaceP &fennix, const PageRect &r) {
  std::string reply;
  return fennix.InterfaceRecBlack(r.left, r.top, r.right, r.bottom, reply);
}

TEST(AreaCallsTest, BrokenOutlinesJoinWithinTheClusterGaps) {
  interfaceP fennix;
  cv::Mat kept;
  ASSERT_EQ(fennix::SetUpAsEditor(fennix, BrokenBox(6), kept), 0);
  const PageRect around{40, 60, 140, 125};
  EXPECT_EQ(RecBlack(fennix, around), 1) << "gaps of 8 across join a 6-pixel break";
  ASSERT_EQ(fennix.InterfaceFirstClusterPara(4, 1), 0);
  EXPECT_EQ(RecBlack(fennix, around), FENNIX_NOT_FOUND) << "gaps of 4 do not";
}

TEST(AreaCallsTest, TheBlockSizeFilterChoosesTheBubbles) {
  const LayoutPages &pages = PagesOf("a4-150");
  EditorPages &editor = EditorPagesOf("a4-150");
  const auto &question = pages.sheet.pages[0].questions.front();
  const PageRect area = AsPageRect(question.area);
  const int width = question.options.front().Width();
  interfaceP fennix;
  cv::Mat kept;
  ASSERT_EQ(fennix::SetUpAsEditor(fennix, editor.kept[0], kept), 0);
  std::string reply;
  EXPECT_GT(fennix.InterfaceRecRow(area.left, area.top, area.right, area.bottom, reply), 0);
  ASSERT_EQ(fennix.InterfaceRectangleLength(width - 3, 5, 100, 5), 0);
  EXPECT_EQ(fennix.InterfaceRecRow(area.left, area.top, area.right, area.bottom, reply),
            FENNIX_NOT_FOUND)
      << "bubbles wider than the largest width are no bubbles";
}

// The special layout groups the bubbles of a side-by-side block question by question too.
TEST(AreaCallsTest, TheSpecialLayoutGroupsBubblesByProximity) {
  const LayoutPages &pages = PagesOf("a4-200");
  EditorPages &editor = EditorPagesOf("a4-200");
  const auto &first = pages.sheet.pages[0].questions.front();
  const PageRect area = AsPageRect(first.area);
  std::string reply;
  ASSERT_EQ(
      editor.fennix[0]->InterfaceRecRow2(area.left, area.top, area.right, area.bottom, 1, reply),
      5);
  const auto questions = fennix::ParseReply(reply)["choice"];
  for (std::size_t q = 0; q < questions.size(); ++q) {
    const auto &printed = pages.sheet.pages[0].questions[q];
    EXPECT_EQ(questions[q]["direction"], 2);
    EXPECT_FALSE(questions[q].contains("group"));
    ASSERT_EQ(questions[q]["options"].size(), printed.options.size());
    EXPECT_LE(fennix::EdgeDistance(fennix::RectOf(questions[q]["options"][0]),
                                   AsPageRect(printed.options[0])),
              2);
  }
}

// Anchors painted out: structures near at least three different corners serve instead.
TEST(AreaCallsTest, APageWithoutAnchorsGivesStructuresNearThreeCorners) {
  for (const std::string &layout : {std::string("a4-200"), std::string("a3-wide")}) {
    const LayoutPages &pages = PagesOf(layout);
    cv::Mat page = pages.grey[0].clone();
    for (const auto &anchor : pages.sheet.pages[0].anchors)
      cv::rectangle(page, cv::Point(anchor.left, anchor.top),
                    cv::Point(anchor.right, anchor.bottom), cv::Scalar(255), cv::FILLED);
    interfaceP fennix;
    cv::Mat kept;
    ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
    std::string reply;
    const int count = fennix.InterfaceGetAllAnchors(reply);
    EXPECT_GE(count, 3) << layout;
    std::set<int> quarters;
    for (const PageRect &r : fennix::PointsOf(fennix::ParseReply(reply))) {
      const bool right = (r.left + r.right) / 2 >= page.cols / 2;
      const bool bottom = (r.top + r.bottom) / 2 >= page.rows / 2;
      quarters.insert(right + 2 * bottom);
      double darkest = 255;
      cv::minMaxLoc(page(fennix::ToCvRect(r)), &darkest);
      EXPECT_LT(darkest, 100) << layout << ": a rect without print";
    }
    EXPECT_GE(quarters.size(), 3u) << layout;
  }
}

TEST(AreaCallsTest, RegroupingTakesGroupOneFirstAndRefusesAGap) {
  const auto reply = nlohmann::json::parse(
      R"({"choice": [{"group": 2, "q": "a"}, {"group": 1, "q": "b"}, {"q": "c"},
                     {"group": 2, "q": "d"}]})");
  nlohmann::json questions;
  ASSERT_TRUE(fennix::RegroupChoice(reply, questions));
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0]["q"], "b");
  EXPECT_EQ(questions[1]["q"], "a");
  EXPECT_EQ(questions[2]["q"], "d");
  EXPECT_FALSE(fennix::RegroupChoice(
      nlohmann::json::parse(R"({"choice": [{"group": 1}, {"group": 3}]})"), questions));
  EXPECT_FALSE(fennix::RegroupChoice(nlohmann::json::parse(R"({"choice": 5})"), questions));
}

// The page's background work (computed anchors) and a box drawn on the UI thread call one
// object at once; each call sees a whole analysis image (run under the thread sanitizer too).
TEST(AreaCallsTest, TwoThreadsOnOneObjectGetWholeAnswers) {
  const LayoutPages &pages = PagesOf("a4-150");
  cv::Mat page = pages.bgra[0].clone();
  interfaceP fennix;
  cv::Mat kept;
  ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
  const PageRect anchor = AsPageRect(pages.sheet.pages[0].anchors[0]);
  const PageRect drawn = fennix::Grow(anchor, 16);
  std::string expectedAnchors;
  ASSERT_EQ(fennix.InterfaceGetAllAnchors(expectedAnchors), 4);
  std::atomic<bool> done = false;
  std::thread background([&] {
    for (int i = 0; i < 6; ++i) {
      std::string reply;
      EXPECT_EQ(fennix.InterfaceGetAllAnchors(reply), 4);
      EXPECT_EQ(reply, expectedAnchors);
      EXPECT_EQ(fennix.InterfaceInitiate(kept.data, static_cast<int>(kept.step * kept.rows), 4,
                                         kept.cols, kept.rows, static_cast<int>(kept.step)),
                0);
    }
    done = true;
  });
  // Boxes are drawn for as long as the background works.
  for (int i = 0; i < 30 || !done; ++i) {
    std::string reply;
    EXPECT_EQ(fennix.InterfaceRecBlack(drawn.left, drawn.top, drawn.right, drawn.bottom, reply), 1);
    EXPECT_EQ(fennix::PointsOf(fennix::ParseReply(reply)).front(), anchor);
    EXPECT_EQ(fennix.InterfaceFirstClusterPara(8, 1), 0);
  }
  background.join();
}

// Title rects whose ink no line of text can fill (a 5000 x 1 strip of noise kept the reader
// busy for minutes) are refused before they are read; a title line is still read.
TEST(AreaCallsTest, ATitleRectNoTextCanFillIsRefusedBeforeReading) {
  cv::Mat page(2400, 5200, CV_8UC1, cv::Scalar(250));
  std::mt19937 noise(7);
  for (int x = 100; x < 5100; ++x)
    if (noise() % 2)
      page.at<uchar>(40, x) = 20;
  for (int y = 200; y < 2300; ++y)
    if (noise() % 2)
      page.at<uchar>(y, 60) = 20;
  for (int x = 100; x < 3100; x += 2)
    page(cv::Rect(x, 120, 1, 12)).setTo(cv::Scalar(20));
  cv::putText(page, "Final Examination", {300, 400}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(20),
              4);
  interfaceP fennix;
  cv::Mat kept;
  ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
  tarnis::SetTextReader(nullptr);
  const struct {
    const char *what;
    PageRect rect;
  } refused[] = {
      {"a 5000 x 1 strip", {100, 40, 5099, 40}},
      {"the strip with paper around it", {90, 30, 5110, 50}},
      {"a 1 x 2100 column", {60, 200, 60, 2299}},
      {"a 3000 x 12 row of strokes", {100, 120, 3099, 131}},
  };
  for (const auto &c : refused) {
    std::wstring text = L"kept";
    EXPECT_EQ(fennix.InterfaceOCR(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, text),
              FENNIX_NOT_A_TITLE)
        << c.what;
    EXPECT_EQ(text, L"kept") << c.what;
  }
  std::wstring text;
  EXPECT_EQ(fennix.InterfaceOCR(280, 330, 1000, 420, text), 0) << "a title line is read";
  EXPECT_FALSE(text.empty());
}

// A page of printed lines is no title: refused before the reader is handed it (reading it took
// minutes), while a title of two lines is read.
TEST(AreaCallsTest, ATitleRectFullOfLinesOfTextIsRefusedBeforeReading) {
  cv::Mat page(1730, 1730, CV_8UC1, cv::Scalar(250));
  for (int y = 14; y < page.rows - 4; y += 14)
    cv::putText(page, "The quick brown fox jumps over the lazy dog 0123456789 again and again and",
                {4, y}, cv::FONT_HERSHEY_SIMPLEX, 0.4, cv::Scalar(20), 1);
  interfaceP fennix;
  cv::Mat kept;
  ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
  tarnis::SetTextReader(nullptr);
  std::wstring text = L"kept";
  EXPECT_EQ(fennix.InterfaceOCR(0, 0, 1729, 1729, text), FENNIX_NOT_A_TITLE);
  EXPECT_EQ(text, L"kept");
  EXPECT_EQ(fennix.InterfaceOCR(0, 0, 1729, 14 * 5 + 3, text), FENNIX_NOT_A_TITLE) << "5 lines";
  EXPECT_EQ(fennix.InterfaceOCR(0, 0, 1729, 14 * 2 + 3, text), 0) << "2 lines";
}

// Lines of varied words filling textWidth pixels, pitch pixels apart, in the Hershey font at
// the scale (a word list walked by a fixed sequence, so no two lines line up their spaces).
cv::Mat TextPage(cv::Size page, int textWidth, int pitch, double scale, int lines = 1000) {
  static const char *const kWords[] = {"the",  "quick",  "brown", "fox",    "jumps",  "over",
                                       "lazy", "dog",    "sheet", "answer", "number", "2025",
                                       "exam", "choose", "one",   "of",     "four",   "options"};
  cv::Mat text(page, CV_8UC1, cv::Scalar(250));
  std::mt19937 pick(11);
  for (int y = pitch; y < page.height - pitch / 4 && lines-- > 0; y += pitch) {
    std::string line;
    for (;;) {
      const std::string longer = line + (line.empty() ? "" : " ") + kWords[pick() % 18];
      int baseline = 0;
      if (cv::getTextSize(longer, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline).width > textWidth)
        break;
      line = longer;
    }
    cv::putText(text, line, {6, y}, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(20), 1,
                cv::LINE_AA);
  }
  return text;
}

cv::Mat Turned(const cv::Mat &page, double degrees) {
  cv::Mat turned;
  const cv::Point2f centre(page.cols / 2.0F, page.rows / 2.0F);
  cv::warpAffine(page, turned, cv::getRotationMatrix2D(centre, degrees, 1.0), page.size(),
                 cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(250));
  return turned;
}

// The title bound holds however the text is laid out: a page of text whose ink is as tall as it
// is wide, the same page turned 3 degrees, and a few lines too long for a title (each was read in
// full for seconds to minutes) are refused before reading; titles across, top to bottom and of
// three short lines are read.
TEST(AreaCallsTest, TheTitleBoundCountsGlyphsAndLinesWhicheverWayTheyRun) {
  tarnis::SetTextReader(nullptr);
  const cv::Mat page = TextPage({1730, 1730}, 1680, 26, 0.72);
  cv::Mat upright(300, 700, CV_8UC1, cv::Scalar(250));
  cv::putText(upright, "Final Exam", {40, 120}, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(20), 4);
  cv::Mat downward;
  cv::rotate(upright, downward, cv::ROTATE_90_CLOCKWISE);
  cv::Mat threeLines(400, 400, CV_8UC1, cv::Scalar(250));
  for (int i = 0; i < 3; ++i)
    cv::putText(threeLines, std::array{"Grade 9", "Maths", "Paper 2"}[i], {30, 90 + 100 * i},
                cv::FONT_HERSHEY_SIMPLEX, 1.6, cv::Scalar(20), 3);
  const struct {
    const char *what;
    cv::Mat page;
    int result;
  } cases[] = {
      {"a page of text as tall as wide", page, FENNIX_NOT_A_TITLE},
      {"the page turned 3 degrees", Turned(page, 3), FENNIX_NOT_A_TITLE},
      {"four lines 3000 px wide", TextPage({3200, 200}, 3000, 30, 0.45, 4), FENNIX_NOT_A_TITLE},
      {"a title across", upright, 0},
      {"a title top to bottom", downward, 0},
      {"a title of three short lines", threeLines, 0},
  };
  for (const auto &c : cases) {
    interfaceP fennix;
    cv::Mat kept;
    ASSERT_EQ(fennix::SetUpAsEditor(fennix, c.page, kept), 0) << c.what;
    std::wstring text = L"kept";
    EXPECT_EQ(fennix.InterfaceOCR(0, 0, c.page.cols - 1, c.page.rows - 1, text), c.result)
        << c.what;
    if (c.result == 0) {
      EXPECT_NE(text, L"kept") << c.what;
    }
  }
}

// The pieces of ink are counted a band of rows at a time: pieces that meet only in a later band
// (a U, a comb, a ring) are one piece, pieces beside each other in one band are several.
TEST(AreaCallsTest, PiecesOfInkAreCountedAcrossBands) {
  cv::Mat mask = cv::Mat::zeros(200, 300, CV_8UC1);
  cv::rectangle(mask, cv::Rect(10, 10, 40, 150), cv::Scalar(255), 1); // a ring over five bands
  for (int x = 60; x < 120; x += 4)
    mask(cv::Rect(x, 5, 1, 120)).setTo(255); // a comb joined at its foot
  mask(cv::Rect(60, 124, 57, 2)).setTo(255);
  cv::line(mask, {130, 31}, {160, 33}, cv::Scalar(255)); // diagonal across a band's edge
  for (int y = 0; y < 200; y += 3)
    for (int x = 200; x < 300; x += 3)
      mask.at<uchar>(y, x) = 255; // 67 x 34 dots
  const std::size_t pieces = 3 + 67 * 34;
  EXPECT_TRUE(fennix::MorePiecesThan(mask, pieces - 1));
  EXPECT_FALSE(fennix::MorePiecesThan(mask, pieces));
  EXPECT_FALSE(fennix::MorePiecesThan(cv::Mat::zeros(10, 10, CV_8UC1), 0));
}

// The five area calls on a rect, by name.
int AreaCall(interfaceP &fennix, const std::string &call, const PageRect &r) {
  std::string reply;
  return fennix::AreaCall(fennix, call, r, reply);
}

const char *const kAreaCalls[] = {"black", "row", "col", "special", "grid"};

// A 2000 x 2000 window of one-pixel dots holds more print than an area call looks at: each call
// refuses it at once rather than comparing a million dots with each other; sparser dots are
// looked at and are no boxes. (Their times are in fennix_bench's BM_FennixDenseWindow.)
TEST(AreaCallsTest, AWindowOfDotsIsRefusedWhenItHoldsTooMuchPrint) {
  for (const int pitch : {2, 8}) {
    cv::Mat page(2100, 2100, CV_8UC1, cv::Scalar(250));
    for (int y = 50; y < 2050; y += pitch)
      for (int x = 50; x < 2050; x += pitch)
        page.at<uchar>(y, x) = 20;
    interfaceP fennix;
    cv::Mat kept;
    ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
    for (const char *call : kAreaCalls)
      EXPECT_EQ(AreaCall(fennix, call, {50, 50, 2049, 2049}),
                pitch == 2 ? FENNIX_TOO_DENSE : FENNIX_NOT_FOUND)
          << call << " on dots " << pitch << " px apart";
  }
}

// 40,000 outlined boxes in a 2000 x 2000 grid: every call answers with the whole grid.
TEST(AreaCallsTest, AGridOfFortyThousandBoxesIsAnswered) {
  cv::Mat page(2100, 2100, CV_8UC1, cv::Scalar(250));
  for (int y = 50; y < 2050; y += 10)
    for (int x = 50; x < 2050; x += 10)
      cv::rectangle(page, cv::Rect(x, y, 8, 8), cv::Scalar(20), 1);
  interfaceP fennix;
  cv::Mat kept;
  ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
  const PageRect window{45, 45, 2054, 2054};
  EXPECT_EQ(AreaCall(fennix, "black", window), FENNIX_AMBIGUOUS);
  for (const char *call : {"row", "col", "special", "grid"})
    EXPECT_EQ(AreaCall(fennix, call, window), 200) << call;
  std::string reply;
  ASSERT_EQ(fennix.InterfaceRecRow(window.left, window.top, window.right, window.bottom, reply),
            200);
  const auto questions = fennix::ParseReply(reply)["choice"];
  EXPECT_EQ(questions[0]["options"].size(), 200u);
  EXPECT_EQ(fennix::RectOf(questions[199]["options"][199]), (PageRect{2040, 2040, 2047, 2047}));
}

} // namespace
