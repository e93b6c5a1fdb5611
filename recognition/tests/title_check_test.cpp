// The front's title read by Tesseract on generated scans: a sheet of the template passes the title
// check however it was scanned (hard scans, a shadow, the back showing through, a line through the
// title, dashes and lines to fill in in the title), a sheet of another subject does not.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "generated_template.h"
#include "page_buffer.h"
#include "sheetgen/sheet.h"
#include "tarnis.h"
#include <quillon/title_region.h>
#include <quillon/title_text.h>

namespace {

// The scan as the scanner delivered it: JPEG at the quality the generator chose.
cv::Mat AsDelivered(const cv::Mat &scan, int quality) {
  if (quality <= 0)
    return scan;
  std::vector<uchar> bytes;
  cv::imencode(".jpg", scan, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

struct TitleCase {
  const char *name;
  const char *layout;
  std::vector<int> sheets; // indexes of hard sheets (seed 7) whose titles used to be misread
  const char *sheetTitle = nullptr; // the sheets' own front title, when not the template's
  const char *profile = "hard";
  std::vector<std::pair<const char *, double>> settings = {}; // values changed in the profile
  unsigned seed = 7;
  const char *title = nullptr; // the template's front title, when not the layout's
};

void PrintTo(const TitleCase &c, std::ostream *out) { *out << c.name; }

class TitleCheckTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleCheckTest, OnlySheetsOfTheTemplatePass) {
  const TitleCase &c = GetParam();
  sheetgen::LayoutSpec layout = *sheetgen::BuiltinLayout(c.layout);
  if (c.title)
    layout.frontTitle = c.title;
  const GeneratedTemplate generated(layout);
  if (c.sheetTitle)
    layout.frontTitle = c.sheetTitle;
  const GeneratedTemplate scanned(layout);
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0) << "Tesseract with chi_sim and eng data must be installed";
  PageBuffer front(generated.blank[0]);
  PageBuffer back(generated.blank[1]);
  const IMAGE_INFO images[2] = {front.info, back.info};
  TZQuillon q;
  ASSERT_EQ(q.config_setup(generated.json, 2, images), 0);
  sheetgen::Profile profile = *sheetgen::FindProfile(c.profile);
  for (const auto &[name, value] : c.settings)
    sheetgen::SetProfileValue(profile, name, value);
  for (const int index : c.sheets) {
    const auto sheet = sheetgen::MakeSheet(scanned.sheet, scanned.blank, profile, c.seed, index);
    SCOPED_TRACE("sheet " + sheet.truth.id);
    ASSERT_EQ(sheet.truth.attach, 0);
    PageBuffer a(AsDelivered(sheet.scans[0], sheet.truth.scans[0].jpegQuality));
    PageBuffer b(AsDelivered(sheet.scans[1], sheet.truth.scans[1].jpegQuality));
    const IMAGE_INFO scans[2] = {a.info, b.info};
    EXPECT_EQ(q.recog_attach(2, scans, -1, -1, -1, -1),
              c.sheetTitle ? RECOG_ERR_TITLE_MISMATCH : 0);
    q.recog_detach();
  }
}

INSTANTIATE_TEST_SUITE_P(
    HardScans, TitleCheckTest,
    testing::Values(
        // Titles askew by about two degrees at 150 dpi: a straight cut loses glyph tops (学 read
        // as nothing, 2024学 as 224末).
        TitleCase{"AskewAt150Dpi", "a4-150", {15, 55, 70, 116, 145, 194}},
        // Red print scanned grey: faint, thin strokes (Mathematics read as Mathemiatics).
        TitleCase{"FaintRedPrint", "a4-200-red", {8, 13, 49, 58, 65, 119, 157}},
        // The back's header repeats words of the front title and, with the front askew, scored a
        // few thousandths higher, far from the title's place: the back was taken for the front.
        TitleCase{"BackHeaderLikeTheTitle", "a3-wide", {93, 182}},
        // Another subject's sheet of the same series: two characters and the last word differ.
        TitleCase{"AnotherSubjectsSheet",
                  "a4-200",
                  {0, 1, 2, 3, 4, 5},
                  "2024学年第一学期期末检测 语文答题卡 Chinese"},
        // The back's title showing through the front's, mirrored, at 6 to 15 % (Mathematics
        // read as Mathemiatics, 2024 as 024).
        TitleCase{"TheBackShowingThrough",
                  "a4-200",
                  {0, 22, 25, 31, 33},
                  nullptr,
                  "typical",
                  {{"showThrough", 1.0}},
                  1},
        // A shadow band over the title's start or end.
        TitleCase{"AShadowOverTheTitle",
                  "a4-200-red",
                  {3, 4, 7},
                  nullptr,
                  "typical",
                  {{"shadow", 1.0}},
                  1},
        // A 2-px line of grey 60 through the title's middle, past both ends (a ruler line, a
        // strike): read as 024...Mathemati or nothing. At 150 dpi and on a3-wide's small title it
        // runs along the bars of 一 and 答, which must stay (答 was lost: 数学题卡).
        TitleCase{"ALineThroughTheTitleAt150Dpi",
                  "a4-150",
                  {1, 5, 11},
                  nullptr,
                  "typical",
                  {{"titleLine", 1.0}}},
        TitleCase{
            "ALineThroughTheTitle", "a4-200", {0, 1, 2}, nullptr, "typical", {{"titleLine", 1.0}}},
        TitleCase{"ALineThroughASmallTitle",
                  "a3-wide",
                  {1, 2, 7, 10},
                  nullptr,
                  "typical",
                  {{"titleLine", 1.0}}},
        // Dashes and blanks to fill in are print of the title, not a line through it.
        TitleCase{"ATitleWithADash",
                  "a4-200",
                  {0, 1, 2},
                  nullptr,
                  "clean",
                  {},
                  7,
                  "2024学年第一学期——期末检测 数学答题卡 Mathematics"},
        TitleCase{"ATitleWithABlankToFillIn",
                  "a4-200",
                  {0, 1, 2},
                  nullptr,
                  "clean",
                  {},
                  7,
                  "2024学年第___学期期末检测 数学答题卡 Mathematics"},
        // The line is taken out, not the title check: another subject's title stays another's.
        TitleCase{"AnotherSubjectsSheetWithALineThroughItsTitle",
                  "a4-200",
                  {0, 1, 2},
                  "2024学年第一学期期末检测 语文答题卡 Chinese",
                  "typical",
                  {{"titleLine", 1.0}}}),
    [](const testing::TestParamInfo<TitleCase> &info) { return std::string(info.param.name); });

// A title askew on the page is cut level about the found region's centre, whole; a level one is
// cut as found.
TEST(LevelledTitleRegion, CutsAnAskewTitleLevel) {
  cv::Mat level(300, 600, CV_8UC1, cv::Scalar(235));
  const cv::Rect title(100, 120, 400, 50);
  for (int x = 110; x < 490; x += 22)
    cv::rectangle(level, cv::Rect(x, 132, 12, 26), cv::Scalar(30), cv::FILLED);
  EXPECT_EQ(cv::norm(quillon::LevelledTitleRegion(level, title), level(title), cv::NORM_INF), 0.0);

  const cv::Point2f centre(title.x + (title.width - 1) / 2.0F, title.y + (title.height - 1) / 2.0F);
  for (const double degrees : {2.0, -2.0}) {
    cv::Mat askew;
    cv::warpAffine(level, askew, cv::getRotationMatrix2D(centre, degrees, 1.0), level.size(),
                   cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const cv::Mat cut = quillon::LevelledTitleRegion(askew, title);
    ASSERT_EQ(cut.size(), title.size());
    cv::Mat difference;
    cv::absdiff(cut, level(title), difference);
    EXPECT_LT(cv::mean(difference)[0], 6.0) << degrees << " degrees";
    cv::absdiff(askew(title), level(title), difference);
    EXPECT_GT(cv::mean(difference)[0], 15.0) << "the straight cut at " << degrees << " degrees";
  }
}

// A line through a title (grey 60 times what lies beneath, as a pen's or a scanner's) leaves the
// title's print as it was: gone over paper; a stroke crossing it, a bar along it and a bar under
// it all stay.
TEST(TitlePrintOnly, TakesOutALineButNotTheStrokesItMeets) {
  cv::Mat title(60, 640, CV_8UC1, cv::Scalar(235));
  for (int x = 20; x < 600; x += 60)
    cv::rectangle(title, cv::Rect(x, 10, 5, 40), cv::Scalar(40), cv::FILLED); // crossing it
  cv::rectangle(title, cv::Rect(150, 26, 30, 3), cv::Scalar(40), cv::FILLED); // along, above
  cv::rectangle(title, cv::Rect(270, 29, 30, 3), cv::Scalar(40), cv::FILLED); // half under it
  cv::rectangle(title, cv::Rect(390, 29, 30, 2), cv::Scalar(40), cv::FILLED); // under it
  cv::Mat crossed = title.clone();
  cv::Mat line = crossed(cv::Rect(0, 29, crossed.cols, 2));
  line.convertTo(line, -1, 60.0 / 255.0);

  const cv::Mat print = quillon::TitlePrintOnly(title) < 128;
  const cv::Mat printCrossed = quillon::TitlePrintOnly(crossed) < 128;
  cv::Mat differs;
  cv::bitwise_xor(print, printCrossed, differs);
  EXPECT_EQ(cv::countNonZero(differs), 0);
  // The strokes and both bars on the line's rows are print.
  EXPECT_EQ(cv::countNonZero(print.row(30)), 10 * 5 + 30 + 30);
}

} // namespace

// A dash prints like 一 and a line to fill in holds no text: either may be read as the other, or
// not at all, and the title is still the template's; a character that differs still differs.
TEST(SameTitleText, LookAlikeDashesAndLinesToFillInAreOne) {
  struct Case {
    const char *read;
    const char *expected;
    bool same;
  };
  const Case cases[] = {
      {"2024学年第一学期一一期末检测", "2024学年第一学期——期末检测", true},
      {"2024学年第一学期—期末检测", "2024学年第一学期——期末检测", true},
      {"2024学年第学期期末检测", "2024学年第___学期期末检测", true},
      {"2024学年第_学期期末检测", "2024学年第___学期期末检测", true},
      {"2024学年第二学期期末检测", "2024学年第一学期期末检测", false},
      {"2024学年第一学期期末检测语文", "2024学年第一学期——期末检测数学", false},
      {"", "2024学年第___学期期末检测", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(quillon::SameTitleText(c.read, c.expected), c.same) << c.read << " / " << c.expected;
}
