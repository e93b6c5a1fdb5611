// Sheet attach on generated sheets: for every feed (turns, swapped sides, landscape scans) and
// every fault the sheet generator makes, the attach code matches the truth and each registered
// page is the page the truth says, upright.
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "generated_template.h"
#include "page_buffer.h"
#include "quillon_tools.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include "tarnis.h"
#include "tarnis_text.h"
#include <quillon/recog_engine.h>

namespace {

namespace fs = std::filesystem;

// Checks attach results against the generator's own truth. One template is generated for the whole
// suite and shared through static pointers, while each test builds its own recognizer, sets it up
// with Setup and feeds it sheets, mostly through ExpectAttached. The title reader is installed
// through a global call, so a test that swaps it has to put a matching one back before later
// attaches.
class AttachCorpusTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_template = new GeneratedTemplate("a4-150");
    s_sheet = &s_template->sheet;
    s_json = &s_template->json;
    s_blank = &s_template->blank;
    tarnis::SetTextReader(std::make_unique<FixedTitleReader>(s_template->title));
  }
  static void TearDownTestSuite() { tarnis::SetTextReader(nullptr); }

  // The page buffers are locals, so the records handed to config_setup are good for the length of
  // that call and no longer. The result is passed on unchanged; the tests expect 0 for a good
  // template.
  int Setup(TZQuillon &q, const std::string &json) {
    PageBuffer front((*s_blank)[0]);
    PageBuffer back((*s_blank)[1]);
    const IMAGE_INFO pages[2] = {front.info, back.info};
    return q.config_setup(json, 2, pages);
  }

  // Attaches a sheet and checks each registered page against the printed page it should be.
  void ExpectAttached(TZQuillon &q, const sheetgen::GeneratedSheet &sheet, int hint = -1,
                      int r0 = -1, int r1 = -1, int expected = -2, bool detach = true) {
    PageBuffer a(sheet.scans[0]);
    PageBuffer b(sheet.scans[1]);
    const IMAGE_INFO scans[2] = {a.info, b.info};
    // r0 and r1 are the turns for the first and second scan by feed position, not by page. An
    // expected value of -2 means "take the code from the sheet's truth", so -2 itself cannot be
    // asked for as a code here.
    const int code = q.recog_attach(2, scans, hint, r0, -1, r1);
    EXPECT_EQ(code, expected == -2 ? sheet.truth.attach : expected);
    RecogEngine &engine = QuillonTools::Engine(q);
    // A negative code or a blank sheet leaves no registered page worth comparing, so the check
    // ends with the code. Codes of 0 and above still have to come with both pages in place.
    if (code >= 0 && !sheet.truth.blankSheet) {
      for (int page = 0; page < 2; ++page) {
        const cv::Mat *matched = engine.m_papers[page].pMatchedImage;
        ASSERT_NE(matched, nullptr);
        cv::Mat upsideDown;
        cv::rotate(sheet.printed[page], upsideDown, cv::ROTATE_180);
        const double right = Likeness(*matched, sheet.printed[page]);
        const double wrong =
            std::max(Likeness(*matched, sheet.printed[1 - page]), Likeness(*matched, upsideDown));
        // Likeness to the right page must beat both the other page and the same page upside down
        // by more than 0.2. With 0.80 against 0.50 the page passes; with 0.65 against 0.50 it
        // fails, because the side or turn is then not clearly told apart.
        EXPECT_GT(right, wrong + 0.2) << "page " << page << ": " << right << " against " << wrong;
      }
    }
    // Passing detach as false keeps the page images held, for tests that read them after the
    // attach. Such a test has to call recog_detach itself.
    if (detach)
      q.recog_detach();
  }

  static inline GeneratedTemplate *s_template = nullptr;
  // These three point into s_template, so they are usable only after the suite set-up and only
  // while that object lives.
  static inline sheetgen::SheetTemplate *s_sheet = nullptr;
  static inline std::string *s_json = nullptr;
  static inline std::array<cv::Mat, 2> *s_blank = nullptr;
};

TEST_F(AttachCorpusTest, EveryFeedIsIdentifiedAndRegistered) {
  // The profile is copied before it is changed, so the edits stay inside this test.
  sheetgen::Profile feeds = *sheetgen::FindProfile("hard");
  feeds.name = "feeds";
  feeds.quarterTurn = 0.4;
  feeds.halfTurn = 0.5;
  feeds.swapSides = 0.5;
  TZQuillon q;
  ASSERT_EQ(Setup(q, *s_json), 0);
  std::set<std::pair<int, int>> seen; // (front turn, front scan)
  for (int i = 0; i < 14; ++i) {
    const auto sheet = sheetgen::MakeSheet(*s_sheet, *s_blank, feeds, 7, i);
    SCOPED_TRACE("sheet " + sheet.truth.id);
    seen.insert({sheet.truth.scans[sheet.truth.frontScan].turn, sheet.truth.frontScan});
    ExpectAttached(q, sheet);
  }
  // Four quarter turns and two scan positions make 8 possible pairs. Without this count the loop
  // could pass on 14 sheets that were all fed in much the same way.
  EXPECT_GE(seen.size(), 6u) << "the feeds cover most turns on both sides";
}

