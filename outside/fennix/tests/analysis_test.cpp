// The analysis of every built-in layout's blank pages through the library object, as the
// editor calls it: blocks, choice areas, number grids, anchors, titles.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "editor_fixture.h"
#include "fennix/page_rect.h"
#include "sheetgen/template_json.h"
#include "speckled_page.h"
#include "tarnis.h"
#include "tarnis_text.h"

namespace {

using fennix::EdgeDistance;
using fennix::PageRect;

// The largest EdgeDistance at which a found rect still counts as the printed one.
constexpr int kTolerance = 2;

// Runs each test once for each layout name. Editor() hands out a reference to pages and objects
// that other tests may use too, so a test that changes a page clones it and sets up an interfaceP
// of its own.
class LayoutAnalysisTest : public ::testing::TestWithParam<std::string> {
protected:
  EditorPages &Editor() { return EditorPagesOf(GetParam()); }
  const sheetgen::PageGeometry &Page(int side) { return Editor().pages->sheet.pages[side]; }
};

// What RecBlack finds from a rect; the result and the first point.
std::pair<int, PageRect> RecBlack(interfaceP &fennix, const PageRect &r) {
  std::string reply;
  const int result = fennix.InterfaceRecBlack(r.left, r.top, r.right, r.bottom, reply);
  const auto points = fennix::PointsOf(fennix::ParseReply(reply));
  // Without points in the reply the rect is a default PageRect, so the result has to be looked at
  // along with it.
  return {result, points.empty() ? PageRect{} : points.front()};
}

// The printed rects that a black block call should find one at a time: the anchors first, then the
// boxes.
std::vector<PageRect> BlocksToFind(const sheetgen::PageGeometry &page) {
  std::vector<PageRect> blocks;
  for (const auto &anchor : page.anchors)
    blocks.push_back(AsPageRect(anchor));
  for (const auto &box : page.boxes)
    blocks.push_back(AsPageRect(box.rect));
  return blocks;
}

TEST_P(LayoutAnalysisTest, EveryAnchorAndIsolatedBoxIsFoundFromARectAroundIt) {
  for (int side = 0; side < 2; ++side)
    for (const PageRect &block : BlocksToFind(Page(side)))
      for (const int margin : {8, 12, 16, 20, 25}) {
        // The margins change how much paper the rect takes in, and the answer must stay the
        // printed block. Handing back the rect it was given would not pass: even the smallest
        // margin, 8, is beyond kTolerance.
        const auto [result, found] = RecBlack(*Editor().fennix[side], fennix::Grow(block, margin));
        EXPECT_EQ(result, 1) << "side " << side << " block at " << block.left << "," << block.top
                             << " margin " << margin;
        EXPECT_LE(EdgeDistance(found, block), kTolerance)
            << "side " << side << " block at " << block.left << "," << block.top << " margin "
            << margin << " found " << found.left << "," << found.top << "," << found.right << ","
            << found.bottom;
      }
}

TEST_P(LayoutAnalysisTest, ARectOverTwoAnchorsAndABlankAreaAreRefused) {
  for (int side = 0; side < 2; ++side) {
    const auto &anchors = Page(side).anchors;
    // A side with fewer than two anchors cannot make the ambiguous case and is passed over.
    if (anchors.size() < 2)
      continue;
    const PageRect a = AsPageRect(anchors[0]);
    const PageRect b = AsPageRect(anchors[1]);
    // The smallest rect over both anchors, widened by 8 so that neither outline is cut by its
    // edge.
    const PageRect both = fennix::Grow({std::min(a.left, b.left), std::min(a.top, b.top),
                                        std::max(a.right, b.right), std::max(a.bottom, b.bottom)},
                                       8);
    EXPECT_EQ(RecBlack(*Editor().fennix[side], both).first, FENNIX_AMBIGUOUS) << "side " << side;
  }
  // Between the first anchor and the page's edge nothing is printed.
  const PageRect anchor = AsPageRect(Page(0).anchors[0]);
  // A strip from 40 to 5 pixels above the anchor: a top of 60 gives rows 20 to 55. The last 5
  // pixels keep the anchor's own edge out, and the clamp to 0 keeps the strip on the page when the
  // anchor is near its top.
  const PageRect blank{anchor.left - 30, std::max(0, anchor.top - 40), anchor.right + 30,
                       std::max(0, anchor.top - 5)};
  EXPECT_EQ(RecBlack(*Editor().fennix[0], blank).first, FENNIX_NOT_FOUND);
}

// The questions of one printed block of questions, in order.
std::map<std::pair<int, int>, std::vector<const sheetgen::ChoiceQuestion *>>
QuestionsByArea(const sheetgen::PageGeometry &page) {
  // Keyed by top, then left, so walking the map goes down the page and from left to right among
  // blocks with the same top. The pointers lead into page.questions and are valid only as long as
  // the page geometry is.
  std::map<std::pair<int, int>, std::vector<const sheetgen::ChoiceQuestion *>> areas;
  for (const auto &question : page.questions)
    areas[{question.area.top, question.area.left}].push_back(&question);
  return areas;
}

// The choice questions an area gives after the editor's regrouping (rows) or as replied.
nlohmann::json Questions(interfaceP &fennix, const PageRect &r, sheetgen::Direction direction) {
  return fennix::LaidOutQuestions(fennix, r, direction == sheetgen::Direction::Row ? 0 : 1);
}

void ExpectQuestionsAsPrinted(const nlohmann::json &found,
                              const std::vector<const sheetgen::ChoiceQuestion *> &printed) {
  // A failed ASSERT leaves this helper but not the test that called it. It is needed before the
  // loop, which indexes both lists by the same q.
  ASSERT_EQ(found.size(), printed.size());
  for (std::size_t q = 0; q < printed.size(); ++q) {
    const auto &options = found[q]["options"];
    ASSERT_EQ(options.size(), printed[q]->options.size()) << "question " << printed[q]->index;
    for (std::size_t j = 0; j < options.size(); ++j)
      EXPECT_LE(EdgeDistance(fennix::RectOf(options[j]), AsPageRect(printed[q]->options[j])),
                kTolerance)
          << "question " << printed[q]->index << " option " << j;
  }
}

TEST_P(LayoutAnalysisTest, EveryChoiceBlockGivesItsQuestionsInOrder) {
  for (int side = 0; side < 2; ++side)
    for (const auto &[place, printed] : QuestionsByArea(Page(side))) {
      // The checks fail inside a shared helper, so the trace is what names the side and the block.
      SCOPED_TRACE("side " + std::to_string(side) + " block of question " +
                   std::to_string(printed.front()->index));
      // The first question's area and direction stand for the whole block, whose questions were
      // collected by the corner of that area.
      ExpectQuestionsAsPrinted(Questions(*Editor().fennix[side], AsPageRect(printed.front()->area),
                                         printed.front()->direction),
                               printed);
    }
}

// One rect over a whole row of side-by-side blocks: regrouped, block by block.
TEST_P(LayoutAnalysisTest, ARowOfBlocksIsRegroupedBlockByBlock) {
  const auto areas = QuestionsByArea(Page(0));
  const auto first = areas.begin();
  if (first->second.front()->direction != sheetgen::Direction::Row)
    GTEST_SKIP() << "the first blocks have their options one under another";
  PageRect row = AsPageRect(first->second.front()->area);
  std::vector<const sheetgen::ChoiceQuestion *> printed;
  // Blocks with the top of the first one make up the row. Their top is the same, so only the other
  // three edges have to grow.
  for (const auto &[place, questions] : areas)
    if (place.first == first->first.first) {
      const PageRect area = AsPageRect(questions.front()->area);
      row = {std::min(row.left, area.left), row.top, std::max(row.right, area.right),
             std::max(row.bottom, area.bottom)};
      // Each block's questions are added together, left block first. For two blocks of five that
      // means the five of the left block and then the five of the right, not line by line across
      // both.
      printed.insert(printed.end(), questions.begin(), questions.end());
    }
  // With five questions or fewer the row might be a single block, and the regrouping would go
  // untested.
  ASSERT_GT(printed.size(), 5u);
  ExpectQuestionsAsPrinted(Questions(*Editor().fennix[0], row, sheetgen::Direction::Row), printed);
}

// Filled bubbles, some spilling over their outline, are options as the blank ones are.
TEST_P(LayoutAnalysisTest, FilledBubblesAreOptionsToo) {
  // Cloned, because the bubbles are painted into it and the original belongs to the shared pages.
  cv::Mat grey = Editor().pages->grey[0].clone();
  const auto areas = QuestionsByArea(Page(0));
  const auto &[place, printed] = *areas.begin();
  for (std::size_t q = 0; q < printed.size(); ++q) {
    // Fills one bubble a question and moves one option along each time: with four options,
    // questions 0 to 5 fill options 0, 1, 2, 3, 0 and 1.
    const PageRect box = AsPageRect(printed[q]->options[q % printed[q]->options.size()]);
    // Even questions are filled to the outline and odd ones a pixel past it on each side, so a box
    // 20 wide gets an ellipse 22 wide.
    const int spill = static_cast<int>(q % 2);
    cv::ellipse(
        grey,
        cv::RotatedRect(cv::Point2f((box.left + box.right) / 2.0f, (box.top + box.bottom) / 2.0f),
                        cv::Size2f(static_cast<float>(box.Width() + 2 * spill),
                                   static_cast<float>(box.Height() + 2 * spill)),
                        0.0f),
        cv::Scalar(40), cv::FILLED);
  }
  cv::Mat bgra;
  cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
  // An object of its own, so the shared one keeps the unfilled page as its analysis image.
  interfaceP fennix;
  cv::Mat kept;
  ASSERT_EQ(fennix::SetUpAsEditor(fennix, bgra, kept), 0);
  ExpectQuestionsAsPrinted(
      Questions(fennix, AsPageRect(printed.front()->area), printed.front()->direction), printed);
}

TEST_P(LayoutAnalysisTest, TheNumberGridGivesTenCellsPerDigit) {
  const auto &columns = Page(0).numberColumns;
  if (columns.empty())
    GTEST_SKIP() << "the exam number is a printed code";
  const PageRect area = AsPageRect(Page(0).examNumberRect);
  std::string reply;
  // The call answers with the number of columns it found, which must be the printed number before
  // the columns are compared by index.
  ASSERT_EQ(
      Editor().fennix[0]->InterfaceSetArea(area.left, area.top, area.right, area.bottom, 3, reply),
      static_cast<int>(columns.size()));
  const auto found = fennix::ParseReply(reply)["number"];
  EXPECT_EQ(found["type"], 3);
  EXPECT_TRUE(found["leftOut"].is_array() && found["leftOut"].empty()) << found["leftOut"];
  ASSERT_EQ(found["choice"].size(), columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const auto &cells = found["choice"][c]["options"];
    ASSERT_EQ(cells.size(), 10u) << "column " << c;
    for (std::size_t digit = 0; digit < 10; ++digit) {
      EXPECT_LE(EdgeDistance(fennix::RectOf(cells[digit]), AsPageRect(columns[c].cells[digit])),
                kTolerance)
          << "column " << c << " digit " << digit;
      // The fifth number, behind the four edges, is the digit the cell stands for.
      EXPECT_EQ(cells[digit][4], digit);
    }
  }
}

// Closed strokes of the printed title (口, 日, 0) and whole bold characters (期, 量, whose outer
// strokes close like a box) are no bubbles: the title drawn as a choice area, tightly or with
// room around it, is refused as a blank area is.
TEST_P(LayoutAnalysisTest, TheTitleDrawnAsAChoiceAreaHasNoQuestion) {
  for (int side = 0; side < 2; ++side)
    for (const int margin : {0, 6, 16}) {
      // A margin of 0 cuts the title tightly, and 6 and 16 leave paper around it. Each rect goes
      // through all three choice directions, which makes 18 calls for a layout.
      const PageRect title = fennix::Grow(AsPageRect(Page(side).titleRect), margin);
      for (const char *call : {"row", "col", "special"}) {
        std::string reply;
        EXPECT_EQ(fennix::AreaCall(*Editor().fennix[side], call, title, reply), FENNIX_NOT_FOUND)
            << "side " << side << " margin " << margin << " " << call << ": " << reply;
      }
    }
}

TEST_P(LayoutAnalysisTest, AllAnchorsAreExactlyThePrintedOnes) {
  for (int side = 0; side < 2; ++side) {
    std::string reply;
    const auto &anchors = Page(side).anchors;
    // The equal count is half of the proof: with each printed anchor matched below, it leaves no
    // place for a rect that is not an anchor.
    ASSERT_EQ(Editor().fennix[side]->InterfaceGetAllAnchors(reply),
              static_cast<int>(anchors.size()))
        << "side " << side;
    const std::vector<PageRect> found = fennix::PointsOf(fennix::ParseReply(reply));
    // Searched rather than compared by index, so the order of the reply does not matter.
    for (const auto &anchor : anchors)
      EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                              [&](const PageRect &rect) {
                                return EdgeDistance(rect, AsPageRect(anchor)) <= kTolerance;
                              }))
          << "side " << side << " anchor at " << anchor.left << "," << anchor.top;
  }
}

