// Template checking, test entries, option dumps and set-up from encoded bytes, on generated
// sheets through the facade: rewritten regions are checked against where the generator printed
// them on the scan.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "generated_template.h"
#include "page_buffer.h"
#include "quillon_tools.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include <quillon/image_pool.h>
#include <quillon/recog_engine.h>

namespace {

namespace fs = std::filesystem;

// A parse failure is recorded with the text but does not stop the test, so callers carry on with
// whatever value the reader left.
Json::Value Parse(const std::string &text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

// FastWriter puts the whole value on one line and ends it with a newline, which is why the
// expected texts in these tests end in \n.
std::string Compact(const Json::Value &value) { return Json::FastWriter().write(value); }

// The string is built from a begin and end pair, so zero bytes inside the encoded image are kept.
std::string Encode(const cv::Mat &image, const std::string &extension) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes));
  return std::string(bytes.begin(), bytes.end());
}

// The library's quarter turn that brings a scan turned by `turn` upright.
int UprightAngle(int turn) { return turn == 180 ? 180 : -turn; }

// Where the library puts the back once it has turned the front by frontAngle.
int BackAngle(int frontAngle) { return frontAngle == 180 ? 180 : -frontAngle; }

// A point of a stored scan (width x height) after the library's turn of that scan.
cv::Point2d Turn(cv::Point2d p, int angle, int width, int height) {
  // Width and height are those of the scan before the turn, and the -1 is there because the last
  // pixel has index size - 1. In a 100 x 200 scan the point (10, 20) goes to (179, 10) for 90, to
  // (20, 89) for -90 and to (89, 179) for 180. Any other angle leaves the point alone.
  switch (angle) {
  case 90:
    return {height - 1 - p.y, p.x};
  case -90:
    return {p.y, width - 1 - p.x};
  case 180:
    return {width - 1 - p.x, height - 1 - p.y};
  default:
    return p;
  }
}

