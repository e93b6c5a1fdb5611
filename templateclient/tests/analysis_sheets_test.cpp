// The analysis requests with the real analysis library on generated blank sheets, sent by
// set_images and loaded by start_making_template as the browser does.
#include "server_fixture.h"

#include "layout_pages.h"
#include "speckled_page.h"

#include <fennix/page_rect.h>

#include <opencv2/imgcodecs.hpp>

using brisel_test::dataUrl;
using brisel_test::ServerFixture;
using fennix::PageRect;
using nlohmann::json;

namespace {

// The largest EdgeDistance, in pixels, at which a found box still counts as the printed one.
constexpr int kTolerance = 2;
constexpr int kSpeckledPage = 2; // the front with specks, after front and back

// The margin is added on each of the four sides: a rect at left 100 with width 50 and margin 15
// gives x 85 and width 80.
json rectParam(const sheetgen::TemplateRect &r, int margin = 0) {
  return {{"x", r.left - margin},
          {"y", r.top - margin},
          {"width", r.Width() + 2 * margin},
          {"height", r.Height() + 2 * margin}};
}

PageRect asPageRect(const sheetgen::TemplateRect &r) { return {r.left, r.top, r.right, r.bottom}; }

// A box of an answer as a rect; an impossible one when it is no box.
PageRect rectOf(const json &box) {
  // json::value throws on anything but an object, so other answers are turned into a rect whose
  // right edge lies left of its left edge, far from a printed box.
  if (!box.is_object())
    return {-100, -100, -200, -200};
  const int x = box.value("x", -100), y = box.value("y", -100);
  // The right and bottom edges are inclusive, hence the 1 taken off: x 10 and width 30 end at 39.
  return {x, y, x + box.value("width", -100) - 1, y + box.value("height", -100) - 1};
}

// PNG keeps the pixels exactly, so differences in the boxes cannot come from the encoding.
std::string pngDataUrlOf(const cv::Mat &page) {
  std::vector<std::uint8_t> png;
  cv::imencode(".png", page, png);
  return dataUrl("image/png", png);
}

// Runs the tests once for each layout name, against the real library: unlike the scripted tests,
// the set-up leaves the worker's library as it is.
class BriselAnalysisOnSheets : public ServerFixture,
                               public ::testing::WithParamInterface<std::string> {
protected:
  void SetUp() override {
    ServerFixture::SetUp();
    startWorker();
    m_client = connect("maker");
    const LayoutPages &pages = PagesOf(GetParam());
    // A plain copy of a cv::Mat shares its pixels, so without clone the specks would also land on
    // the front page that is sent as the clean one.
    cv::Mat speckled = pages.bgr[0].clone();
    AddSpecks(speckled, 80, 5);
    json param = json::array();
    for (const cv::Mat &page : {pages.bgr[0], pages.bgr[1], speckled})
      param.push_back({{"base64", pngDataUrlOf(page)}});
    const json stored = ask(*m_client, json{{"type", "set_images"}, {"param", param}});
    for (const auto &item : stored.value("data", json::array()))
      m_ids.push_back(item.value("id", ""));
    // A fatal failure in SetUp keeps the test body from running, so the tests can index the three
    // ids without checking. The reply is cut to 300 characters to keep the message readable.
    ASSERT_EQ(m_ids.size(), 3u) << stored.dump().substr(0, 300);
    ASSERT_EQ(ask(*m_client, json{{"type", "start_making_template"}}).value("errorCode", -1), 0);
  }

  const sheetgen::PageGeometry &page(int side) { return PagesOf(GetParam()).sheet.pages[side]; }

  // The data of a successful reply (null, and the test failed, otherwise).
  json data(const std::string &type, json param) {
    // Failures are reported here without ending the test, so callers check the shape of what they
    // get.
    const json reply = ask(*m_client, json{{"type", type}, {"param", std::move(param)}});
    EXPECT_EQ(reply.value("errorCode", -1), 0) << type << ": " << reply.dump().substr(0, 300);
    return reply.value("data", json());
  }

  // Every anchor from its rect enlarged by 15 px, on the image.
  void expectAnchorsFromDrawnBoxes(int side, int image, bool isDenoise) {
    // side chooses the printed geometry to compare with and image the uploaded picture to search.
    // They differ for the speckled page, which is image 2 but has the geometry of side 0.
    for (const auto &anchor : page(side).anchors) {
      const json found =
          data("manual_anchor",
               {{"id", m_ids[image]}, {"rect", rectParam(anchor, 15)}, {"isDenoise", isDenoise}});
      EXPECT_LE(fennix::EdgeDistance(rectOf(found), asPageRect(anchor)), kTolerance)
          << "side " << side << " anchor at " << anchor.left << "," << anchor.top << ": "
          << found.dump();
    }
  }

  // Every choice block's questions in order with their options.
  void expectChoiceBlocks(int side, int image, bool isDenoise) {
    // Questions of one block share their area, so its top left corner serves as the key. With top
    // first, the blocks are visited from top to bottom and then from left to right.
    std::map<std::pair<int, int>, std::vector<const sheetgen::ChoiceQuestion *>> blocks;
    for (const auto &question : page(side).questions)
      blocks[{question.area.top, question.area.left}].push_back(&question);
    for (const auto &[place, printed] : blocks) {
      SCOPED_TRACE("side " + std::to_string(side) + " block of question " +
                   std::to_string(printed.front()->index));
      // The first question's direction stands for its whole block and decides the type sent: 1 for
      // rows, 2 otherwise.
      const bool rows = printed.front()->direction == sheetgen::Direction::Row;
      const json found = data("recog_choice", {{"id", m_ids[image]},
                                               {"rect", rectParam(printed.front()->area)},
                                               {"type", rows ? 1 : 2},
                                               {"isDenoise", isDenoise}});
      const json questions = found.value("questions", json::array());
      // Ends this helper, not the whole test, before the loop below could index past the shorter
      // list.
      ASSERT_EQ(questions.size(), printed.size()) << found.dump().substr(0, 300);
      for (std::size_t q = 0; q < printed.size(); ++q) {
        // The answer numbers the questions from 1 within the block; the sheet's own question
        // number appears only in the messages.
        EXPECT_EQ(questions[q]["index"], q + 1);
        const json &options = questions[q]["options"];
        ASSERT_EQ(options.size(), printed[q]->options.size()) << "question " << printed[q]->index;
        for (std::size_t o = 0; o < options.size(); ++o)
          EXPECT_LE(fennix::EdgeDistance(rectOf(options[o]), asPageRect(printed[q]->options[o])),
                    kTolerance)
              << "question " << printed[q]->index << " option " << o;
      }
    }
  }

  void expectNumberGrid(int image, bool isDenoise) {
    // The exam number is looked for in the front's geometry whichever image is given, so image
    // must be the front or its speckled copy.
    const auto &columns = page(0).numberColumns;
    const json found = data("recog_number", {{"id", m_ids[image]},
                                             {"rect", rectParam(page(0).examNumberRect)},
                                             {"isDenoise", isDenoise}});
    const json answered = found.value("columns", json::array());
    ASSERT_EQ(answered.size(), columns.size()) << found.dump().substr(0, 300);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const json &cells = answered[c]["cells"];
      ASSERT_EQ(cells.size(), 10u) << "column " << c;
      for (std::size_t digit = 0; digit < 10; ++digit) {
        EXPECT_LE(fennix::EdgeDistance(rectOf(cells[digit]), asPageRect(columns[c].cells[digit])),
                  kTolerance)
            << "column " << c << " digit " << digit;
        // The cells come in the order of their digits, so the fourth cell must hold the value 3.
        EXPECT_EQ(cells[digit]["value"], digit);
      }
    }
  }