TEST_F(AttachCorpusTest, FaultsGiveTheirCodes) {
  const sheetgen::Profile faults = *sheetgen::FindProfile("faults");
  TZQuillon q;
  ASSERT_EQ(Setup(q, *s_json), 0);
  std::set<int> codes;
  for (int i = 0; i < 7; ++i) {
    const auto sheet = sheetgen::MakeSheet(*s_sheet, *s_blank, faults, 3, i);
    SCOPED_TRACE("sheet " + sheet.truth.id + " " + sheet.truth.fault);
    codes.insert(sheet.truth.attach);
    ExpectAttached(q, sheet);
  }
  // The set is built from the truth's codes, and ExpectAttached has already matched each one to
  // the engine's answer. Together they show that the engine returned all five codes; a generator
  // that stopped making one of the faults would fail here.
  EXPECT_EQ(codes, (std::set<int>{0, RECOG_ERR_DOG_EAR, RECOG_ERR_FRONT_ANCHOR,
                                  RECOG_ERR_BACK_ANCHOR, RECOG_ERR_BOTH_ANCHOR}));
}

TEST_F(AttachCorpusTest, GivenSidesAndTurnsSkipIdentification) {
  sheetgen::Profile turned = *sheetgen::FindProfile("clean");
  turned.name = "turned";
  turned.halfTurn = 1.0;
  turned.swapSides = 1.0;
  TZQuillon q;
  ASSERT_EQ(Setup(q, *s_json), 0);
  const auto sheet = sheetgen::MakeSheet(*s_sheet, *s_blank, turned, 5, 0);
  const int front = sheet.truth.frontScan;
  // Gives the turn that cancels the scan's own: 90 becomes -90, -90 becomes 90 and 0 stays 0. A
  // half turn is its own inverse and is written as 180, not -180.
  auto undo = [](int turn) { return turn == 180 ? 180 : -turn; };
  const int r0 = undo(sheet.truth.scans[0].turn);
  const int r1 = undo(sheet.truth.scans[1].turn);
  ExpectAttached(q, sheet, front, r0, r1);
  // Two scans have the indices 0 and 1, so a front hint of 2 names no scan and the attach must
  // answer -1 even though the turns are right.
  ExpectAttached(q, sheet, 2, r0, r1, -1);
}

TEST_F(AttachCorpusTest, TurnedTemplateBacksAndTitleFindings) {
  Json::Value pages;
  Json::Reader().parse(*s_json, pages);
  pages[0]["isRotate"] = true;
  TZQuillon q;
  ASSERT_EQ(Setup(q, Json::FastWriter().write(pages)), 0);
  auto sheet = sheetgen::MakeSheet(*s_sheet, *s_blank, *sheetgen::FindProfile("clean"), 9, 0);
  // A reference, so the rotation below changes the sheet itself. The truth is not updated, but
  // ExpectAttached reads just its code and blank flag and compares with the upright printed pages,
  // so the extra half turn must be undone by the attach.
  cv::Mat &back = sheet.scans[1 - sheet.truth.frontScan];
  cv::rotate(back, back, cv::ROTATE_180);
  ExpectAttached(q, sheet);

  TZQuillon plain;
  ASSERT_EQ(Setup(plain, *s_json), 0);
  const auto clean = sheetgen::MakeSheet(*s_sheet, *s_blank, *sheetgen::FindProfile("clean"), 9, 1);
  tarnis::SetTextReader(std::make_unique<FixedTitleReader>(L"另一张答题卡"));
  ExpectAttached(plain, clean, -1, -1, -1, RECOG_ERR_TITLE_MISMATCH);
  Json::Value json;
  Json::Reader().parse(*s_json, json);
  // Puts the template's own title back, read from its pageID entry. The replaced reader would
  // otherwise stay in force for the white pages below and for later tests.
  tarnis::SetTextReader(std::make_unique<FixedTitleReader>(
      tarnis::WideFromUtf8(json[0]["pageID"]["content"].asString())));

  const cv::Mat white(clean.scans[0].size(), CV_8UC3, cv::Scalar(255, 255, 255));
  PageBuffer a(white);
  PageBuffer b(white);
  const IMAGE_INFO blank[2] = {a.info, b.info};
  EXPECT_EQ(plain.recog_attach(2, blank, -1, -1, -1, -1), -1) << "no title anywhere";
  plain.recog_detach();
}

