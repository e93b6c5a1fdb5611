// The judgement rules on drawn pages: snapping, the split of each question, the blank-page
// test, the fallback against the reference grey, the twins of the flat list, the number grid
// and the single-box thresholds.
#include <functional>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include <quillon/isolated_option.h>
#include <quillon/number_grid.h>
#include <quillon/option_judgement.h>
#include <quillon/option_measure.h>
#include <quillon/template_analysis.h>

namespace quillon {
namespace {

constexpr int kPaper = 235;
constexpr int kPrint = 90;

// A page with a grid of printed option outlines, boxes of width x height pixels 20 apart; Fill()
// inks one.
struct DrawnPage {
  int width = 30;
  int height = 20;
  cv::Mat grey;
  cv::Mat output;
  TemplatePage page;
  PaperSlot slot;

  DrawnPage(int questions, int options, int boxWidth = 30, int boxHeight = 20)
      : width(boxWidth), height(boxHeight),
        grey(40 + questions * (boxHeight + 20), 60 + options * (boxWidth + 20), CV_8UC1) {
    grey.setTo(kPaper);
    output = cv::Mat(grey.size(), CV_8UC3, cv::Scalar(kPaper, kPaper, kPaper));
    for (int q = 0; q < questions; ++q) {
      OptionGroup group;
      group.nIndex = q + 1;
      for (int j = 0; j < options; ++j) {
        OptionBox box;
        box.rcBox = Box(q, j);
        box.nGroup = q;
        box.nPosition = j;
        box.nQuestion = q + 1;
        box.dReference = 220.0;
        cv::rectangle(grey, ToRect(box.rcBox), cv::Scalar(kPrint), 1);
        group.vecBoxes.push_back(box);
        page.m_vecOptions.push_back(box);
      }
      page.m_vecChoice.push_back(group);
    }
    page.m_nGapX = 20;
    page.m_nGapY = 20;
    slot.vecChoiceGroups = page.m_vecChoice;
    slot.vecOptions = page.m_vecOptions;
    slot.pMatchedImage = &grey;
    slot.pOutputImage = &output;
  }
  TemplateRect Box(int q, int j) const {
    const int left = 30 + j * (width + 20);
    const int top = 20 + q * (height + 20);
    return {left, top, left + width - 1, top + height - 1};
  }
  static cv::Rect ToRect(const TemplateRect &r) { return {r.left, r.top, r.Width(), r.Height()}; }
  void Fill(int q, int j, int grey_level = 60) {
    cv::rectangle(grey, ToRect(Box(q, j)), cv::Scalar(grey_level), cv::FILLED);
  }
  // Prints a letter of `ink` pixels (a bar that many rows high) inside box (q, j), on the sheet
  // as on the template: empty bubbles that differ only by their print.
  void Letter(int q, int j, int rows, int grey_level = kPrint) {
    const TemplateRect box = Box(q, j);
    cv::rectangle(grey, cv::Rect(box.left + 8, box.top + 4, 14, rows), cv::Scalar(grey_level),
                  cv::FILLED);
  }
  // Measures every box on the page as it is now, as set-up measures the blank template.
  void CalibrateOnPage() {
    std::vector<TemplatePage> pages(1);
    pages[0].m_vecOptions = page.m_vecOptions;
    pages[0].m_nGapX = page.m_nGapX;
    pages[0].m_nGapY = page.m_nGapY;
    cv::Mat blank = grey.clone();
    pages[0].m_pTemplate = &blank;
    CalibrateOptionBoxes(pages);
    for (std::size_t i = 0; i < page.m_vecOptions.size(); ++i) {
      for (OptionBox *box : {&page.m_vecOptions[i], &slot.vecOptions[i]}) {
        box->dEmptyGrey = pages[0].m_vecOptions[i].dEmptyGrey;
        box->dEmptyPaperGrey = pages[0].m_vecOptions[i].dEmptyPaperGrey;
        box->dEmptyPeakGrey = pages[0].m_vecOptions[i].dEmptyPeakGrey;
        box->dEmptyStrokeShare = pages[0].m_vecOptions[i].dEmptyStrokeShare;
        box->dEmptyPencilShare = pages[0].m_vecOptions[i].dEmptyPencilShare;
        box->dEmptyDarkSides = pages[0].m_vecOptions[i].dEmptyDarkSides;
      }
    }
  }
  // Darkens box (q, j) and a little around it, print and all, to share of its grey: a smudge.
  void Soil(int q, int j, double share) {
    const cv::Rect around = ToRect(Box(q, j)) + cv::Point(-3, -3) + cv::Size(6, 6);
    grey(around).convertTo(grey(around), -1, share);
  }
  // Darkens a band from the last rows of box (q, j) to well below it to share of its grey: a
  // smudge beside the bubble that draws the located box onto itself.
  void SoilBelow(int q, int j, double share) {
    const TemplateRect box = Box(q, j);
    cv::Mat below = grey(cv::Rect(box.left - 3, box.bottom - 2, box.Width() + 6, 9));
    below.convertTo(below, -1, share);
  }
  // Pencil strokes of grey 60, two pixels wide, corner to corner across box (q, j): a cross.
  void Cross(int q, int j) {
    const TemplateRect box = Box(q, j);
    cv::line(grey, {box.left + 2, box.top + 2}, {box.right - 2, box.bottom - 2}, cv::Scalar(60), 2);
    cv::line(grey, {box.left + 2, box.bottom - 2}, {box.right - 2, box.top + 2}, cv::Scalar(60), 2);
  }
  // Pencil pressed lightly over an oval of box (q, j), size times the box and moved aside by a
  // share of its width: every pixel multiplied by a grain around grey_level over the paper.
  void Shade(int q, int j, int grey_level, double size = 0.9, double aside = 0.0) {
    const TemplateRect box = Box(q, j);
    cv::RNG grain(static_cast<uint64_t>(100 * q + j + 1));
    const double cx = (box.left + box.right) / 2.0 + aside * box.Width();
    const double cy = (box.top + box.bottom) / 2.0;
    const double rx = size * box.Width() / 2.0;
    const double ry = size * box.Height() / 2.0;
    for (int y = box.top - 2; y <= box.bottom + 2; ++y)
      for (int x = box.left - 2; x <= box.right + box.Width(); ++x) {
        const double u = (x - cx) / rx;
        const double v = (y - cy) / ry;
        if (u * u + v * v > 1.0)
          continue;
        const double factor = (grey_level + grain.gaussian(14.0)) / kPaper;
        grey.at<uchar>(y, x) = cv::saturate_cast<uchar>(grey.at<uchar>(y, x) * factor);
      }
  }
  // An even grey over box (q, j) alone, print and all, at share of its grey: a smear.
  void Smear(int q, int j, double share) {
    cv::Mat inside = grey(ToRect(Box(q, j)));
    inside.convertTo(inside, -1, share);
  }
  std::vector<int> Marks(int q) const {
    std::vector<int> marks;
    for (const OptionBox &box : slot.vecChoiceGroups[q].vecBoxes)
      marks.push_back(box.nMark);
    return marks;
  }
};

TEST(SnapBox, FollowsThePrintWithinItsMargins) {
  cv::Mat image(100, 200, CV_8UC1, cv::Scalar(kPaper));
  cv::rectangle(image, cv::Rect(53, 42, 30, 20), cv::Scalar(kPrint), 1); // printed 3 right, 2 down
  const TemplateRect box{50, 40, 79, 59};
  TemplateRect snapped;
  SnapBox(image, box, snapped, 0, 0);
  EXPECT_EQ(snapped, (TemplateRect{50, 40, 78, 58})) << "margins 0: one narrower and lower";
  SnapBox(image, box, snapped, 5, 5);
  EXPECT_EQ(snapped.left, 53);
  EXPECT_EQ(snapped.top, 42);
  EXPECT_EQ(snapped.Width(), box.Width() - 1);
  SnapBox(image, box, snapped, 2, 1); // the print lies beyond the margins: as far as allowed
  EXPECT_EQ(snapped.left, 52);
  EXPECT_EQ(snapped.top, 41);
}

TEST(SnapBox, SmallBoxesGetSmallMargins) {
  cv::Mat image(50, 50, CV_8UC1, cv::Scalar(kPaper));
  image(cv::Rect(22, 21, 5, 5)).setTo(40); // 5 x 5 box inked 2 right, 1 down
  TemplateRect located;
  const double dark = BoxDarkRatio(image, {20, 20, 24, 24}, located);
  EXPECT_EQ(located, (TemplateRect{22, 21, 25, 24})) << "margins 2 and 2, no shrink";
  EXPECT_DOUBLE_EQ(dark, 1.0);
  EXPECT_EQ(SnapBoxStd(image, {20, 20, 19, 24}, located), -1);
}

TEST(GroupSplits, TakeTheLargestJumpUnlessALaterOneIsBarelyLarger) {
  struct Case {
    std::vector<double> means;
    double gap;
    double split;
  };
  const Case cases[] = {
      {{220, 60, 210, 215}, 150, 135}, // one filled bubble
      {{100, 124, 149}, 24, 112},      // 24 then 25: the darker jump stays
      {{100, 124, 150.0}, 26, 137},    // 24 then 26: the later jump is clearly larger
  };
  for (const Case &c : cases) {
    PaperSlot slot;
    OptionGroup group;
    for (std::size_t j = 0; j < c.means.size(); ++j) {
      OptionBox box;
      box.dMeanGrey = c.means[j];
      box.nPosition = static_cast<int>(j);
      group.vecBoxes.push_back(box);
    }
    slot.vecChoiceGroups.push_back(group);
    FindGroupSplits(slot);
    EXPECT_DOUBLE_EQ(slot.vecChoiceGroups[0].dMaxGap, c.gap);
    EXPECT_DOUBLE_EQ(slot.vecChoiceGroups[0].dSplitGrey, c.split);
  }
}

TEST(BlankPage, DarkestOptionsNearThePaperMeanNothingWasFilled) {
  EXPECT_TRUE(IsBlankPage(240, 0));
  EXPECT_TRUE(IsBlankPage(235, 240));
  EXPECT_TRUE(IsBlankPage(200, 220));
  EXPECT_FALSE(IsBlankPage(199, 205));
  EXPECT_FALSE(IsBlankPage(210, 240)) << "30 levels apart";
}

TEST(OptionJudgement, OneFilledBubblePerQuestion) {
  DrawnPage drawn(3, 4);
  drawn.Fill(0, 2);
  drawn.Fill(1, 0);
  drawn.Fill(2, 3);
  ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
  EXPECT_EQ(drawn.Marks(0), (std::vector<int>{0, 0, 2, 0}));
  EXPECT_EQ(drawn.Marks(1), (std::vector<int>{2, 0, 0, 0}));
  EXPECT_EQ(drawn.Marks(2), (std::vector<int>{0, 0, 0, 2}));
  const cv::Vec3b drawnEdge =
      drawn.output.at<cv::Vec3b>(drawn.slot.vecChoiceGroups[0].vecBoxes[2].rcFound.top,
                                 drawn.slot.vecChoiceGroups[0].vecBoxes[2].rcFound.left + 5);
  EXPECT_EQ(drawnEdge, cv::Vec3b(0, 255, 0)) << "marked boxes are drawn in green";
}

TEST(OptionJudgement, SeveralFilledBubblesAreEachMarked) {
  DrawnPage drawn(2, 5);
  for (int j : {0, 2, 3})
    drawn.Fill(0, j);
  drawn.Fill(1, 1);
  ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
  EXPECT_EQ(drawn.Marks(0), (std::vector<int>{2, 0, 2, 2, 0}));
}

TEST(OptionJudgement, WithoutAJumpBoxesAreComparedWithTheirReference) {
  DrawnPage drawn(2, 4);
  for (int j = 0; j < 4; ++j)
    drawn.Fill(0, j); // every bubble filled: no jump of 20
  drawn.Fill(1, 1);
  ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
  EXPECT_EQ(drawn.Marks(0), (std::vector<int>{2, 2, 2, 2}));
  EXPECT_LT(drawn.slot.vecChoiceGroups[0].dMaxGap, kLeastSplitGap);

  DrawnPage pale(2, 4);
  for (int j = 0; j < 4; ++j)
    pale.Fill(0, j, 175); // 45 below the reference of 220: not enough
  pale.Fill(1, 1);
  ASSERT_EQ(JudgeObjections(pale.page, pale.slot), 0);
  EXPECT_EQ(pale.Marks(0), (std::vector<int>{0, 0, 0, 0}));
}

// Bubbles whose printed letters differ by more than the least split: the split of an unanswered
// question falls between letters, and only the box measured empty on the template tells them
// from marks.
TEST(OptionJudgement, EmptyBubblesWithBolderLettersAreNotMarks) {
  DrawnPage drawn(4, 4);
  for (int q = 0; q < 4; ++q)
    for (int j = 0; j < 4; ++j)
      drawn.Letter(q, j, j == 1 ? 12 : 3); // every B printed bold
  drawn.CalibrateOnPage();
  drawn.Fill(0, 2);
  ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
  EXPECT_GE(drawn.slot.vecChoiceGroups[1].dMaxGap, kLeastSplitGap) << "the letters alone split";
  EXPECT_EQ(drawn.Marks(0), (std::vector<int>{0, 0, 2, 0}));
  for (int q = 1; q < 4; ++q)
    EXPECT_EQ(drawn.Marks(q), (std::vector<int>{0, 0, 0, 0})) << "question " << q;
}

// Every option filled, one of them more lightly: the largest jump lies between filled boxes.
TEST(OptionJudgement, AQuestionFilledThroughoutIsMarkedThroughout) {
  struct Case {
    std::vector<int> fills; // grey of each option's fill, 0 for none
    std::vector<int> marks;
  };
  const Case cases[] = {
      {{110, 40, 40, 40, 40}, {2, 2, 2, 2, 2}},
      {{40, 40, 115, 40, 0}, {2, 2, 2, 2, 0}},
      {{40, 0, 0, 0, 0}, {2, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    DrawnPage drawn(3, 5);
    drawn.CalibrateOnPage();
    for (int j = 0; j < 5; ++j)
      if (c.fills[j] > 0)
        drawn.Fill(0, j, c.fills[j]);
    drawn.Fill(1, 3);
    ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
    EXPECT_EQ(drawn.Marks(0), c.marks);
    EXPECT_EQ(drawn.Marks(1), (std::vector<int>{0, 0, 0, 2, 0}));
  }
}

// Dirt and residue darken a box and its print by a fifth at most, all over it or over a part,
// which in an unanswered question is a jump larger than the least split: pencil darkens more, or
// leaves dark strokes on paper.
TEST(OptionJudgement, ASoiledBubbleIsNotAMark) {
  struct Case {
    const char *what;
    std::function<void(DrawnPage &)> draw;
    std::vector<int> marks;
  };
  const Case cases[] = {
      {"a smudge", [](DrawnPage &d) { d.Soil(0, 2, 0.85); }, {0, 0, 0, 0}},
      {"a dark smudge", [](DrawnPage &d) { d.Soil(0, 2, 0.8); }, {0, 0, 0, 0}},
      {"a smudge over a third of the box",
       [](DrawnPage &d) {
         const TemplateRect box = d.Box(0, 2);
         cv::Mat part = d.grey(cv::Rect(box.left - 3, box.top - 3, box.Width() / 3 + 3, 26));
         part.convertTo(part, -1, 0.6);
       },
       {0, 0, 0, 0}},
      {"a smudge where the scan prints the letters of a position heavier than the template",
       [](DrawnPage &d) {
         for (int q = 0; q < 3; ++q)
           d.Letter(q, 2, 8, 140);
         d.Soil(0, 2, 0.84);
       },
       {0, 0, 0, 0}},
      {"a dark smudge mostly below the box",
       [](DrawnPage &d) { d.SoilBelow(0, 2, 0.55); },
       {0, 0, 0, 0}},
      {"a dark smudge mostly below the box, where the scan prints the letters of a position "
       "heavier",
       [](DrawnPage &d) {
         for (int q = 0; q < 3; ++q)
           d.Letter(q, 2, 8, 140);
         d.SoilBelow(0, 2, 0.45);
       },
       {0, 0, 0, 0}},
      {"light pencil", [](DrawnPage &d) { d.Fill(0, 2, 165); }, {0, 0, 2, 0}},
      {"a cross", [](DrawnPage &d) { d.Cross(0, 2); }, {0, 0, 2, 0}},
      {"a smudged cross",
       [](DrawnPage &d) {
         d.Cross(0, 2);
         d.Soil(0, 2, 0.85);
       },
       {0, 0, 2, 0}},
  };
  for (const Case &c : cases) {
    DrawnPage drawn(3, 4);
    drawn.CalibrateOnPage();
    c.draw(drawn);
    drawn.Fill(1, 1);
    ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
    EXPECT_EQ(drawn.Marks(0), c.marks) << c.what;
    EXPECT_EQ(drawn.Marks(1), (std::vector<int>{0, 2, 0, 0})) << c.what;
  }
}

// Pencil pressed so lightly that the box measures only 0.8 to 0.9 of its empty grey, as light as
// dirt, is told from dirt by what dirt does not do: it stays on the bubble, with paper around it,
// it is grainy and it darkens part of the bubble to a pencil's grey. Even where the scan prints
// the position's letters heavier than the template, and so dirt comes near a mark.
TEST(OptionJudgement, ALightPencilShadingIsAMark) {
  struct Case {
    const char *what;
    std::function<void(DrawnPage &)> draw;
    std::vector<int> marks;
  };
  const Case cases[] = {
      {"a light shading", [](DrawnPage &d) { d.Shade(0, 2, 190, 1.0); }, {0, 0, 2, 0}},
      {"a lighter shading", [](DrawnPage &d) { d.Shade(0, 2, 200, 1.0); }, {0, 0, 2, 0}},
      {"a smaller light shading", [](DrawnPage &d) { d.Shade(0, 2, 175, 0.8); }, {0, 0, 2, 0}},
      {"a light shading off the bubble's middle",
       [](DrawnPage &d) { d.Shade(0, 2, 185, 1.0, 0.4); },
       {0, 0, 2, 0}},
      {"a smooth smear on the bubble alone",
       [](DrawnPage &d) { d.Smear(0, 2, 0.82); },
       {0, 0, 0, 0}},
      {"two light shadings, the darker one the answer",
       [](DrawnPage &d) {
         d.Shade(0, 2, 188, 1.0);
         d.Shade(0, 3, 190, 1.0);
       },
       {0, 0, 2, 0}},
  };
  for (const Case &c : cases) {
    DrawnPage drawn(3, 4);
    for (int q = 0; q < 3; ++q)
      for (int j = 0; j < 4; ++j)
        drawn.Letter(q, j, 8);
    drawn.CalibrateOnPage();
    for (OptionBox &box : drawn.slot.vecOptions)
      box.dReference = box.dEmptyGrey; // as set-up takes it from the template
    for (int q = 0; q < 3; ++q)
      drawn.Letter(q, 2, 10);
    c.draw(drawn);
    // The candidate's pencil: a shading is weighed against the page's marks.
    drawn.Fill(1, 1, 150);
    ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
    EXPECT_EQ(drawn.Marks(0), c.marks) << c.what;
    EXPECT_EQ(drawn.Marks(1), (std::vector<int>{0, 2, 0, 0})) << c.what;
  }
}

// Round bubbles printed heavy, one letter bolder than the others: light pencil darkens a bubble
// by less than a filled one and by less than the letters differ, so the widest jump in mean grey
// is not the mark's; against each box's empty self it is.
TEST(OptionJudgement, LightPencilAmongUnevenLettersIsMarked) {
  DrawnPage drawn(3, 4);
  for (int q = 0; q < 3; ++q)
    for (int j = 0; j < 4; ++j) {
      const TemplateRect box = drawn.Box(q, j);
      cv::rectangle(drawn.grey, cv::Rect(box.left + 5, box.top + 4, 20, 12), cv::Scalar(kPrint),
                    cv::FILLED);
      if (j == 1) // a bold B
        cv::rectangle(drawn.grey, cv::Rect(box.left + 3, box.top + 3, 24, 6), cv::Scalar(kPrint),
                      cv::FILLED);
    }
  drawn.CalibrateOnPage();
  for (OptionBox &box : drawn.slot.vecOptions)
    box.dReference = box.dEmptyGrey; // as set-up takes it from the template
  drawn.Fill(0, 2, 107);
  ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
  EXPECT_EQ(drawn.Marks(0), (std::vector<int>{0, 0, 2, 0}));
  EXPECT_EQ(drawn.Marks(1), (std::vector<int>{0, 0, 0, 0}));
}

// Dirt is told by the page's empty boxes of the same position; where every one of them is
// filled, none is left to tell it by.
TEST(OptionJudgement, LightPencilAtOnePositionThroughoutIsMarked) {
  DrawnPage drawn(3, 4);
  drawn.CalibrateOnPage();
  for (int q = 0; q < 3; ++q)
    drawn.Fill(q, 2, 165);
  ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
  for (int q = 0; q < 3; ++q)
    EXPECT_EQ(drawn.Marks(q), (std::vector<int>{0, 0, 2, 0})) << "question " << q;
}

// On bubbles too small for a shading's grain, very light pencil (0.76 of the paper) filling one
// position of every question is still told from a smooth smear by its pencil-dark pixels.
TEST(OptionJudgement, VeryLightPencilOnSmallBubblesIsMarked) {
  struct Case {
    const char *what;
    std::function<void(DrawnPage &)> draw;
    std::vector<int> marks;
  };
  const Case cases[] = {
      {"very light pencil",
       [](DrawnPage &d) {
         for (int q = 0; q < 4; ++q)
           d.Shade(q, 2, 178, 1.1);
       },
       {0, 0, 2, 0}},
      {"a smooth smear on one bubble", [](DrawnPage &d) { d.Smear(0, 2, 0.82); }, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    DrawnPage drawn(4, 4, 12, 9);
    drawn.CalibrateOnPage();
    c.draw(drawn);
    ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(drawn.Marks(q), q == 0 || c.marks[2] ? c.marks : std::vector<int>(4, 0))
          << c.what << ", question " << q;
  }
}

TEST(OptionJudgement, ABlankPageHasNoMarks) {
  DrawnPage drawn(3, 4);
  ASSERT_EQ(JudgeObjections(drawn.page, drawn.slot), 0);
  EXPECT_GE(drawn.slot.dMarkLevel, 200);
  for (int q = 0; q < 3; ++q)
    EXPECT_EQ(drawn.Marks(q), (std::vector<int>{0, 0, 0, 0}));
}

TEST(OptionJudgement, TwinsAreFoundByPositionInReorderedQuestions) {
  DrawnPage drawn(2, 4);
  drawn.Fill(0, 1);
  drawn.Fill(1, 3);
  // The question lists come back in another order (as a blank page leaves them).
  for (OptionGroup &group : drawn.slot.vecChoiceGroups)
    std::reverse(group.vecBoxes.begin(), group.vecBoxes.end());
  ASSERT_EQ(PreProcessObjections(drawn.page, drawn.slot), 0);
  for (const OptionGroup &group : drawn.slot.vecChoiceGroups)
    for (const OptionBox &box : group.vecBoxes) {
      const TemplateRect expected = drawn.Box(box.nGroup, box.nPosition);
      EXPECT_EQ(box.rcBox, expected);
      EXPECT_NEAR(box.rcFound.left, expected.left, 2) << "measured at its own place";
    }
  ProcessNormalPaper(drawn.page, drawn.slot);
  EXPECT_EQ(drawn.Marks(0), (std::vector<int>{0, 2, 0, 0}));
  EXPECT_EQ(drawn.Marks(1), (std::vector<int>{0, 0, 0, 2}));
}

TEST(OptionJudgement, AFailedPrePassLeavesNoEarlierMarks) {
  DrawnPage drawn(2, 4);
  for (OptionGroup &group : drawn.slot.vecChoiceGroups)
    group.vecBoxes[1].nMark = 2; // left over from an earlier judgement
  cv::Mat empty;
  drawn.slot.pMatchedImage = &empty;
  EXPECT_EQ(JudgeObjections(drawn.page, drawn.slot), -1);
  EXPECT_EQ(drawn.Marks(0), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(drawn.Marks(1), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_FALSE(drawn.slot.bOptionsMeasured);

  // For the sheet, blank answers would pass for a judgement: the reading step fails instead.
  std::vector<TemplatePage> pages(1);
  std::vector<PaperSlot> slots(1);
  pages[0] = std::move(drawn.page);
  slots[0] = std::move(drawn.slot);
  Json::Value result(Json::arrayValue);
  EXPECT_EQ(JudgeObjects(pages, slots, result), -1);
  EXPECT_NE(QuillonLastError().find("page 1: the option boxes could not be located"),
            std::string::npos)
      << QuillonLastError();
}

// One column of ten cells per entry of greys (the grey each cell is filled with).
struct DrawnGrid {
  cv::Mat grey;
  cv::Mat output;
  PaperSlot slot;
  explicit DrawnGrid(const std::vector<std::vector<int>> &columns)
      : grey(420, 40 + 40 * static_cast<int>(columns.size()), CV_8UC1, cv::Scalar(230)) {
    output = cv::Mat(grey.size(), CV_8UC3, cv::Scalar::all(230));
    for (std::size_t c = 0; c < columns.size(); ++c) {
      NumberColumn column;
      for (std::size_t k = 0; k < columns[c].size(); ++k) {
        NumberCell cell;
        cell.rcCell = {20 + static_cast<int>(c) * 40, 10 + static_cast<int>(k) * 40,
                       20 + static_cast<int>(c) * 40 + 29, 10 + static_cast<int>(k) * 40 + 19};
        grey(cv::Rect(cell.rcCell.left, cell.rcCell.top, 30, 20)).setTo(columns[c][k]);
        column.vecCells.push_back(cell);
      }
      slot.vecNumberGroups.push_back(column);
    }
    slot.pMatchedImage = &grey;
    slot.pOutputImage = &output;
  }
};

std::vector<int> Column(int filled, int grey) {
  std::vector<int> cells(10, 230);
  if (filled >= 0)
    cells[filled] = grey;
  return cells;
}

TEST(NumberGrid, TheDarkestClearCellOfEachColumnIsTheDigit) {
  struct Case {
    std::vector<std::vector<int>> columns;
    std::string text;
  };
  std::vector<int> twoDark = Column(6, 100);
  twoDark[3] = 100;
  const Case cases[] = {
      {{Column(7, 185)}, "7"},
      {{Column(7, 195)}, ""}, // not dark enough
      {{twoDark}, "3"},       // equally dark: the upper cell
      {{Column(2, 60), Column(-1, 0), Column(0, 60), Column(9, 60), Column(-1, 0), Column(4, 60),
        Column(4, 60), Column(1, 60), Column(8, 60), Column(5, 60)},
       "20944185"}, // ten columns, two left empty
  };
  for (const Case &c : cases) {
    DrawnGrid grid(c.columns);
    std::string text;
    EXPECT_EQ(JudgeNumberCode(TemplatePage{}, grid.slot, text), 0);
    EXPECT_EQ(text, c.text);
  }
}

TEST(NumberGrid, ACellWithoutExtentIsNeverTheDarkest) {
  DrawnGrid grid({Column(5, 60)});
  grid.slot.vecNumberGroups[0].vecCells[0].rcCell = {20, 10, 19, 29}; // no width
  std::string text;
  JudgeNumberCode(TemplatePage{}, grid.slot, text);
  EXPECT_EQ(text, "5");
  EXPECT_TRUE(grid.slot.vecNumberGroups[0].vecCells[0].rcFound.IsZero());
}

TEST(IsolatedOption, FillLevelsAndTheModesNearDarkShare) {
  struct Case {
    double dark, bright, nearDark;
    int mode;
    double low, high;
    int expected;
  };
  const Case cases[] = {
      {0.64, 0.3, 0.55, 1, 0.62, 0.66, 1}, {0.64, 0.3, 0.55, 0, 0.62, 0.66, 0},
      {0.66, 0.3, 0.55, 1, 0.62, 0.66, 2}, {0.62, 0.4, 0.5, 1, 0.62, 0.66, 1},
      {0.9, 0.41, 0.9, 1, 0.62, 0.66, 0},  {0.61, 0.0, 0.9, 1, 0.62, 0.66, 0},
      {0.7, 0.3, 0.6, 1, 0.5, 0.9, 1}, // recog_Paras(0.5, 0.9)
  };
  for (const Case &c : cases)
    EXPECT_EQ(
        DecideIsolatedFill(c.dark, c.bright, c.nearDark, NearDarkMinimum(c.mode), c.low, c.high),
        c.expected)
        << c.dark << " " << c.bright << " " << c.nearDark << " mode " << c.mode;
  EXPECT_LT(NearDarkMinimum(2), 0);
}

TEST(IsolatedOption, FillAnalysisAgainstTheBlankLevel) {
  cv::Mat image(60, 60, CV_8UC1, cv::Scalar(230));
  image(cv::Rect(10, 10, 30, 30)).setTo(70);
  image.at<unsigned char>(20, 20) = 230; // a white speck inside the stroke is no paper
  OptionBox filled;
  filled.rcFound = {10, 10, 39, 39};
  AnalyseBoxFill(image, filled, 230);
  EXPECT_DOUBLE_EQ(filled.dBrightRatio, 0.0);
  EXPECT_NEAR(filled.dInkGrey, 70.0, 0.5);
  EXPECT_DOUBLE_EQ(filled.dNearDarkRatio, 899.0 / 900.0) << "the speck is greyed, not inked";
  OptionBox empty;
  empty.rcFound = {42, 42, 57, 57};
  AnalyseBoxFill(image, empty, 230);
  EXPECT_DOUBLE_EQ(empty.dBrightRatio, 1.0);
  EXPECT_DOUBLE_EQ(empty.dInkGrey, 230.0) << "no weight: no pixels counted";
}

} // namespace
} // namespace quillon