  std::unique_ptr<ProbeClient> m_client;
  std::vector<std::string> m_ids; // front, back, front with specks
};

} // namespace

TEST_P(BriselAnalysisOnSheets, ManualAnchorFindsEachAnchorInItsDrawnBox) {
  expectAnchorsFromDrawnBoxes(0, 0, false);
  expectAnchorsFromDrawnBoxes(1, 1, false);
}

TEST_P(BriselAnalysisOnSheets, AutoAnchorGivesExactlyThePagesAnchors) {
  // Both pages go into one request, and the answer is told apart by id.
  const json found = data("auto_anchor", {m_ids[0], m_ids[1]});
  for (int side = 0; side < 2; ++side) {
    const json anchors = found.value(m_ids[side], json::array());
    const auto &printed = page(side).anchors;
    // Equal counts together with a match for each printed anchor rule out both missed and surplus
    // boxes, while the order of the boxes stays free.
    ASSERT_EQ(anchors.size(), printed.size()) << "side " << side << ": " << anchors.dump();
    for (const auto &anchor : printed)
      EXPECT_TRUE(std::any_of(anchors.begin(), anchors.end(),
                              [&](const json &box) {
                                return fennix::EdgeDistance(rectOf(box), asPageRect(anchor)) <=
                                       kTolerance;
                              }))
          << "side " << side << " anchor at " << anchor.left << "," << anchor.top;
  }
}

TEST_P(BriselAnalysisOnSheets, RecogChoiceGivesEachBlocksQuestionsInOrder) {
  expectChoiceBlocks(0, 0, false);
  expectChoiceBlocks(1, 1, false);
}

TEST_P(BriselAnalysisOnSheets, RecogNumberGivesEveryColumnsTenCells) {
  // Layouts without number columns have no grid to compare, so they are skipped rather than
  // passed.
  if (page(0).numberColumns.empty())
    GTEST_SKIP() << "the exam number is a printed code";
  expectNumberGrid(0, false);
}

TEST_P(BriselAnalysisOnSheets, DenoisedAnalysisOfASpeckledPageGivesTheSameBoxes) {
  // The specks must not move a box beyond the tolerance that holds for the clean page.
  expectAnchorsFromDrawnBoxes(0, kSpeckledPage, true);
  expectChoiceBlocks(0, kSpeckledPage, true);
  // A plain condition instead of a skip, since the anchors and choices above have already been
  // checked for this layout.
  if (!page(0).numberColumns.empty())
    expectNumberGrid(kSpeckledPage, true);
}

// A drawn area without bubbles is a failed analysis, not an empty success.
TEST_P(BriselAnalysisOnSheets, AnAreaWithoutBubblesIsRefused) {
  // A small square in the page's top left corner, of valid size, so the refusal has to come from
  // the analysis and not from the parameter checks.
  const json blank{{"x", 2}, {"y", 2}, {"width", 40}, {"height", 40}};
  for (const char *type : {"recog_choice", "recog_number"}) {
    const json reply =
        ask(*m_client, json{{"type", type}, {"param", {{"id", m_ids[0]}, {"rect", blank}}}});
    // A reply without an errorCode reads as 0 here and fails the check.
    EXPECT_NE(reply.value("errorCode", 0), 0) << type << ": " << reply.dump();
    EXPECT_TRUE(reply.value("data", json()).is_null()) << type << ": " << reply.dump();
  }
}

// Square boxes, round bubbles, and square bubbles as large as the write-in boxes above the grid.
INSTANTIATE_TEST_SUITE_P(Layouts, BriselAnalysisOnSheets,
                         ::testing::Values("a4-200", "a4-300", "a4-200+round",
                                           "letter-80-digital@200+box"),
                         [](const auto &info) { return TestNameOf(info.param); });
