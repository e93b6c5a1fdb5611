// Registration of whole scanned pages: drawn sheets under known transforms, faults, the
// transform choice, and generated sheets with ground truth.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "drawn_sheet.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include <quillon/image_pool.h>
#include <quillon/page_loop.h>
#include <quillon/page_registration.h>
#include <quillon/sheet_attach.h>
#include <quillon/template_analysis.h>
#include <quillon/template_setup.h>

using namespace quillon;

namespace {

// The template pages that set-up makes of the text and the two page images.
std::vector<TemplatePage> SetUpPages(const std::string &text, const cv::Mat images[2]) {
  const IMAGE_INFO records[2] = {drawn::Record(images[0]), drawn::Record(images[1])};
  std::vector<TemplatePage> pages;
  Json::Value config;
  int poolBase[2] = {0, 0};
  // A failed set-up is recorded as a test failure, but the pages are returned all the same, so a
  // test that indexes them relies on this having succeeded.
  EXPECT_EQ(SetupTemplate(text, 2, records, pages, config, poolBase), 0);
  return pages;
}

// What one registration leaves behind. The code starts at -1 so that a page that never ran cannot
// pass for a good one, and colourOutput stays empty unless a colour scan was given.
struct Registered {
  int code = -1;
  RegistrationPlan plan;
  cv::Mat matched;
  cv::Mat output;
  cv::Mat colourOutput;
};

// One page through the registration, as the page loop runs it, on pool images.
Registered Register(const TemplatePage &page, const cv::Mat &grey, const int shift[2] = nullptr,
                    const cv::Mat &colour = cv::Mat()) {
  const int noShift[2] = {0, 0};
  shift = shift ? shift : noShift;
  // The holder is local and the three images are obtained through it, so they must not be used
  // after this function returns. That is why the result takes clones of matched and output.
  PoolMatHolder holder;
  cv::Mat *paper = MakeFittedPoolMat(holder, grey.rows, grey.cols, CV_8UC1);
  cv::Mat *matched = MakeFittedPoolMat(holder, grey.rows, grey.cols, CV_8UC1);
  cv::Mat *output = MakeFittedPoolMat(holder, grey.rows, grey.cols, CV_8UC3);
  EXPECT_TRUE(paper && matched && output);
  grey.copyTo(*paper);
  cv::Mat colourPaper = colour.clone(), colourMatched = colour.clone(), colourOutput;
  RegistrationContext context;
  // Init ties the context to the page and the images and has to come before the colour members are
  // set and the page is registered. Release comes after the run, while the images are still alive.
  context.Init(page, paper, matched, output);
  Registered result;
  if (colour.empty()) {
    result.code = context.RegisterPage(shift);
  } else {
    // The colour images are handed over as pointers to locals, which have to outlive the
    // RegisterPageColor call.
    context.m_colorPaper = &colourPaper;
    context.m_colorMatched = &colourMatched;
    context.m_colorOutput = &colourOutput;
    result.code = context.RegisterPageColor(shift);
    result.colourOutput = colourOutput;
  }
  context.Release();
  // The plan comes from a second, separate call on the caller's grey image with the same page and
  // shift. It describes the run above only because both start from the same input.
  result.plan = PlanRegistration(page, grey, shift);
  result.matched = matched->clone();
  result.output = output->clone();
  return result;
}

// Carries a scanned point to the template. A Copy transform is taken as the identity, without a
// look at its matrix. An affine matrix has two rows, so the third stays (0, 0, 1) and the division
// below is by 1; a perspective matrix brings its own third row and needs the division.
cv::Point2d Map(const PageTransform &transform, const cv::Point2d &p) {
  if (transform.kind == PageTransform::Kind::Copy)
    return p;
  cv::Matx33d m = cv::Matx33d::eye();
  for (int r = 0; r < transform.matrix.rows; ++r)
    for (int c = 0; c < 3; ++c)
      m(r, c) = transform.matrix.at<double>(r, c);
  const cv::Vec3d q = m * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

cv::Point2d Map(const cv::Matx33d &m, const cv::Point2d &p) {
  const cv::Vec3d q = m * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// Adds the row (0, 0, 1) to a 2 x 3 matrix, so that drawn scans and generated ones can both give
// their truth to WorstError as a 3 x 3 matrix.
cv::Matx33d Homogeneous(const cv::Mat &affine) {
  cv::Matx33d m = cv::Matx33d::eye();
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      m(r, c) = affine.at<double>(r, c);
  return m;
}

// Largest distance between a template point and where registration puts the scanned point.
double WorstError(const PageTransform &registration, const cv::Matx33d &templateToScan,
                  const std::vector<cv::Point2d> &points) {
  // Each template point goes through the true transform into the scan and back through the
  // registration, and a perfect result ends where it began. An empty list of points gives 0 and
  // would pass any limit.
  double worst = 0.0;
  for (const cv::Point2d &point : points)
    worst = std::max(worst, cv::norm(Map(registration, Map(templateToScan, point)) - point));
  return worst;
}

// Takes the anchors with these indices out of the scan and leaves the other faults at their
// defaults.
drawn::ScanFaults Erased(std::vector<int> anchors) {
  drawn::ScanFaults faults;
  faults.erasedAnchors = std::move(anchors);
  return faults;
}

struct DrawnCase {
  int dpi;
  drawn::ScanTransform transform;
};

class DrawnRegistrationTest : public ::testing::TestWithParam<DrawnCase> {};

// "150dpi_turn3_0_scale1_05_shift60_m40": the case's values, '-' as 'm' and '.' as '_'.
std::string DrawnCaseName(const DrawnCase &c) {
  // googletest accepts only letters, digits and underscores in a parameter name, so the sign and
  // the decimal point are replaced: -1.5 becomes "m1_5". Names must also be unique, so two cases
  // that differ only beyond the printed decimals would clash.
  const auto number = [](double value, int decimals) {
    std::string text = cv::format("%.*f", decimals, value);
    for (char &ch : text)
      ch = ch == '-' ? 'm' : ch == '.' ? '_' : ch;
    return text;
  };
  const drawn::ScanTransform &t = c.transform;
  return std::to_string(c.dpi) + "dpi_turn" + number(t.degrees, 1) + "_scale" + number(t.scale, 2) +
         "_shift" + number(t.shiftX, 0) + "_" + number(t.shiftY, 0);
}

// googletest finds this function through the namespace of DrawnCase and uses it in failure
// messages. Without it the parameter would be shown as raw bytes.
void PrintTo(const DrawnCase &c, std::ostream *out) { *out << DrawnCaseName(c); }

// Corner anchors stay within the 64 pixels the anchor selection trusts.
TEST_P(DrawnRegistrationTest, OptionCentresLandWithinTwoPixels) {
  const DrawnCase c = GetParam();
  const drawn::DrawnTemplate sheet = drawn::DrawTemplate({c.dpi});
  const auto templatePages = SetUpPages(sheet.text, sheet.pages);
  for (int side = 0; side < 2; ++side) {
    const cv::Mat scan = drawn::ScanPage(sheet.pages[side], sheet.anchors[side], c.transform);
    const Registered result = Register(templatePages[side], drawn::Grey(scan));
    EXPECT_EQ(result.code, 0) << side;
    EXPECT_EQ(result.plan.anchors.size(), 3u) << side;
    // The truth leads from the template to the scan, and the registration has to undo it. It
    // depends on the size of the scan, hence the second argument.
    const cv::Matx33d truth = Homogeneous(drawn::ScanMatrix(c.transform, scan.size()));
    EXPECT_LE(WorstError(result.plan.transform, truth, sheet.optionCentres[side]), 2.0) << side;
    // The registered page shows the template's print where the template has it.
    cv::Mat difference;
    // The plan alone could be right while the wrong pixels were warped. Comparing the registered
    // page with the template's grey checks the image itself, with a mean of up to 4 grey levels
    // left for interpolation and the borders.
    cv::absdiff(result.matched, drawn::Grey(sheet.pages[side]), difference);
    EXPECT_LT(cv::mean(difference)[0], 4.0) << side;
    EXPECT_EQ(result.output.type(), CV_8UC3);
  }
}

// The same turn or scale moves a corner by more pixels at a higher resolution. The largest turns
// therefore fall from 3 to 2 to 1 degree and the largest scale changes from 5 to 4 to 3 %, while
// the shifts, given in pixels, stay at 60 or less throughout.
INSTANTIATE_TEST_SUITE_P(
    Resolutions, DrawnRegistrationTest,
    ::testing::Values(DrawnCase{150, {3.0, 1.0, 0, 0}}, DrawnCase{150, {0, 1.0, 60, 40}},
                      DrawnCase{150, {0, 1.05, 0, 0}}, DrawnCase{150, {-1.5, 1.02, 20, -15}},
                      DrawnCase{200, {-2.0, 1.0, 0, 0}}, DrawnCase{200, {0, 1.0, 60, -50}},
                      DrawnCase{200, {0, 0.96, 0, 0}}, DrawnCase{200, {1.0, 1.01, 25, 20}},
                      DrawnCase{300, {1.0, 1.0, 0, 0}}, DrawnCase{300, {0, 1.0, -60, 60}},
                      DrawnCase{300, {0, 1.03, 0, 0}}, DrawnCase{300, {0.7, 0.99, 20, 30}}),
    [](const ::testing::TestParamInfo<DrawnCase> &info) { return DrawnCaseName(info.param); });

// Checks which kind of transform is chosen when anchors are missing, displaced or in line. Most
// tests call Prepare first and then Scan, which reads the sheet and the template pages that
// Prepare made.
class TransformChoiceTest : public ::testing::Test {
protected:
  void Prepare(bool subjective) {
    sheet = drawn::DrawTemplate({200, subjective});
    templatePages = SetUpPages(sheet.text, sheet.pages);
  }
  // The scan is always moved by (12, 7) with no turn and scale 1, so a registration that measured
  // the page has to answer with (-12, -7). The shift argument stands for the title's and is
  // deliberately different where a test uses it, which tells the two sources apart.
  Registered Scan(const drawn::ScanFaults &faults, const int shift[2] = nullptr, int side = 0) {
    const cv::Mat scan =
        drawn::ScanPage(sheet.pages[side], sheet.anchors[side], {0, 1.0, 12, 7}, faults);
    return Register(templatePages[side], drawn::Grey(scan), shift);
  }
  // The linear part has to be exactly the identity, because a pure shift is built and not fitted.
  // The offsets may be one pixel off, since anchors are found at whole pixels.
  static bool IsShift(const PageTransform &t, double dx, double dy) {
    const cv::Matx23d m = t.matrix;
    return t.kind == PageTransform::Kind::Affine && m(0, 0) == 1 && m(0, 1) == 0 && m(1, 0) == 0 &&
           m(1, 1) == 1 && std::abs(m(0, 2) - dx) <= 1 && std::abs(m(1, 2) - dy) <= 1;
  }
  drawn::DrawnTemplate sheet;
  std::vector<TemplatePage> templatePages;
};

TEST_F(TransformChoiceTest, FourAnchorsWithSubjectiveAreasGivePerspective) {
  Prepare(true);
  // Set-up has to have recognised the subjective areas; otherwise the page would take the affine
  // path and the checks below would say nothing about the choice.
  ASSERT_TRUE(templatePages[0].m_bSubjective);
  const Registered four = Scan({});
  // Four point pairs give eight equations, just enough for the eight free numbers of a perspective
  // map.
  EXPECT_EQ(four.plan.transform.kind, PageTransform::Kind::Perspective);
  EXPECT_EQ(four.plan.anchors.size(), 4u);
  EXPECT_EQ(four.code, 0);
}

TEST_F(TransformChoiceTest, ByTheNumberOfAnchorsFound) {
  Prepare(false);
  const Registered four = Scan({});
  EXPECT_EQ(four.plan.transform.kind, PageTransform::Kind::Affine);
  EXPECT_EQ(four.plan.anchors.size(), 3u) << "without subjective areas at most three";
  EXPECT_EQ(four.code, 0);

  // Losing one anchor of four still leaves three, enough for the affine fit, so the page is not
  // reported.
  const Registered three = Scan(Erased({3}));
  EXPECT_EQ(three.plan.anchors.size(), 3u);
  EXPECT_EQ(three.code, 0);

  const Registered two = Scan(Erased({1, 2}));
  ASSERT_EQ(two.plan.anchors.size(), 2u);
  // With two anchors the fit is limited to turn, one common scale and shift. The matrix then has
  // the form (a, -b; b, a), which the next checks ask for exactly.
  const cv::Matx23d m = two.plan.transform.matrix;
  EXPECT_NEAR(m(0, 1), 0.0, 0.002) << "a scan that is not askew is not turned";
  EXPECT_EQ(m(0, 0), m(1, 1)) << "one scale";
  EXPECT_EQ(m(0, 1), -m(1, 0));
  EXPECT_NEAR(m(0, 2), -12, 1.5);
  EXPECT_EQ(two.code, RECOG_PAGE_NO_ANCHOR) << "2 of 4";

  const Registered one = Scan(Erased({1, 2, 3}));
  // A single anchor gives no direction to measure a turn by, so the page is only moved back by
  // that anchor's own displacement.
  EXPECT_TRUE(IsShift(one.plan.transform, -12, -7));
  EXPECT_EQ(one.code, RECOG_PAGE_NO_ANCHOR);

  const int title[2] = {3, 4};
  const Registered none = Scan(Erased({0, 1, 2, 3}), title);
  // With no anchor left the result is (-3, -4), from the title, and not the (-12, -7) that the
  // page was really moved by: the passed shift is taken as it is and not measured again.
  EXPECT_TRUE(IsShift(none.plan.transform, -3, -4)) << "the title shift";
  EXPECT_TRUE(none.plan.anchors.empty());
  EXPECT_EQ(none.code, RECOG_PAGE_NO_ANCHOR);
  EXPECT_FALSE(none.matched.empty()) << "images are still produced";
}

TEST_F(TransformChoiceTest, AnchorsDisplacedBeyondSixtyFourPixelsAreNotTrusted) {
  Prepare(false);
  drawn::ScanFaults faults;
  // 70 pixels along one axis is already beyond the limit of 64, before the page's own shift is
  // counted. Each moved anchor exceeds it on one axis only, one to the side and one downwards.
  faults.movedAnchors = {{1, {70, 0}}, {2, {0, 70}}};
  const Registered result = Scan(faults);
  EXPECT_EQ(result.plan.anchors.size(), 2u);
  // If the displaced anchors had been used, the fit would be skewed by their 70 pixels. A turn
  // near zero shows that it rests on the two that stayed.
  EXPECT_NEAR(cv::Matx23d(result.plan.transform.matrix)(0, 1), 0.0, 0.002);
  EXPECT_EQ(result.code, RECOG_PAGE_NO_ANCHOR);
}

TEST_F(TransformChoiceTest, PagesWithNothingToReadAreNotSearched) {
  Prepare(false);
  // With neither choice groups nor options the page has nothing to read, and the anchors, although
  // printed and scanned, are not looked for.
  for (TemplatePage &page : templatePages) {
    page.m_vecChoice.clear();
    page.m_vecOptions.clear();
  }
  const int title[2] = {5, -6};
  const Registered front = Scan({}, title, 0); // page number 65537: odd
  // The front takes the title's shift as it is, (5, -6) undone to (-5, 6).
  EXPECT_TRUE(IsShift(front.plan.transform, -5, 6));
  EXPECT_EQ(front.code, 0) << "none found of none gathered";
  const Registered back = Scan({}, title, 1);
  // The back gets the same title shift but is copied without any move, so the shift counts for the
  // front page only.
  EXPECT_EQ(back.plan.transform.kind, PageTransform::Kind::Copy);
  EXPECT_EQ(back.code, 0);
}

TEST_F(TransformChoiceTest, CollinearAnchorsFallBackToAShift) {
  // Four anchors on one slanted line across three quarters of a 1000 x 800 page.
  cv::Mat image(800, 1000, CV_8UC1, cv::Scalar(255));
  std::vector<TemplatePage> pages(1);
  TemplatePage &page = pages[0];
  AnchorSet set;
  // The centres are (111, 381), (491, 457), (711, 501) and (911, 541). With middle lines at x 499
  // and y 399 they fall into the upper-left, the lower-left and twice the lower-right quarter, so
  // the selection by quarters can still hand over three anchors, all on one line.
  for (const int x : {100, 480, 700, 900}) {
    const int y = 350 + x / 5;
    cv::rectangle(image, cv::Rect(x, y, 24, 24), cv::Scalar(0), cv::FILLED);
    set.vecPoints.push_back({x, y, x + 23, y + 23});
  }
  page.m_vecAnchors.push_back(set);
  // One choice group is enough to make the page worth reading; without it the anchor search would
  // be skipped and the fallback never reached.
  page.m_vecChoice.resize(1);
  page.m_bSubjective = true;
  page.m_nWidth = image.cols;
  page.m_nHeight = image.rows;
  // The pointer is needed while the anchor crops are cut from the image. It is cleared before
  // planning, so the plan has to work from the crops.
  page.m_pTemplate = &image;
  MakeAnchorCrops(pages);
  page.m_pTemplate = nullptr;

  cv::Mat paper(image.size(), CV_8UC1, cv::Scalar(255));
  // Moves the print by (10, 4). The copied part is 990 x 796, so that it still fits into the 1000
  // x 800 page after the move.
  image(cv::Rect(0, 0, 990, 796)).copyTo(paper(cv::Rect(10, 4, 990, 796)));
  const int noShift[2] = {0, 0};
  const RegistrationPlan plan = PlanRegistration(page, paper, noShift);
  EXPECT_EQ(plan.anchors.size(), 3u) << "no perspective from a line";
  // Neither a perspective nor a three-point fit can be made from points in line, so what remains
  // is the shift of an anchor, here the page's true one.
  EXPECT_TRUE(IsShift(plan.transform, -10, -4));
}

TEST_F(TransformChoiceTest, FoldedCornerAndErasedAnchors) {
  Prepare(false);
  drawn::ScanFaults folded;
  folded.foldedCorner = true;
  const Registered fold = Scan(folded);
  EXPECT_EQ(fold.code, RECOG_ERR_DOG_EAR);
  // A folded corner is reported but does not stop the work: the registered images are still
  // produced and can be shown.
  EXPECT_FALSE(fold.matched.empty());
  EXPECT_FALSE(fold.output.empty());

  const Registered erased = Scan(Erased({0, 1, 2, 3}), nullptr, 1);
  EXPECT_EQ(erased.code, RECOG_PAGE_NO_ANCHOR);
  EXPECT_FALSE(erased.output.empty());

  // The folded corner outranks the missing anchors for the sheet as a whole, although it is the
  // second argument here.
  EXPECT_EQ(FoldPageCodes(erased.code, fold.code), RECOG_ERR_DOG_EAR);
}

TEST_F(TransformChoiceTest, EmptyPaperImage) {
  Prepare(false);
  // The context is driven directly, because the helper would first ask for pool images of the
  // paper's size. An empty paper returns -1 before anything is written to the other images.
  RegistrationContext context;
  cv::Mat empty, matched, output;
  context.Init(templatePages[0], &empty, &matched, &output);
  const int shift[2] = {0, 0};
  EXPECT_EQ(context.RegisterPage(shift), -1);
  EXPECT_TRUE(matched.empty()) << "nothing else happens";
}

TEST(ColourRegistrationTest, ColourPairFollowsTheGreyPair) {
  const drawn::DrawnTemplate sheet = drawn::DrawTemplate({150, false, true});
  const auto templatePages = SetUpPages(sheet.text, sheet.pages);
  const drawn::ScanTransform transform{1.0, 1.0, 15, -10};
  const cv::Mat scan = drawn::ScanPage(sheet.pages[0], sheet.anchors[0], transform);
  // The grey and the colour image come from the same scan, so any difference between the two
  // outputs can only come from the registration.
  const Registered result = Register(templatePages[0], drawn::Grey(scan), nullptr, scan);
  EXPECT_EQ(result.code, 0);
  ASSERT_EQ(result.colourOutput.type(), CV_8UC3);
  cv::Mat colourAsGrey;
  cv::cvtColor(result.colourOutput, colourAsGrey, cv::COLOR_BGR2GRAY);
  cv::Mat outputAsGrey;
  cv::cvtColor(result.output, outputAsGrey, cv::COLOR_BGR2GRAY);
  cv::Mat difference;
  cv::absdiff(colourAsGrey, outputAsGrey, difference);
  EXPECT_LT(cv::mean(difference)[0], 1.0) << "one warp for both pairs";
  // The anchors' template places are outlined in magenta on both outputs.
  const cv::Rect anchor = sheet.anchors[0][0];
  // Mat::at takes the row first. The pixel is the middle of the anchor's upper edge at its
  // template place, and it must be pure magenta in BGR order, not a blend with the paper.
  const cv::Vec3b edge = result.colourOutput.at<cv::Vec3b>(anchor.y, anchor.x + anchor.width / 2);
  EXPECT_EQ(edge, cv::Vec3b(255, 0, 255));
  EXPECT_EQ(result.output.at<cv::Vec3b>(anchor.y, anchor.x + anchor.width / 2),
            cv::Vec3b(255, 0, 255));
}

TEST(ColourRegistrationTest, TemplateAndScanGreysAgreeOnRedPrint) {
  // Reference greys are measured on the template and compared with the scan: both must be
  // turned grey the same way, or red ink looks darker on the template than on every scan.
  const drawn::DrawnTemplate sheet = drawn::DrawTemplate({150, false, true});
  const auto templatePages = SetUpPages(sheet.text, sheet.pages);
  // The scan is taken with the default transform and no faults, so the boxes can be cut from it at
  // their template places without registering it first.
  const cv::Mat scan = drawn::Grey(drawn::ScanPage(sheet.pages[0], sheet.anchors[0], {}));
  for (const OptionBox &box : templatePages[0].m_vecOptions) {
    long long pixels = 0;
    long long total = 0;
    // Every bin holds a pixel count and a sum of greys, so adding up all bins gives the plain mean
    // of the box, however the greys were divided among the bins.
    for (int bin = 0; bin < GreyHistogram::kBins; ++bin) {
      pixels += box.hist.vecCounts[bin];
      total += box.hist.vecTotals[bin];
    }
    ASSERT_GT(pixels, 0);
    const double scanMean = cv::mean(
        scan(cv::Rect(box.rcBox.left, box.rcBox.top, box.rcBox.Width(), box.rcBox.Height())))[0];
    ASSERT_NEAR(static_cast<double>(total) / pixels, scanMean, 2.0);
  }
}

// Generated sheets: the sheet generator's templates and scans with their true transforms.
class GeneratedSheetTest : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    // The process number and the layout name keep test processes that run side by side from
    // writing into or deleting each other's folder.
    folder = std::filesystem::temp_directory_path() /
             ("quillon-registration-" + std::to_string(::getpid()) + "-" + GetParam());
    sheetgen::CorpusOptions options;
    options.folder = folder;
    // Only the template is wanted from the corpus. The tests make their own sheets from it with
    // MakeSheet.
    options.count = 0;
    // The result is used unchecked, so every parameter of this suite has to be the name of a
    // built-in layout.
    options.layout = *sheetgen::BuiltinLayout(GetParam());
    options.overwrite = true;
    corpus = sheetgen::GenerateCorpus(options);
    blank = sheetgen::RenderTemplatePages(corpus.sheetTemplate);
    for (int side = 0; side < 2; ++side)
      cv::cvtColor(blank[side], pages[side], cv::COLOR_BGR2BGRA);
    templatePages = SetUpPages(corpus.templateJson, pages);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The attach stage scales each scan to the template page size; the truth follows it.
  cv::Mat ToTemplateSize(const cv::Mat &scan, cv::Matx33d &truth) const {
    const cv::Size size = pages[0].size();
    cv::Mat resized;
    cv::resize(scan, resized, size, 0, 0, cv::INTER_LINEAR);
    // Width and height have their own factors, since a scan need not keep the template's
    // proportions. Multiplying from the left applies them after the scan's own transform: a scan
    // twice as wide as the template gives 0.5 in x. The caller's matrix is changed in place.
    const cv::Matx33d scale(static_cast<double>(size.width) / scan.cols, 0, 0, 0,
                            static_cast<double>(size.height) / scan.rows, 0, 0, 0, 1);
    truth = scale * truth;
    cv::Mat grey;
    cv::cvtColor(resized, grey, cv::COLOR_BGR2GRAY);
    return grey;
  }

  std::filesystem::path folder;
  sheetgen::Corpus corpus;
  std::array<cv::Mat, 2> blank;
  cv::Mat pages[2];
  std::vector<TemplatePage> templatePages;
};

TEST_P(GeneratedSheetTest, OptionCentresLandWithinTwoPixels) {
  ASSERT_EQ(templatePages.size(), 2u);
  sheetgen::Profile geometry;
  geometry.name = "geometry";
  geometry.skewDegrees = 3.0;
  // The profile wants millimetres, so 60 pixels are converted with the layout's resolution: 60 x
  // 25.4 / 200 = 7.62 mm at 200 dpi. The limit in pixels is thus the same for every layout.
  geometry.shiftMm = 60 * 25.4 / corpus.sheetTemplate.layout.dpi;
  geometry.scaleDeviation = 0.05;
  for (int index = 0; index < 3; ++index) {
    const sheetgen::GeneratedSheet generated =
        sheetgen::MakeSheet(corpus.sheetTemplate, blank, geometry, 7, index);
    for (int slot = 0; slot < 2; ++slot) {
      // A slot is a position in the scan order and not a page number, so the template page and the
      // questions are looked up through scanTruth.page.
      const sheetgen::ScanTruth &scanTruth = generated.truth.scans[slot];
      cv::Matx33d truth = scanTruth.matrix;
      const cv::Mat grey = ToTemplateSize(generated.scans[slot], truth);
      const Registered result = Register(templatePages[scanTruth.page], grey);
      EXPECT_EQ(result.code, 0) << index << " page " << scanTruth.page;
      std::vector<cv::Point2d> centres;
      for (const sheetgen::QuestionTruth &question :
           generated.truth.pages[scanTruth.page].questions)
        for (const sheetgen::OptionTruth &option : question.options)
          centres.emplace_back(option.rect.CentreX(), option.rect.CentreY());
      // Two anchors fix rotation, scale and shift; a page also seen in perspective needs
      // three.
      if (result.plan.anchors.size() >= 3) {
        EXPECT_LE(WorstError(result.plan.transform, truth, centres), 2.0)
            << index << " page " << scanTruth.page;
      }
    }
  }
}

TEST_P(GeneratedSheetTest, FaultsGiveTheirCodes) {
  const sheetgen::Profile faults = *sheetgen::FindProfile("faults");
  for (int index = 0; index < 7; ++index) {
    const sheetgen::GeneratedSheet generated =
        sheetgen::MakeSheet(corpus.sheetTemplate, blank, faults, 3, index);
    // The loop below pairs slot 0 with the front and assumes upright scans at the template's
    // resolution. Sheets that break this are left out.
    if (generated.truth.scans[0].turn != 0 || generated.truth.frontScan != 0 ||
        generated.truth.scans[0].dpi != corpus.sheetTemplate.layout.dpi)
      continue; // identification is the attach stage's part
    int codes[2] = {0, 0};
    for (int slot = 0; slot < 2; ++slot) {
      // The matrix is passed only because ToTemplateSize updates it; this test checks codes, not
      // positions.
      cv::Matx33d truth = generated.truth.scans[slot].matrix;
      const Registered result =
          Register(templatePages[slot], ToTemplateSize(generated.scans[slot], truth));
      codes[slot] = result.code;
      EXPECT_FALSE(result.output.empty());
    }
    // The expected value belongs to the whole sheet, so the codes of both pages are folded into
    // one before they are compared.
    EXPECT_EQ(FoldPageCodes(codes[0], codes[1]), generated.truth.attach)
        << generated.truth.id << " " << generated.truth.fault;
  }
}

// The front's boxes must show where the template prints them: moved a few pixels they do; moved
// far, or gone from a question's row, so that their places show bare paper, they do not. Boxes
// whited out here and there, two side by side as well, are no other sheet: on a grey page the
// fluid is whiter than the paper, on a white one as white. A black block over boxes and the
// paper between them hides them; heavy marks side by side, with paper between, do not.
TEST_P(GeneratedSheetTest, BoxesMustBeWhereTheTemplatePrintsThem) {
  const TemplatePage &front = templatePages[0];
  // Probes are the places where the template's print is looked for. Fewer than one per option
  // would leave boxes that could vanish unnoticed.
  ASSERT_GE(front.m_vecPrintProbes.size(), front.m_vecOptions.size());
  cv::Mat grey;
  cv::cvtColor(blank[0], grey, cv::COLOR_BGR2GRAY);
  // A page of greyer paper: white 230, print darker in step.
  cv::Mat greyPaper;
  // Scaling by 230 / 255 turns white 255 into 230 and leaves black at 0, so the contrast between
  // print and paper shrinks in proportion.
  grey.convertTo(greyPaper, -1, 230.0 / 255.0);
  const auto rectOf = [](const TemplateRect &box, int grow) {
    return cv::Rect(box.left - grow, box.top - grow, box.Width() + 2 * grow,
                    box.Height() + 2 * grow);
  };
  // The block of choice questions, where nothing else is printed.
  cv::Rect choices;
  for (const OptionBox &box : front.m_vecOptions)
    choices |= rectOf(box.rcBox, 0);
  // Clears the block of choices and pastes it back at an offset, taking it from the untouched
  // page. The anchors stay where they are, so the page registers as usual and only the boxes are
  // out of place. The moved block must still lie inside the page, or OpenCV throws.
  const auto moved = [&](cv::Point by) {
    cv::Mat page = grey.clone();
    page(choices).setTo(255);
    grey(choices).copyTo(page(choices + by));
    return page;
  };
  const int options = static_cast<int>(front.m_vecOptions.size());
  // The rectangle is grown by 3 pixels so that the printed outline goes too. The grey to fill with
  // is a parameter, because fluid and bare paper differ on a grey page.
  const auto whitedOut = [&](const cv::Mat &from, const std::vector<int> &which, int white) {
    cv::Mat page = from.clone();
    for (int k : which)
      page(rectOf(front.m_vecOptions[k].rcBox, 3)).setTo(white);
    return page;
  };
  // The first three columns of the first three rows of options, with the paper between them.
  std::vector<int> lefts, tops;
  for (const OptionBox &box : front.m_vecOptions) {
    lefts.push_back(box.rcBox.left);
    tops.push_back(box.rcBox.top);
  }
  // Leaves the distinct column and row starts in rising order, so that the entry at index 2 marks
  // the third column or row.
  for (std::vector<int> *starts : {&lefts, &tops}) {
    std::sort(starts->begin(), starts->end());
    starts->erase(std::unique(starts->begin(), starts->end()), starts->end());
    ASSERT_GE(starts->size(), 3u);
  }
  std::vector<TemplateRect> nine;
  for (const OptionBox &box : front.m_vecOptions)
    if (box.rcBox.left <= lefts[2] && box.rcBox.top <= tops[2])
      nine.push_back(box.rcBox);
  // Exactly nine means that the first three columns and rows form a full grid. A hole in it would
  // make the block and the marks cover something else than intended.
  ASSERT_EQ(nine.size(), 9u);
  const TemplateRect &first = nine.front();
  // Half the paper between two neighbouring boxes: their distance from start to start, less one
  // box, divided by two. The block reaches this far past the outer boxes, so it covers paper on
  // all sides and stops before the next box.
  const int gapX = (lefts[1] - lefts[0] - first.Width()) / 2;
  const int gapY = (tops[1] - tops[0] - first.Height()) / 2;
  const cv::Rect block(lefts[0] - gapX, tops[0] - gapY,
                       lefts[2] - lefts[0] + first.Width() + 2 * gapX,
                       tops[2] - tops[0] + first.Height() + 2 * gapY);
  cv::Mat blocked = grey.clone();
  blocked(block).setTo(20);
  // Pressed hard: each mark a third of the box wider and taller than it.
  cv::Mat heavy = grey.clone();
  // cv::ellipse takes half axes, so two thirds of the width makes a mark four thirds of the box
  // wide. The cases below set these marks against the block to tell heavy pencil from something
  // that covers the paper as well.
  for (const TemplateRect &box : nine)
    cv::ellipse(heavy, cv::Point((box.left + box.right) / 2, (box.top + box.bottom) / 2),
                cv::Size(box.Width() * 2 / 3, box.Height() * 2 / 3), 0, 0, 360, cv::Scalar(30),
                cv::FILLED);
  const struct {
    const char *what;
    // Kept as a function so that a page is drawn only when its case is run.
    std::function<cv::Mat()> page;
    int code;
    // Whether the case also runs on a layout printed in red. The others are skipped there, so on
    // such a layout only the untouched page, the black block and the heavy marks are checked.
    bool redPrintToo;
  } cases[] = {
      {"the template itself", [&] { return grey; }, 0, true},
      {"boxes moved by (4, -3)",
       [&] {
         return moved({4, -3});
       },
       0, false},
      {"boxes moved down by half their block",
       [&] {
         // Half the block's height is far beyond a few pixels of play, so the places of the boxes
         // no longer show what the template prints there.
         return moved({0, choices.height / 2});
       },
       RECOG_PAGE_NO_ANCHOR, false},
      {"one box whited out", [&] { return whitedOut(grey, {0}, 255); }, 0, false},
      {"three boxes whited out far apart",
       [&] {
         return whitedOut(grey, {0, options / 2, options - 1}, 255);
       },
       0, false},
      {"two neighbouring boxes whited out",
       [&] {
         return whitedOut(grey, {0, 1}, 255);
       },
       0, false},
      {"a question's boxes gone",
       [&] {
         // On white paper, fluid and bare paper look the same, so the number of boxes missing side
         // by side has to decide: two are accepted above, these four are not.
         return whitedOut(grey, {4, 5, 6, 7}, 255);
       },
       RECOG_PAGE_NO_ANCHOR, false},
      {"two neighbouring boxes whited out on grey paper",
       [&] {
         // The fill of 250 is lighter than the paper's 230, which marks it as fluid, and the page
         // is accepted.
         return whitedOut(greyPaper, {0, 1}, 250);
       },
       0, false},
      {"two neighbouring boxes gone from grey paper",
       [&] {
         // The same two boxes filled with 230, the paper's own grey, look as if nothing had ever
         // been printed there. Only the grey of the fill differs from the case before, and it
         // turns the result.
         return whitedOut(greyPaper, {0, 1}, 230);
       },
       RECOG_PAGE_NO_ANCHOR, false},
      {"a black block over nine boxes", [&] { return blocked; }, RECOG_PAGE_NO_ANCHOR, true},
      {"nine heavy marks side by side", [&] { return heavy; }, 0, true},
  };
  for (const auto &c : cases)
    if (!front.m_bRedPrint || c.redPrintToo)
      EXPECT_EQ(Register(front, c.page()).code, c.code) << GetParam() << ": " << c.what;
}

// The names go to SetUp through GetParam. They contain dashes, which googletest does not allow in
// test names, so no name generator is given and the cases are numbered.
INSTANTIATE_TEST_SUITE_P(Layouts, GeneratedSheetTest,
                         ::testing::Values("a4-150", "a4-200", "a4-300", "a4-200-red"));

} // namespace