TEST_P(LayoutAnalysisTest, TheFrontTitleReadsAsTheTemplatesContent) {
  tarnis::SetTextReader(nullptr);
  const PageRect title = AsPageRect(Page(0).titleRect);
  std::wstring text;
  ASSERT_EQ(
      Editor().fennix[0]->InterfaceOCR(title.left, title.top, title.right, title.bottom, text), 0);
  std::string content = Editor().pages->sheet.layout.frontTitle;
  // Only the template's text loses its spaces, so the title has to be read without any for the two
  // to be equal.
  std::erase(content, ' ');
  EXPECT_EQ(tarnis::Utf8FromWide(text), content);
}

// Specks of 1 to 10 pixels go with the editor's level, and the blocks are found as before.
TEST_P(LayoutAnalysisTest, AfterDenoisingTheSameBlocksAreFound) {
  for (int side = 0; side < 2; ++side) {
    // Cloned because the specks are drawn into it and the denoising then rewrites the same buffer.
    cv::Mat page = Editor().kept[side].clone();
    AddSpecks(page, 80, 11 + side);
    interfaceP fennix;
    // The result is the number of specks removed: 80 were added and 80 must go.
    ASSERT_EQ(fennix.InterfaceDenoise(page.data, static_cast<int>(page.step * page.rows), 4,
                                      page.cols, page.rows, static_cast<int>(page.step), 12),
              80);
    // The largest difference of any byte is 0, so the specks are gone and no print went with them.
    EXPECT_EQ(cv::norm(page, Editor().kept[side], cv::NORM_INF), 0.0);
    cv::Mat kept;
    // Denoising stores no analysis image, so the page has to be set up before the blocks can be
    // looked for.
    ASSERT_EQ(fennix::SetUpAsEditor(fennix, page, kept), 0);
    for (const PageRect &block : BlocksToFind(Page(side))) {
      const auto [result, found] = RecBlack(fennix, fennix::Grow(block, 16));
      EXPECT_EQ(result, 1);
      EXPECT_LE(EdgeDistance(found, block), kTolerance);
    }
  }
}

// GoogleTest does not take a hyphen in a test name, and layout names such as a4-200 have one, so
// each instance is named through TestNameOf.
INSTANTIATE_TEST_SUITE_P(Layouts, LayoutAnalysisTest, ::testing::ValuesIn(LayoutNames()),
                         [](const auto &info) { return TestNameOf(info.param); });

} // namespace