// Shared base of the three suites below, which are aliases of it. GoogleTest runs the suite set-up
// once for each suite name, so the template is generated anew and the static pointers are replaced
// when the next alias starts. A test gets a recognizer ready with Setup, draws a sheet with Sheet
// and writes its files under its own temporary directory.
class SheetFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_template = new GeneratedTemplate("a4-150");
    s_sheet = &s_template->sheet;
    s_json = &s_template->json;
    s_blank = &s_template->blank;
  }

  void SetUp() override {
    // The process id and the test name make the directory unique, so tests running side by side in
    // several processes do not see or delete each other's files.
    m_dir = fs::temp_directory_path() /
            ("quillon-correction-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Path(const std::string &name) const { return (m_dir / name).string(); }

  static int Setup(TZQuillon &q) {
    PageBuffer front((*s_blank)[0]);
    PageBuffer back((*s_blank)[1]);
    const IMAGE_INFO pages[2] = {front.info, back.info};
    return q.config_setup(*s_json, 2, pages);
  }

  // The profile, seed and index together choose the sheet. Tests that need a particular feed pass
  // their own seed or force the feed through the profile.
  static sheetgen::GeneratedSheet Sheet(const sheetgen::Profile &profile, int index,
                                        std::uint64_t seed = 21) {
    return sheetgen::MakeSheet(*s_sheet, *s_blank, profile, seed, index);
  }

  // Returns a copy, which tests rename and adjust without touching the generator's own profile.
  static sheetgen::Profile Clean() { return *sheetgen::FindProfile("clean"); }

  static inline GeneratedTemplate *s_template = nullptr;
  static inline sheetgen::SheetTemplate *s_sheet = nullptr;
  static inline std::string *s_json = nullptr;
  static inline std::array<cv::Mat, 2> *s_blank = nullptr;
  fs::path m_dir;
};

// An area per page: a choice option of it as CornerAreaList entries.
std::string AreasOf(const Json::Value &pages, Json::ArrayIndex option) {
  Json::Value list(Json::arrayValue);
  for (Json::ArrayIndex p = 0; p < 2; ++p) {
    // A page without choice questions lends an anchor's place.
    const Json::Value &choice = pages[p]["choice"][0u]["options"][option];
    // Looking up a missing member or index in a const Json::Value gives null instead of failing,
    // so a page without questions ends up here as a non-array and takes the anchor rectangle of
    // the same index. Both sources list left, top, right, bottom.
    const Json::Value &rect = choice.isArray() ? choice : pages[p]["anchors"]["points"][option];
    Json::Value area;
    // Page numbers in the area lists count from 1, while the loop and the template array count
    // from 0.
    area["pageNum"] = p + 1;
    area["leftTopX"] = rect[0u];
    area["leftTopY"] = rect[1u];
    area["rightBottomX"] = rect[2u];
    area["rightBottomY"] = rect[3u];
    // The names q0 and q1 are there to be found again: the correction may move the corners, but
    // the other fields of an area must come through unchanged.
    area["name"] = "q" + std::to_string(p);
    list.append(area);
  }
  return Compact(list);
}

using SheetCorrectionTest = SheetFixture;

TEST_F(SheetCorrectionTest, RegionsFollowTheSheetAtAnotherResolution) {
  sheetgen::Profile feeds = Clean();
  feeds.name = "feeds";
  feeds.otherDpi = 1.0;
  feeds.quarterTurn = 0.3;
  feeds.halfTurn = 0.5;
  feeds.swapSides = 0.5;
  feeds.skewDegrees = 0.6;
  feeds.shiftMm = 2.0;
  const Json::Value original = Parse(*s_json);
  TZQuillon q;
  ASSERT_EQ(Setup(q), 0);
  int checked = 0;
  for (int i = 0; i < 4; ++i) {
    const auto sheet = Sheet(feeds, i);
    const sheetgen::SheetTruth &truth = sheet.truth;
    SCOPED_TRACE("sheet " + truth.id);
    // If the scan had the template's resolution, regions copied over without scaling could pass
    // the distance check, so the different resolution is a precondition of this test.
    ASSERT_NE(truth.scans[0].dpi, s_sheet->layout.dpi) << "scanned at another resolution";
    PageBuffer a(sheet.scans[0]);
    PageBuffer b(sheet.scans[1]);
    const IMAGE_INFO scans[2] = {a.info, b.info};
    std::string templateText = *s_json;
    std::string secretAreas = AreasOf(original, 0);
    std::string locations = AreasOf(original, 1);
    // The call rewrites its text arguments in place, so the texts from before are kept here for
    // the comparison further down.
    const std::string areaTexts[2] = {secretAreas, locations};
    // -7 is neither a quarter turn nor a scan index, so a value that was not written cannot pass
    // for a result.
    int angle = -7;
    int swapped = -7;
    // 12345 stands in the slot where the other attach calls in these tests pass -1. The outcome
    // must still match the truth, so that argument has no say in it.
    ASSERT_EQ(q.recog_attach_correction(2, scans, templateText, secretAreas, locations, angle,
                                        swapped, -1, -1, 12345, -1),
              truth.attach)
        << QuillonLastError();
    const int frontAngle = UprightAngle(truth.scans[truth.frontScan].turn);
    // Swapped is the index of the front scan: 0 when the sheet was fed front first, 1 when the
    // back came first.
    EXPECT_EQ(swapped, truth.frontScan);
    EXPECT_EQ(angle, frontAngle);
    EXPECT_EQ(templateText.find('\n'), templateText.size() - 1) << "one compact line";

    // Template pixels of page p to pixels of its scan once the library has turned it.
    auto onSheet = [&](int page, double x, double y) {
      const sheetgen::ScanTruth &scan =
          truth.scans[page == 0 ? truth.frontScan : 1 - truth.frontScan];
      // The point is taken as (x, y, 1) and divided by the third component afterwards, so the
      // mapping also holds for a matrix with perspective. That gives the place on the stored scan;
      // the library's turn is applied on top, with the back's angle derived from the front's.
      const cv::Vec3d p = scan.matrix * cv::Vec3d(x, y, 1.0);
      return Turn({p[0] / p[2], p[1] / p[2]}, page == 0 ? frontAngle : BackAngle(frontAngle),
                  scan.width, scan.height);
    };
    auto expectNear = [&](int page, const Json::Value &from, const Json::Value &to,
                          const std::string &what) {
      // A region is left, top, right, bottom: corner 0 reads entries 0 and 1, corner 1 reads
      // entries 2 and 3. The counter goes up once per region, not per corner.
      for (int corner = 0; corner < 2; ++corner) {
        const cv::Point2d truthPoint =
            onSheet(page, from[2 * corner].asDouble(), from[2 * corner + 1].asDouble());
        // 2 px, and the half pixel of writing whole numbers.
        EXPECT_NEAR(to[2 * corner].asDouble(), truthPoint.x, 2.5) << what;
        EXPECT_NEAR(to[2 * corner + 1].asDouble(), truthPoint.y, 2.5) << what;
      }
      ++checked;
    };
    const Json::Value rewritten = Parse(templateText);
    for (Json::ArrayIndex p = 0; p < 2; ++p) {
      const Json::Value &questions = original[p]["choice"];
      // Takes questions 0, 7, 14 and so on, with all their options, which spreads the sample over
      // the page. The anchors below are checked without gaps.
      for (Json::ArrayIndex j = 0; j < questions.size(); j += 7)
        for (Json::ArrayIndex k = 0; k < questions[j]["options"].size(); ++k)
          expectNear(p, questions[j]["options"][k], rewritten[p]["choice"][j]["options"][k],
                     "page " + std::to_string(p) + " question " + std::to_string(j));
      const Json::Value &anchors = original[p]["anchors"]["points"];
      for (Json::ArrayIndex k = 0; k < anchors.size(); ++k)
        expectNear(p, anchors[k], rewritten[p]["anchors"]["points"][k], "anchor");
    }
    const std::string *lists[2] = {&secretAreas, &locations};
    for (int l = 0; l < 2; ++l) {
      const Json::Value before = Parse(areaTexts[l]);
      const Json::Value after = Parse(*lists[l]);
      for (Json::ArrayIndex p = 0; p < 2; ++p) {
        // The area lists name their corners, while expectNear reads by position, so the four
        // fields are lined up in the order it expects.
        auto corners = [](const Json::Value &area) {
          Json::Value c(Json::arrayValue);
          for (const char *name : {"leftTopX", "leftTopY", "rightBottomX", "rightBottomY"})
            c.append(area[name]);
          return c;
        };
        expectNear(static_cast<int>(p), corners(before[p]), corners(after[p]), "area");
        EXPECT_EQ(after[p]["name"], before[p]["name"]);
      }
    }
    q.recog_detach();
  }
  // Guards against empty loops: a template without questions or anchors would otherwise pass with
  // next to nothing compared.
  EXPECT_GT(checked, 100);
}

TEST_F(SheetCorrectionTest, FailuresLeaveTheCallersValuesAlone) {
  TZQuillon q;
  ASSERT_EQ(Setup(q), 0);
  const Json::Value original = Parse(*s_json);
  const std::string areas = AreasOf(original, 0);
  // Each call starts from fresh copies of the texts and from the marker values 33 and 44, so a
  // write made before the failure was noticed shows up. The detach at the end lets the next case
  // start with no sheet held.
  auto expectUntouched = [&](int count, const IMAGE_INFO *scans, int hint, const char *what) {
    std::string templateText = *s_json;
    std::string secretAreas = areas;
    std::string locations = areas;
    int angle = 33;
    int swapped = 44;
    EXPECT_EQ(q.recog_attach_correction(count, scans, templateText, secretAreas, locations, angle,
                                        swapped, hint, -1, -1, -1),
              -1)
        << what;
    EXPECT_EQ(templateText, *s_json) << what;
    EXPECT_EQ(secretAreas, areas) << what;
    EXPECT_EQ(locations, areas) << what;
    EXPECT_EQ(angle, 33) << what;
    EXPECT_EQ(swapped, 44) << what;
    q.recog_detach();
  };
  const auto sheet = Sheet(Clean(), 0);
  PageBuffer a(sheet.scans[0]);
  PageBuffer b(sheet.scans[1]);
  const IMAGE_INFO scans[2] = {a.info, b.info};
  const cv::Mat white(sheet.scans[0].size(), CV_8UC3, cv::Scalar(255, 255, 255));
  PageBuffer w(white);
  const IMAGE_INFO blank[2] = {w.info, w.info};
  IMAGE_INFO refused[2] = {a.info, b.info};
  // Changes the copied record alone, so the scans used by the other cases keep their channel
  // count. The first record stays good, which shows that one refused page is enough to fail the
  // whole call.
  refused[1].nChannels = 3;
  expectUntouched(2, blank, -1, "no title anywhere: the texts were already scaled inside");
  expectUntouched(1, scans, -1, "count 1");
  expectUntouched(2, scans, 2, "hint 2");
  expectUntouched(2, refused, -1, "a refused page record");

  // A coordinate of the wrong kind is refused with its reason; the caller's texts stay whole.
  std::string templateText = *s_json;
  // The texts for the template and the locations are valid here, so the failure can come from this
  // list alone. The reason names the list and the entry, counted from 1.
  std::string bad = R"([{"pageNum":1,"leftTopX":"left"}])";
  std::string locations = areas;
  int angle = 33;
  int swapped = 44;
  EXPECT_EQ(q.recog_attach_correction(2, scans, templateText, bad, locations, angle, swapped, -1,
                                      -1, -1, -1),
            -1);
  EXPECT_NE(QuillonLastError().find("secret areas: area 1"), std::string::npos)
      << QuillonLastError();
  EXPECT_EQ(templateText, *s_json);
  EXPECT_EQ(locations, areas);
  EXPECT_EQ(angle, 33);
  q.recog_detach();
}

TEST_F(SheetCorrectionTest, GivenOrientationRewritesOnlyThroughRegistration) {
  sheetgen::Profile turned = Clean();
  turned.name = "turned";
  turned.halfTurn = 1.0;
  turned.swapSides = 1.0;
  // The shift makes sure the corrected regions differ from the template's, which the comparison of
  // the texts below depends on.
  turned.shiftMm = 1.5;
  const auto sheet = Sheet(turned, 0, 5);
  TZQuillon q;
  Json::Value pages = Parse(*s_json);
  pages[0u]["iscolorScan"] = true; // still attached in grey
  const std::string colourJson = Compact(pages);
  PageBuffer front((*s_blank)[0]);
  PageBuffer back((*s_blank)[1]);
  const IMAGE_INFO templatePages[2] = {front.info, back.info};
  ASSERT_EQ(q.config_setup(colourJson, 2, templatePages), 0);
  PageBuffer a(sheet.scans[0]);
  PageBuffer b(sheet.scans[1]);
  const IMAGE_INFO scans[2] = {a.info, b.info};
  std::string templateText = colourJson;
  std::string secretAreas = "[]";
  std::string locations = "";
  int angle = 33;
  int swapped = 44;
  // The turns go by scan position, whichever page that scan shows. The call takes them as first
  // scan, the unused slot, second scan.
  const int r0 = UprightAngle(sheet.truth.scans[0].turn);
  const int r1 = UprightAngle(sheet.truth.scans[1].turn);
  ASSERT_EQ(q.recog_attach_correction(2, scans, templateText, secretAreas, locations, angle,
                                      swapped, sheet.truth.frontScan, r0, -1, r1),
            0);
  // With the orientation given by the caller there is nothing to report, so both outputs keep
  // their marker values even though the call succeeds.
  EXPECT_EQ(angle, 33);
  EXPECT_EQ(swapped, 44);
  EXPECT_EQ(locations, "null\n");
  EXPECT_NE(templateText, colourJson) << "both pages were registered through their anchors";
  const RecogEngine &engine = QuillonTools::Engine(q);
  for (int p = 0; p < 2; ++p) {
    ASSERT_NE(engine.m_papers[p].pMatchedImage, nullptr);
    // The template asks for colour scans, yet this entry must leave the colour image unset and
    // register the grey page alone.
    EXPECT_EQ(engine.m_papers[p].pColorOutput, nullptr) << "no colour images";
    EXPECT_GT(Likeness(*engine.m_papers[p].pMatchedImage, sheet.printed[p]), 0.6) << p;
  }
  q.recog_detach();
}

using TestEntriesTest = SheetFixture;

TEST_F(TestEntriesTest, FrontByTitleBlockAndRegisteredDumps) {
  sheetgen::Profile feeds = Clean();
  feeds.name = "feeds";
  feeds.halfTurn = 1.0;
  feeds.swapSides = 1.0;
  feeds.otherDpi = 1.0;
  const auto sheet = Sheet(feeds, 1);
  PageBuffer a(sheet.scans[0]);
  PageBuffer b(sheet.scans[1]);
  const IMAGE_INFO scans[2] = {a.info, b.info};
  TZQuillon q;
  ASSERT_EQ(Setup(q), 0);

  int scanIndex = 0;
  int angle = 0;
  ASSERT_EQ(q.test_recog_front(2, scans, scanIndex, angle), 0);
  // This entry counts scans from 1, unlike the swapped value of the correction, which counts from
  // 0: front scan 1 is reported as 2.
  EXPECT_EQ(scanIndex, sheet.truth.frontScan + 1);
  EXPECT_EQ(angle, UprightAngle(sheet.truth.scans[sheet.truth.frontScan].turn));

  const cv::Mat white(sheet.scans[0].size(), CV_8UC3, cv::Scalar(255, 255, 255));
  PageBuffer w(white);
  const IMAGE_INFO blank[2] = {w.info, w.info};
  scanIndex = angle = 9;
  // Blank pages give -2 and a wrong scan count gives -1. In both cases the two outputs keep the 9
  // set above.
  EXPECT_EQ(q.test_recog_front(2, blank, scanIndex, angle), -2);
  EXPECT_EQ(q.test_recog_front(1, scans, scanIndex, angle), -1);
  EXPECT_EQ(scanIndex, 9);
  EXPECT_EQ(angle, 9);

  Json::Value document;
  std::string out;
  ASSERT_EQ(q.test_recog_correct(document, out, Path("front.png"), Path("back.png"), 2, scans, -1,
                                 -1, -1, -1),
            0);
  // A null document gains an Img array with one null per page. The registered pages go to the two
  // files, not into the document.
  EXPECT_EQ(out, "{\"Img\":[null,null]}\n");
  for (int p = 0; p < 2; ++p) {
    const cv::Mat written = cv::imread(Path(p == 0 ? "front.png" : "back.png"));
    // imread reports a missing or unreadable file by an empty matrix, so this has to come before
    // the comparison.
    ASSERT_FALSE(written.empty());
    EXPECT_GT(Likeness(written, sheet.printed[p]), 0.6) << "page " << p;
  }
  q.recog_detach();

  Json::Value kept = Parse("{\"Img\":[1],\"x\":2}");
  std::string untouched = "before";
  EXPECT_EQ(
      q.test_recog_correct(kept, untouched, Path("f.png"), Path("b.png"), 2, blank, -1, -1, -1, -1),
      -1);
  EXPECT_EQ(untouched, "before");
  EXPECT_FALSE(fs::exists(Path("f.png")));
  const int r0 = UprightAngle(sheet.truth.scans[0].turn);
  const int r1 = UprightAngle(sheet.truth.scans[1].turn);
  ASSERT_EQ(q.test_recog_correct(kept, out, Path("f.png"), Path("b.png"), 2, scans,
                                 sheet.truth.frontScan, r0, -1, r1),
            0);
  // Entries already there are kept and the array is filled up to two: [1] becomes [1,null], and
  // the unrelated member x stays.
  EXPECT_EQ(out, "{\"Img\":[1,null],\"x\":2}\n");
  EXPECT_GT(Likeness(cv::imread(Path("b.png")), sheet.printed[1]), 0.6);
  q.recog_detach();
}

TEST_F(TestEntriesTest, OptionDumps) {
  const auto sheet = Sheet(Clean(), 2);
  const int front = sheet.truth.frontScan;
  // The scans are put front first here whatever the feed was, so the truth's page 0 belongs to the
  // first record.
  PageBuffer a(sheet.scans[front]);
  PageBuffer b(sheet.scans[1 - front]);
  const IMAGE_INFO scans[2] = {a.info, b.info}; // the dumps take the first scan as the front
  TZQuillon q;
  ASSERT_EQ(Setup(q), 0);

  // The name has two dots on purpose: the dump must land in a.b.json, so just the last extension
  // may be replaced. A cut at the first dot would give a.json.
  const std::string frontPath = Path("a.b.png");
  cv::imwrite(frontPath, sheet.scans[front]);
  EXPECT_GT(q.test_recog_opts_rect(frontPath, Path("back.png"), 2, scans), 0);
  // The lambda reads the file byte by byte into one string and closes the stream before the parse
  // begins.
  const Json::Value dump = Parse([&] {
    std::ifstream in(Path("a.b.json"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  const Json::Value pages = Parse(*s_json);
  const Json::Value &questions = pages[0u]["choice"];
  ASSERT_TRUE(dump.isArray());
  ASSERT_EQ(dump.size(), questions.size());
  for (Json::ArrayIndex j = 0; j < dump.size(); ++j) {
    // Question numbers in the dump count from 1, so array entry 0 carries index 1.
    EXPECT_EQ(dump[j]["index"].asUInt(), j + 1);
    ASSERT_EQ(dump[j]["choice"].size(), questions[j]["options"].size());
    for (Json::ArrayIndex k = 0; k < dump[j]["choice"].size(); ++k)
      for (Json::ArrayIndex e = 0; e < 4; ++e)
        EXPECT_NEAR(dump[j]["choice"][k][e].asInt(), questions[j]["options"][k][e].asInt(), 4);
  }
  const cv::Mat drawn = cv::imread(frontPath);
  ASSERT_EQ(drawn.size(), (*s_blank)[0].size()) << "the picture was replaced by the drawn page";
  q.recog_detach();

  std::string out;
  ASSERT_EQ(q.test_recog_opts_res(Path("marks.png"), *s_json, out, 2, scans), 0);
  const Json::Value result = Parse(out);
  const sheetgen::PageTruth &truth = sheet.truth.pages[0];
  ASSERT_EQ(result["choice"].size(), truth.questions.size());
  // Compares option by option with the marks the generator drew, so a result shifted by one
  // question or one option fails at the exact place.
  for (size_t j = 0; j < truth.questions.size(); ++j)
    for (size_t k = 0; k < truth.questions[j].options.size(); ++k)
      EXPECT_EQ(result["choice"][static_cast<Json::ArrayIndex>(j)]["value"]
                      [static_cast<Json::ArrayIndex>(k)]
                          .asInt(),
                truth.questions[j].options[k].mark)
          << "question " << j << " option " << k;
  EXPECT_FALSE(cv::imread(Path("marks.png")).empty());
  q.recog_detach();

  Json::Value noChoices = pages;
  // Without choice questions on the front the call still succeeds, and the result is the written
  // form of a null value instead of an object with an empty list.
  noChoices[0u].removeMember("choice");
  ASSERT_EQ(q.test_recog_opts_res(Path("m.png"), Compact(noChoices), out, 2, scans), 0);
  EXPECT_EQ(out, "null\n");
  q.recog_detach();

  const cv::Mat white(sheet.scans[0].size(), CV_8UC3, cv::Scalar(255, 255, 255));
  PageBuffer w(white);
  const IMAGE_INFO blank[2] = {w.info, w.info};
  EXPECT_EQ(q.test_recog_opts_rect(Path("x.png"), Path("y.png"), 1, blank), -1);
  EXPECT_FALSE(fs::exists(Path("x.json")));
}

using BufferEntriesTest = SheetFixture;

TEST_F(BufferEntriesTest, PngTemplateAndJpegScans) {
  // The short entries tell the front by the title block alone: the first scan found to show
  // one is the front, so this sheet is fed front first.
  const auto upright = Sheet(Clean(), 3, 8);
  // A precondition, not a result: if the generator's draw for this seed and index ever changed,
  // the test would stop here and not blame the entry under test.
  ASSERT_EQ(upright.truth.frontScan, 0);
  sheetgen::Profile feeds = Clean();
  feeds.name = "feeds";
  feeds.halfTurn = 1.0;
  feeds.swapSides = 1.0;
  const auto sheet = Sheet(feeds, 3);
  const std::string frontPng = Encode((*s_blank)[0], ".png");
  const std::string backPng = Encode((*s_blank)[1], ".png");
  const std::string folder = "quillon-buffer-test-" + std::to_string(getpid());

  TZQuillon q;
  // The temporary files are sent to this test's own directory, so the check further down that it
  // is empty can prove they were removed, after the successful set-up and after the failed one.
  QuillonTools::SetTempDir(q, Path(""));
  ASSERT_EQ(QuillonTools::InitTemplate(q, *s_json, frontPng, backPng), 0);
  ASSERT_EQ(QuillonTools::InitImages(q, Encode(upright.scans[0], ".jpg"),
                                     Encode(upright.scans[1], ".jpg"), folder),
            0);
  EXPECT_TRUE(fs::is_directory("out/" + folder + "/result_c"));
  // This folder is made relative to the working directory, outside the test's temporary one, so
  // TearDown would not remove it.
  fs::remove_all("out/" + folder);
  // After this kind of set-up the straightening step is still to be done, and it is this call that
  // produces the matched images read below.
  EXPECT_EQ(QuillonTools::Redress(q), 0);
  RecogEngine &engine = QuillonTools::Engine(q);
  EXPECT_EQ(engine.m_strFrontStem, "a");
  for (int p = 0; p < 2; ++p)
    EXPECT_GT(Likeness(*engine.m_papers[p].pMatchedImage, upright.printed[p]), 0.6) << p;
  q.recog_detach();
  EXPECT_EQ(QuillonTools::InitTemplate(q, *s_json, frontPng, "not an image"), -1);
  EXPECT_TRUE(fs::is_empty(m_dir)) << "the temporary files are gone";

  // The sized entries score the title blocks: a turned sheet fed face down.
  const std::string scanJpeg[2] = {Encode(sheet.scans[0], ".jpg"), Encode(sheet.scans[1], ".jpg")};
  TZQuillon sized;
  const cv::Size pageSize = (*s_blank)[0].size();
  ASSERT_EQ(QuillonTools::InitTemplateSized(sized, *s_json, frontPng, pageSize, backPng, pageSize),
            0);
  ASSERT_EQ(QuillonTools::InitImagesSized(sized, scanJpeg[0], sheet.scans[0].size(), scanJpeg[1],
                                          sheet.scans[1].size()),
            0);
  EXPECT_EQ(QuillonTools::Redress(sized), 0);
  RecogEngine &sizedEngine = QuillonTools::Engine(sized);
  for (int p = 0; p < 2; ++p)
    EXPECT_GT(Likeness(*sizedEngine.m_papers[p].pMatchedImage, sheet.printed[p]), 0.6) << p;
  sized.recog_detach();
  // The sizes passed with the bytes must agree with the decoded image. Halving one of them is
  // enough to be refused, here for a scan and below for a template page.
  EXPECT_EQ(QuillonTools::InitImagesSized(sized, scanJpeg[0], sheet.scans[0].size() / 2,
                                          scanJpeg[1], sheet.scans[1].size()),
            -1)
      << "a size other than the image's";
  EXPECT_EQ(
      QuillonTools::InitTemplateSized(sized, *s_json, frontPng, pageSize / 2, backPng, pageSize),
      -1);
}

// The pool base set by one recognizer's set-up must not change under another that holds images.
TEST_F(BufferEntriesTest, PoolBaseNeverShrinksUnderHeldImages) {
  const auto sheet = Sheet(Clean(), 4);
  PageBuffer a(sheet.scans[0]);
  PageBuffer b(sheet.scans[1]);
  const IMAGE_INFO scans[2] = {a.info, b.info};
  TZQuillon holder;
  ASSERT_EQ(Setup(holder), 0);
  Json::Value document;
  std::string out;
  // The attach is left standing on purpose: holder keeps pool images while the other recognizers
  // are set up. The detach comes later.
  ASSERT_EQ(holder.test_recog_correct(document, out, Path("f.png"), Path("b.png"), 2, scans, -1, -1,
                                      -1, -1),
            0);
  // The base is shared by the whole process and may have been raised by an earlier test, so the
  // checks below are relative to this value and not to a fixed number.
  const int base = quillon::g_nPoolBase.load();

  // A smaller template set up from buffers asks for a smaller base.
  cv::Mat small[2];
  // Halving both sides leaves about a quarter of the pixels, so this template needs a much smaller
  // base.
  for (int p = 0; p < 2; ++p)
    cv::resize((*s_blank)[p], small[p], (*s_blank)[p].size() / 2, 0, 0, cv::INTER_AREA);
  TZQuillon other;
  EXPECT_EQ(QuillonTools::InitTemplateSized(other, *s_json, Encode(small[0], ".png"),
                                            small[0].size(), Encode(small[1], ".png"),
                                            small[1].size()),
            -1)
      << "the template's regions do not fit the halved page's title";
  EXPECT_EQ(quillon::g_nPoolBase.load(), base);
  TZQuillon same;
  ASSERT_EQ(QuillonTools::InitTemplateSized(same, *s_json, Encode((*s_blank)[0], ".png"),
                                            (*s_blank)[0].size(), Encode((*s_blank)[1], ".png"),
                                            (*s_blank)[1].size()),
            0);
  EXPECT_EQ(quillon::g_nPoolBase.load(), base) << "a smaller base never replaces the one in force";
  // The product of its two sides is what this recognizer would need for itself. It is below the
  // base in force, which shows that the larger value came from elsewhere and was kept.
  EXPECT_EQ(QuillonTools::Engine(same).m_szPoolBase[0] *
                    QuillonTools::Engine(same).m_szPoolBase[1] <
                base,
            true);
  holder.recog_detach();
  ASSERT_EQ(holder.test_recog_correct(document, out, Path("f.png"), Path("b.png"), 2, scans, -1, -1,
                                      -1, -1),
            0)
      << "the first recognizer still attaches full pages";

  // A larger base: blocks made under the old one are passed over, not refused.
  {
    quillon::PoolMatHolder old;
    ASSERT_NE(quillon::MakePoolMat(old, 1, base, CV_8UC1), nullptr); // a free block of the old base
  }
  const cv::Mat *held = QuillonTools::Engine(holder).m_papers[0].pMatchedImage;
  // A deep copy, since a second header on the same pixels would change along with them and the
  // comparison could never fail.
  const cv::Mat before = held->clone();
  // With a base of 1000 this raises it to 1500. The request of base + base / 3 further down is
  // then 1333: too large for an old block, but within a new one.
  quillon::RaisePoolBase(base + base / 2);
  EXPECT_EQ(cv::norm(*held, before, cv::NORM_INF), 0.0) << "held images are untouched";
  // From here on held must not be read again, because its image goes back to the pool.
  holder.recog_detach();
  // The pool now has free blocks from before the raise, and a full attach must still find fitting
  // ones.
  ASSERT_EQ(holder.test_recog_correct(document, out, Path("f.png"), Path("b.png"), 2, scans, -1, -1,
                                      -1, -1),
            0);
  holder.recog_detach();
  quillon::PoolMatHolder pool;
  EXPECT_NE(quillon::MakePoolMat(pool, 1, base + base / 3, CV_8UC1), nullptr)
      << "an image past the old base gets a block of the new one";
  // Asking for less than the current base changes nothing and returns the value in force.
  EXPECT_EQ(quillon::RaisePoolBase(base), base + base / 2);
}

} // namespace