TEST_F(AttachCorpusTest, ResultOutputAndRelease) {
  TZQuillon q;
  ASSERT_EQ(Setup(q, *s_json), 0);
  const auto sheet = sheetgen::MakeSheet(*s_sheet, *s_blank, *sheetgen::FindProfile("clean"), 4, 0);
  PageBuffer a(sheet.scans[0]);
  PageBuffer b(sheet.scans[1]);
  const IMAGE_INFO scans[2] = {a.info, b.info};
  ASSERT_EQ(q.recog_attach(2, scans, -1, -1, -1, -1), 0);

  std::string text;
  ASSERT_EQ(q.recog_fetch(text), 0);
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one compact line";
  Json::Value document;
  Json::Value config;
  ASSERT_TRUE(Json::Reader().parse(text, document));
  Json::Reader().parse(*s_json, config);
  // Parsed values are compared, not text, so spacing and number layout in the template do not
  // matter.
  EXPECT_EQ(document, config) << "an attach starts from the template's copy";

  std::string low;
  std::string high;
  std::string bare;
  // The parameters are OpenCV's id and value pairs: id 1 is the JPEG quality, so this asks for
  // quality 20 and the next call for 95.
  EXPECT_EQ(q.recog_image(0, ".jpg", low, {1, 20}), 0);
  EXPECT_EQ(q.recog_image(0, ".jpg", high, {1, 95}), 0);
  EXPECT_EQ(q.recog_image(0, "jpg", bare, {1, 20}), 0);
  EXPECT_EQ(low.substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_LT(low.size() * 2, high.size()) << "the quality parameter is honoured";
  EXPECT_EQ(bare, low);
  std::string back;
  EXPECT_EQ(q.recog_image(1, ".png", back, {}), 0);
  // A PNG begins with a non-letter byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(back.substr(1, 3), "PNG");
  EXPECT_EQ(q.recog_image(2, ".jpg", back, {}), -1);

  Answer_ answer;
  QuillonTools::Answers(q, answer);
  QuillonTools::Answers(q, answer);
  // Both calls fill the same answer. The group count must be even, as two equal batches would make
  // it, and the whole list must be in order of nIndex, with equal neighbours allowed.
  ASSERT_EQ(answer.vecGroups.size() % 2, 0u);
  for (size_t i = 1; i < answer.vecGroups.size(); ++i)
    EXPECT_LE(answer.vecGroups[i - 1].nIndex, answer.vecGroups[i].nIndex);

  EXPECT_LT(QuillonTools::Redress(q), 0) << "the straightened pages were given back";
  // Read before the detach, since the check is that the count falls once the page images are
  // released.
  const int usedAttached = QuillonTools::Used(q);
  EXPECT_EQ(q.recog_detach(), 0);
  EXPECT_LT(QuillonTools::Used(q), usedAttached) << "the page images go back to the pool";
  EXPECT_EQ(q.recog_detach(), 0);
  std::string kept = "kept";
  // With no sheet attached the call answers -2 and leaves the output string as it was. A page
  // number out of range on an attached sheet gave -1 above.
  EXPECT_EQ(q.recog_image(0, ".jpg", kept, {1, 20}), -2);
  EXPECT_EQ(kept, "kept");
  std::string after;
  q.recog_fetch(after);
  EXPECT_EQ(after, text) << "the document outlives the detach";
  q.recog_clearCache();
  q.recog_clearCache();
  EXPECT_LT(q.recog_attach(2, scans, -1, -1, -1, -1), 0) << "a cleared template needs set-up";
  q.recog_detach();
  ASSERT_EQ(Setup(q, *s_json), 0);
  EXPECT_EQ(q.recog_attach(2, scans, -1, -1, -1, -1), 0);
  q.recog_detach();
}

TEST_F(AttachCorpusTest, ColourScanTemplatesEncodeTheColourPage) {
  Json::Value pages;
  Json::Reader().parse(*s_json, pages);
  pages[0]["iscolorScan"] = true;
  TZQuillon q;
  ASSERT_EQ(Setup(q, Json::FastWriter().write(pages)), 0);
  auto sheet = sheetgen::MakeSheet(*s_sheet, *s_blank, *sheetgen::FindProfile("clean"), 6, 0);
  cv::Mat &front = sheet.scans[sheet.truth.frontScan];
  cv::rectangle(front, cv::Rect(0, 0, 40, 40), cv::Scalar(0, 0, 255), cv::FILLED); // red corner
  ExpectAttached(q, sheet, -1, -1, -1, -2, false);
  std::string encoded;
  ASSERT_EQ(q.recog_image(0, ".png", encoded, {}), 0);
  // IMREAD_UNCHANGED keeps the stored channel count. The default mode would turn a grey PNG into
  // three channels, and the channel check below would prove nothing.
  const cv::Mat page = cv::imdecode(std::vector<unsigned char>(encoded.begin(), encoded.end()),
                                    cv::IMREAD_UNCHANGED);
  ASSERT_GE(page.channels(), 3);
  cv::Mat channels[4];
  cv::split(page, channels);
  // Channels 0 and 2 are blue and red. In a grey page they are equal and the norm is 0; the red
  // corner, with blue 0 and red 255, guarantees a difference if colour survived.
  EXPECT_GT(cv::norm(channels[0], channels[2], cv::NORM_L1), 0.0) << "colour, not grey";
  q.recog_detach();
}

} // namespace
