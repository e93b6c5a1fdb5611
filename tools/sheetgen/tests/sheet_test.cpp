// The truth must describe exactly what was drawn and where the scanner put it.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "attach_outcome.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet.h"
#include "test_support.h"

namespace sheetgen {
namespace {

// Shares one placed layout and its blank pages between the tests of the suite, since they are the
// same for each sheet. Tests must treat both as read-only: a change would leak into the tests that
// run after it.
class SheetTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // The order matters, because the blank pages are rendered from the sheet made just before.
    sheet_ = new SheetTemplate(PlaceLayout(*BuiltinLayout("a4-200")));
    blank_ = new std::array<cv::Mat, 2>(RenderTemplatePages(*sheet_));
  }
  static void TearDownTestSuite() {
    delete sheet_;
    delete blank_;
  }
  static GeneratedSheet Make(const char *profile, int index) {
    // Seed 21 is fixed, so profile and index alone decide the sheet, and a failure can be
    // repeated.
    return MakeSheet(*sheet_, *blank_, *FindProfile(profile), 21, index);
  }
  static SheetTemplate *sheet_;
  static std::array<cv::Mat, 2> *blank_;
};

// Static members need a definition outside the class; both stay null until SetUpTestSuite fills
// them.
SheetTemplate *SheetTest::sheet_ = nullptr;
std::array<cv::Mat, 2> *SheetTest::blank_ = nullptr;

// Share of pixels of grey 209 or less in the box shrunk by a tenth, as single boxes are judged.
double DarkShare(const cv::Mat &bgr, const TemplateRect &box) {
  // Cuts a tenth off each side, so a printed outline hardly counts. A box 40 wide loses 4 on the
  // left and 4 on the right and is judged on 32; one narrower than 10 is not shrunk.
  const int dx = box.Width() / 10;
  const int dy = box.Height() / 10;
  cv::Mat grey;
  cv::cvtColor(
      bgr(cv::Rect(box.left + dx, box.top + dy, box.Width() - 2 * dx, box.Height() - 2 * dy)), grey,
      cv::COLOR_BGR2GRAY);
  // The comparison gives a mask that is non-zero where the pixel is dark. The box must lie inside
  // the image and not be empty.
  return cv::countNonZero(grey <= 209) / static_cast<double>(grey.total());
}

TEST_F(SheetTest, MarkedBoxesAreDarkerThanUnmarkedOnesOnThePrintedSheet) {
  std::set<MarkKind> kindsSeen;
  for (int index = 0; index < 6; ++index) {
    const GeneratedSheet generated = Make("hard", index);
    for (int side = 0; side < 2; ++side) {
      const PageTruth &page = generated.truth.pages[side];
      const cv::Mat &printed = generated.printed[side];
      for (const QuestionTruth &question : page.questions) {
        // Both start values lie at the far end of their range: 255 stays if no option is empty,
        // and 0 stays if none is marked.
        double darkestEmpty = 255.0;
        double palestMarked = 0.0;
        for (const OptionTruth &option : question.options) {
          kindsSeen.insert(option.kind);
          const double mean = test::MeanGrey(printed, option.rect);
          // Erased options fall in neither group: they leave residue but count as no mark, so
          // their grey proves nothing here.
          if (option.mark == 2)
            palestMarked = std::max(palestMarked, mean);
          else if (option.kind == MarkKind::None)
            darkestEmpty = std::min(darkestEmpty, mean);
        }
        // Unanswered questions are skipped. In the others even the palest mark must be more than
        // 15 grey levels darker than the darkest empty option: with that one at 200, the mark must
        // stay below 185.
        if (palestMarked > 0.0) {
          EXPECT_LT(palestMarked, darkestEmpty - 15.0) << "question " << question.index;
        }
      }
      // Nothing may fall between 0.3 and 0.8, so a single box is clearly filled or clearly empty.
      for (const BoxTruth &box : page.boxes) {
        if (box.expected == 2)
          EXPECT_GE(DarkShare(printed, box.rect), 0.8);
        else
          EXPECT_LT(DarkShare(printed, box.rect), 0.3);
      }
      for (std::size_t c = 0; c < page.digits.size(); ++c) {
        const auto &cells = sheet_->pages[side].numberColumns[c].cells;
        // Exactly the cell of the written digit is dark. A column left empty holds -1, which
        // equals no cell index, so all its cells must be light.
        for (std::size_t d = 0; d < cells.size(); ++d)
          EXPECT_EQ(DarkShare(printed, cells[d]) > 0.8, static_cast<int>(d) == page.digits[c]);
      }
    }
  }
  // Guards the checks above: if the six sheets held only solid marks, the paler kinds would pass
  // without ever being drawn.
  for (MarkKind kind : {MarkKind::None, MarkKind::Solid, MarkKind::Light, MarkKind::Partial,
                        MarkKind::Tick, MarkKind::Erased})
    EXPECT_TRUE(kindsSeen.count(kind)) << MarkKindName(kind);
}

// Takes a point of the template page to the scan. Dividing by the third component makes it work
// for perspective matrices too, where that component is not 1.
cv::Point2d Map(const cv::Matx33d &matrix, double x, double y) {
  const cv::Vec3d p = matrix * cv::Vec3d(x, y, 1.0);
  return {p[0] / p[2], p[1] / p[2]};
}

// Centre of the dark pixels around a point of a scan.
cv::Point2d DarkCentroid(const cv::Mat &scan, cv::Point2d around, int radius) {
  cv::Mat grey;
  // The window is cut to the image, so a point near the edge still works, but a point far outside
  // leaves it empty.
  const cv::Rect window =
      cv::Rect(static_cast<int>(around.x) - radius, static_cast<int>(around.y) - radius,
               2 * radius + 1, 2 * radius + 1) &
      cv::Rect(0, 0, scan.cols, scan.rows);
  cv::cvtColor(scan(window), grey, cv::COLOR_BGR2GRAY);
  // The true flag counts each dark pixel as 1 whatever its grey, so m00 is their number and m10 /
  // m00 their mean column within the window. Without a dark pixel the division gives NaN, and the
  // caller's distance check fails.
  const cv::Moments moments = cv::moments(grey < 100, true);
  // The moments are relative to the window, so its corner is added to get back to scan
  // coordinates.
  return {window.x + moments.m10 / moments.m00, window.y + moments.m01 / moments.m00};
}

TEST_F(SheetTest, ScanMatrixPutsAnchorsWhereTheScanShowsThem) {
  int checked = 0;
  for (const char *profile : {"clean", "typical"}) {
    for (int index = 0; index < 6; ++index) {
      const GeneratedSheet generated = Make(profile, index);
      for (int k = 0; k < 2; ++k) {
        const ScanTruth &scan = generated.truth.scans[k];
        ASSERT_EQ(generated.scans[k].cols, scan.width);
        ASSERT_EQ(generated.scans[k].rows, scan.height);
        // A dark border can reach into the window of an anchor near the edge and pull the centroid
        // away from it.
        if (scan.darkBorder)
          continue;
        // Scan pixels per template pixel: a 300 dpi scan of a 200 dpi layout gives 1.5.
        const double scale = static_cast<double>(scan.dpi) / sheet_->layout.dpi;
        for (const TemplateRect &anchor : sheet_->pages[scan.page].anchors) {
          const cv::Point2d expected = Map(scan.matrix, anchor.CentreX(), anchor.CentreY());
          // The radius is 0.8 of the anchor's width on the scan, where half would just cover it. A
          // 40 pixel anchor at scale 1.5 is 60 wide and gets a radius of 48, so a shift of a few
          // pixels stays in view.
          const cv::Point2d found = DarkCentroid(generated.scans[k], expected,
                                                 static_cast<int>(anchor.Width() * scale * 0.8));
          // Two pixels are allowed up to the template's resolution, and more in proportion on
          // finer scans: 3 at scale 1.5.
          EXPECT_LE(cv::norm(found - expected), 2.0 * std::max(1.0, scale))
              << profile << " sheet " << index << " scan " << k;
          ++checked;
        }
      }
    }
  }
  // Scans with a dark border are skipped, so this makes sure enough anchors were measured for the
  // test to mean something.
  EXPECT_GT(checked, 50);
}

TEST_F(SheetTest, HardScansKeepTheTruthAcrossTurnsAndSwaps) {
  std::set<int> turns;
  std::set<int> fronts;
  for (int index = 0; index < 12; ++index) {
    const GeneratedSheet generated = Make("hard", index);
    const SheetTruth &truth = generated.truth;
    fronts.insert(truth.frontScan);
    // The scan named as front must hold page 0 and the other one page 1, whichever was stored
    // first.
    EXPECT_EQ(truth.scans[truth.frontScan].page, 0);
    EXPECT_EQ(truth.scans[1 - truth.frontScan].page, 1);
    const int frontTurn = truth.scans[truth.frontScan].turn;
    const int backTurn = truth.scans[1 - truth.frontScan].turn;
    // A front turned by 90 goes with a back turned by -90, while 0 and 180 are the same on both
    // sides.
    turns.insert(frontTurn);
    // Turning the sheet over mirrors a quarter turn.
    EXPECT_EQ(backTurn, frontTurn == 180 ? 180 : -frontTurn);
    for (int k = 0; k < 2; ++k) {
      const ScanTruth &scan = truth.scans[k];
      cv::Mat grey;
      cv::cvtColor(generated.scans[k], grey, cv::COLOR_BGR2GRAY);
      for (const TemplateRect &anchor : sheet_->pages[scan.page].anchors) {
        // The matrix holds the turn as well, so template centres map straight to the stored scan
        // and nothing is rotated back first.
        const cv::Point2d at = Map(scan.matrix, anchor.CentreX(), anchor.CentreY());
        EXPECT_LT(grey.at<uchar>(cv::Point(at)), 110) << "sheet " << index << " scan " << k;
      }
      for (const QuestionTruth &question : truth.pages[scan.page].questions)
        for (const OptionTruth &option : question.options) {
          // The limit of 150 below is asked of solid marks only; the paler kinds are passed over.
          if (option.kind != MarkKind::Solid)
            continue;
          const cv::Point2d at = Map(scan.matrix, option.rect.CentreX(), option.rect.CentreY());
          // The mean of 5 x 5 pixels, two to each side of the mapped centre, so a single noisy
          // pixel does not decide.
          EXPECT_LT(cv::mean(grey(cv::Rect(cv::Point(at) - cv::Point(2, 2), cv::Size(5, 5))))[0],
                    150);
        }
    }
  }
  // Twelve sheets must show at least three different turns and both scan orders, or the checks
  // above would have covered only the simple case.
  EXPECT_GE(turns.size(), 3u);
  EXPECT_EQ(fronts.size(), 2u);
}

// The folded-corner test of registration: a nearly black 50 x 50 patch 50 pixels in from a
// corner of the page scaled to the template's size.
bool ShowsFoldedCorner(const cv::Mat &scan, int turn, cv::Size templateSize) {
  cv::Mat upright = scan;
  if (turn == 90)
    cv::rotate(scan, upright, cv::ROTATE_90_COUNTERCLOCKWISE);
  else if (turn == -90)
    cv::rotate(scan, upright, cv::ROTATE_90_CLOCKWISE);
  else if (turn == 180)
    cv::rotate(scan, upright, cv::ROTATE_180);
  cv::Mat grey;
  cv::cvtColor(upright, grey, cv::COLOR_BGR2GRAY);
  // Scaling to the template's size makes the 50 pixel offsets below mean the same at any scan
  // resolution.
  cv::resize(grey, grey, templateSize, 0, 0, cv::INTER_LINEAR);
  const int w = grey.cols;
  const int h = grey.rows;
  // Each point is the top left corner of a patch. On a page 1000 wide the right one starts at 899
  // and ends at 948, which leaves 51 columns beyond it, about as many as on the left.
  for (const cv::Point corner : {cv::Point(50, 50), cv::Point(w - 101, 50), cv::Point(50, h - 101),
                                 cv::Point(w - 101, h - 101)})
    if (cv::sum(grey(cv::Rect(corner, cv::Size(50, 50))))[0] < 10000)
      return true;
  return false;
}

TEST_F(SheetTest, FaultSheetsShowTheirFaultAndPredictTheAttachResult) {
  std::set<std::string> faults;
  std::set<int> codes;
  const cv::Size templateSize(sheet_->pages[0].width, sheet_->pages[0].height);
  // Seven sheets are enough for each fault to turn up at least once, which the sets are checked
  // for at the end.
  for (int index = 0; index < 7; ++index) {
    const GeneratedSheet generated = Make("faults", index);
    const SheetTruth &truth = generated.truth;
    faults.insert(truth.fault);
    codes.insert(truth.attach);
    for (int k = 0; k < 2; ++k) {
      const ScanTruth &scan = truth.scans[k];
      // An equality, so it works both ways: a fold in the truth must be visible, and a scan
      // without one must not look folded.
      EXPECT_EQ(ShowsFoldedCorner(generated.scans[k], scan.turn, templateSize),
                scan.foldedCorner != Corner::None)
          << "sheet " << index << " scan " << k;
      cv::Mat grey;
      cv::cvtColor(generated.scans[k], grey, cv::COLOR_BGR2GRAY);
      for (int hidden : scan.missingAnchors) {
        // The numbers in missingAnchors are indexes into the anchors of the page this scan shows,
        // not of the sheet as a whole.
        const TemplateRect &anchor = sheet_->pages[scan.page].anchors[hidden];
        const cv::Point2d at = Map(scan.matrix, anchor.CentreX(), anchor.CentreY());
        // The opposite of the check for printed anchors: where the anchor would stand, the scan
        // must be as light as paper.
        EXPECT_GT(grey.at<uchar>(cv::Point(at)), 180) << "hidden anchor still printed";
      }
    }
    if (truth.fault == "folded-corner") {
      EXPECT_EQ(truth.attach, kAttachDogEar);
    }
    if (truth.fault == "blank-sheet") {
      // A blank sheet has neither number nor marks, so the printed number is empty and every
      // option on both pages expects 0.
      EXPECT_TRUE(truth.blankSheet);
      EXPECT_EQ(truth.numberText, "");
      for (const PageTruth &page : truth.pages)
        for (const QuestionTruth &question : page.questions)
          for (const OptionTruth &option : question.options)
            EXPECT_EQ(option.mark, 0);
    }
  }
  // Compares the whole set, so a fault with a new or misspelt name fails as surely as one that
  // never came up.
  EXPECT_EQ(faults,
            (std::set<std::string>{"none", "folded-corner", "missing-anchors", "blank-sheet"}));
  EXPECT_TRUE(codes.count(kAttachDogEar));
  // At least one sheet must still attach without an error, so the predicted codes are not all
  // failures.
  EXPECT_TRUE(codes.count(0));
}

// The knobs that aim a corpus at one difficulty change only what they name.
TEST_F(SheetTest, ProfileValuesMakeSparseSheetsEmptyGridColumnsAndDarkPaper) {
  Profile profile = *FindProfile("clean");
  SetProfileValue(profile, "sparseSheet", 1.0);
  SetProfileValue(profile, "emptyGridColumn", 1.0);
  // Both tone values are set to 0.15, so that each sheet gets the same tone and one expected grey
  // fits them all.
  SetProfileValue(profile, "paperToneMin", 0.15);
  SetProfileValue(profile, "paperTone", 0.15);
  // A mistyped name throws instead of being ignored, so a test cannot pass with a knob that was
  // never turned.
  EXPECT_THROW(SetProfileValue(profile, "glossiness", 1.0), std::invalid_argument);
  const std::size_t questions =
      sheet_->pages[0].questions.size() + sheet_->pages[1].questions.size();
  for (int index = 0; index < 4; ++index) {
    const GeneratedSheet generated = MakeSheet(*sheet_, *blank_, profile, 21, index);
    std::size_t answered = 0;
    // Adds 1 for a question with at least one option marked 2, so a question with two marks still
    // counts once.
    for (const PageTruth &page : generated.truth.pages)
      for (const QuestionTruth &question : page.questions)
        answered += std::any_of(question.options.begin(), question.options.end(),
                                [](const OptionTruth &o) { return o.mark == 2; });
    EXPECT_GE(answered, 3u);
    // The division drops the remainder: with 83 questions at most 16 may be answered.
    EXPECT_LE(answered, questions / 5);
    const std::vector<int> &digits = generated.truth.pages[0].digits;
    // An empty column is stored as -1, and each sheet must have exactly one.
    EXPECT_EQ(std::count(digits.begin(), digits.end(), -1), 1);
    // The empty column adds no character to the number text, not even a space: eight columns give
    // seven characters.
    EXPECT_EQ(generated.truth.numberText.size(), digits.size() - 1);
    // Paper darkened by 15 % in blue, less in the other channels: grey near 234.
    cv::Mat grey;
    cv::cvtColor(generated.scans[0], grey, cv::COLOR_BGR2GRAY);
    // A patch of 40 x 20 pixels in the middle of the page, 20 to 40 rows above the bottom edge; it
    // has to be bare paper for the mean to be its tone.
    EXPECT_NEAR(cv::mean(grey(cv::Rect(grey.cols / 2 - 20, grey.rows - 40, 40, 20)))[0], 234, 6);
  }
}

// A hard-pressed sheet turns its solid marks heavy and fills one question's every option so; a
// sheet with whited-out print keeps its truth and loses print in a few places. Neither changes
// a sheet that does not ask for it.
TEST_F(SheetTest, HeavySheetsAndWhitedOutPrint) {
  Profile profile = *FindProfile("clean");
  // The baseline for both parts of the test. Seed and index are the same below, so each difference
  // comes from the knob.
  const GeneratedSheet plain = MakeSheet(*sheet_, *blank_, profile, 21, 0);
  SetProfileValue(profile, "heavySheet", 1.0);
  const GeneratedSheet heavy = MakeSheet(*sheet_, *blank_, profile, 21, 0);
  int fullRows = 0;
  for (int side = 0; side < 2; ++side)
    for (std::size_t q = 0; q < heavy.truth.pages[side].questions.size(); ++q) {
      // The two sheets have the same questions in the same order, so equal indexes name the same
      // bubble.
      const QuestionTruth &question = heavy.truth.pages[side].questions[q];
      const QuestionTruth &before = plain.truth.pages[side].questions[q];
      bool full = true;
      for (std::size_t j = 0; j < question.options.size(); ++j) {
        // No solid mark may be left anywhere, and where the plain sheet had one there must now be
        // a heavy one. An option that was empty may also be heavy, as in the question filled from
        // end to end.
        EXPECT_NE(question.options[j].kind, MarkKind::Solid);
        full = full && question.options[j].kind == MarkKind::Heavy;
        if (before.options[j].kind == MarkKind::Solid) {
          EXPECT_EQ(question.options[j].kind, MarkKind::Heavy);
        }
      }
      fullRows += full;
    }
  // Ordinary answers leave at least one option without a heavy mark, so only the filled question
  // counts, and there is one on the whole sheet.
  EXPECT_EQ(fullRows, 1);

  // The profile is used again, so the first knob goes back to 0 before the second is tried by
  // itself.
  SetProfileValue(profile, "heavySheet", 0.0);
  SetProfileValue(profile, "erasedPrint", 1.0);
  const GeneratedSheet erased = MakeSheet(*sheet_, *blank_, profile, 21, 0);
  // Comparing the full text covers every member the truth writes, so whited-out print cannot alter
  // any of them unnoticed.
  EXPECT_EQ(TruthToJson(erased.truth), TruthToJson(plain.truth));
  // Unmarked bubbles whose outline and letter are gone: paper all over, two of them side by side
  // in one question.
  int whitedOut = 0;
  int sideBySide = 0;
  for (int side = 0; side < 2; ++side) {
    cv::Mat grey;
    cv::cvtColor(erased.printed[side], grey, cv::COLOR_BGR2GRAY);
    for (const QuestionTruth &question : erased.truth.pages[side].questions) {
      // Starts afresh for each question, so the last bubble of one and the first of the next never
      // count as neighbours.
      bool previous = false;
      for (const OptionTruth &option : question.options) {
        const TemplateRect &r = option.rect;
        // The mean is taken over the whole box, outline included: a bubble with its print intact
        // is pulled below 240 by its ink.
        const bool white = option.kind == MarkKind::None &&
                           cv::mean(grey(cv::Rect(r.left, r.top, r.Width(), r.Height())))[0] > 240;
        whitedOut += white;
        // Counts neighbouring pairs, so three white bubbles in a row would add 2. Expecting
        // exactly 1 below allows a single run of two.
        sideBySide += white && previous;
        previous = white;
      }
    }
  }
  EXPECT_GE(whitedOut, 2);
  EXPECT_LE(whitedOut, 4);
  EXPECT_EQ(sideBySide, 1);
}

// A faint shading leaves its box at 0.8 to 0.9 of its empty mean grey; a sheet that favours one
// letter answers most questions with it; a very light pencil fills its boxes in that grey.
TEST_F(SheetTest, FaintShadingsAFavouriteLetterAndAVeryLightPencil) {
  Profile profile = *FindProfile("clean");
  SetProfileValue(profile, "faintShading", 1.0);
  SetProfileValue(profile, "oneLetter", 1.0);
  int faint = 0;
  for (int index = 0; index < 2; ++index) {
    const GeneratedSheet generated = MakeSheet(*sheet_, *blank_, profile, 21, index);
    // One counter per letter; the option index is used directly, so the layout must have at most
    // five options to a question.
    std::vector<int> answers(5, 0);
    int answered = 0;
    for (int side = 0; side < 2; ++side)
      for (const QuestionTruth &question : generated.truth.pages[side].questions)
        for (std::size_t j = 0; j < question.options.size(); ++j) {
          const OptionTruth &option = question.options[j];
          if (option.kind == MarkKind::None)
            continue;
          // With this knob every mark is faint. The check is fatal because the grey limits below
          // fit no other kind.
          ASSERT_EQ(option.kind, MarkKind::Faint);
          EXPECT_EQ(option.mark, 2);
          ++faint;
          ++answered;
          ++answers[j];
          // Divides by the grey of the same box on the blank page, so the printed letter and
          // outline cancel out. An empty mean of 220 and a marked one of 187 give 0.85.
          const double share = test::MeanGrey(generated.printed[side], option.rect) /
                               test::MeanGrey((*blank_)[side], option.rect);
          EXPECT_GT(share, 0.78) << "question " << question.index;
          EXPECT_LT(share, 0.93) << "question " << question.index;
        }
    // The favourite is not named in the truth, so the most used letter is taken: of 80 answers it
    // must hold at least 60.
    EXPECT_GE(*std::max_element(answers.begin(), answers.end()), 0.75 * answered);
  }
  // Keeps the test from passing on sheets that were hardly shaded at all.
  EXPECT_GT(faint, 50);

  Profile pencil = *FindProfile("clean");
  SetProfileValue(pencil, "pencilSheet", 1.0);
  SetProfileValue(pencil, "pencilShare", 0.765);
  // A single sheet is enough here, and only its front page is looked at.
  const GeneratedSheet light = MakeSheet(*sheet_, *blank_, pencil, 21, 0);
  int filled = 0;
  for (const QuestionTruth &question : light.truth.pages[0].questions)
    for (const OptionTruth &option : question.options)
      if (option.kind == MarkKind::Pencil) {
        ++filled;
        cv::Mat grey;
        const TemplateRect &r = option.rect;
        cv::cvtColor(light.printed[0](cv::Rect(r.left, r.top, r.Width(), r.Height())), grey,
                     cv::COLOR_BGR2GRAY);
        std::vector<uchar> values(grey.begin<uchar>(), grey.end<uchar>());
        // Puts the median in the middle without sorting the rest. Unlike the mean, it is not moved
        // by the darker letter and outline or by a light rim.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        // 0.765 * 255 is about 195, so the pencil's grey must lie between 187 and 203.
        EXPECT_NEAR(values[values.size() / 2], 0.765 * 255, 8) << "question " << question.index;
      }
  EXPECT_GT(filled, 10);
}

// Shadows (one across the number grid), streaks, dirt, show-through, smears and grain dirty the
// scans and leave what a person reads, and everything else about the sheet, as it was: a smear
// only turns an empty option of an answered question into residue, still no mark.
TEST_F(SheetTest, ArtifactsDirtyTheScansAndKeepTheTruth) {
  Profile plain = *FindProfile("typical");
  SetProfileValue(plain, "blurMin", 0.5); // where grain lands shows under a blur
  for (const char *knob : {"shadow", "gridShadow", "streaks", "showThrough", "smudges", "specks",
                           "smear", "sensorGrain"}) {
    SCOPED_TRACE(knob);
    // Starts from the plain profile for each knob, so the effects are tested one by one and don't
    // add up.
    Profile dirty = plain;
    SetProfileValue(dirty, knob, 1.0);
    int smeared = 0;
    for (int index = 0; index < 2; ++index) {
      // Both sheets use the same seed and index, so a knob that disturbed the random choices of
      // the rest would show as a difference in the truth.
      const GeneratedSheet a = MakeSheet(*sheet_, *blank_, plain, 21, index);
      const GeneratedSheet b = MakeSheet(*sheet_, *blank_, dirty, 21, index);
      EXPECT_EQ(a.truth.numberText, b.truth.numberText);
      EXPECT_EQ(a.truth.attach, b.truth.attach);
      EXPECT_EQ(a.truth.frontScan, b.truth.frontScan);
      double changed = 0.0;
      for (int k = 0; k < 2; ++k) {
        // The norm of the difference must be exactly 0: an artifact may not move the page by even
        // a fraction of a pixel.
        EXPECT_EQ(cv::norm(cv::Mat(a.truth.scans[k].matrix), cv::Mat(b.truth.scans[k].matrix)),
                  0.0);
        // Fatal, since cv::norm throws when the two images differ in size.
        ASSERT_EQ(a.scans[k].size(), b.scans[k].size());
        // Summed over both scans, because an artifact may touch only one of them.
        changed += cv::norm(a.scans[k], b.scans[k], cv::NORM_L1);
      }
      EXPECT_GT(changed, 0.0);
      for (int p = 0; p < 2; ++p)
        for (std::size_t q = 0; q < a.truth.pages[p].questions.size(); ++q)
          for (std::size_t j = 0; j < a.truth.pages[p].questions[q].options.size(); ++j) {
            const OptionTruth &before = a.truth.pages[p].questions[q].options[j];
            const OptionTruth &after = b.truth.pages[p].questions[q].options[j];
            EXPECT_EQ(before.mark, after.mark);
            // The one change of kind that is let through here; the check on the mark above holds
            // for it all the same.
            if (before.kind == MarkKind::None && after.kind == MarkKind::Erased)
              ++smeared;
            else
              EXPECT_EQ(before.kind, after.kind);
          }
    }
    // Works both ways: the smear must leave residue on at least one option, and no other knob may.
    // The std::string makes this a comparison of text and not of pointers.
    EXPECT_EQ(smeared > 0, std::string(knob) == "smear");
  }
}

// The grid shadow's edge runs across the number grid: some of its cells lie deep in the shadow
// and some in full light.
TEST_F(SheetTest, AGridShadowsEdgeCrossesTheNumberGrid) {
  Profile plain = *FindProfile("clean");
  Profile shaded = plain;
  SetProfileValue(shaded, "gridShadow", 1.0);
  for (int index = 0; index < 4; ++index) {
    const GeneratedSheet a = MakeSheet(*sheet_, *blank_, plain, 3, index);
    const GeneratedSheet b = MakeSheet(*sheet_, *blank_, shaded, 3, index);
    // The front is taken from the plain sheet and used for both, as the shadow does not change the
    // order of the scans.
    const int front = a.truth.frontScan;
    cv::Mat greyA;
    cv::Mat greyB;
    cv::cvtColor(a.scans[front], greyA, cv::COLOR_BGR2GRAY);
    cv::cvtColor(b.scans[front], greyB, cv::COLOR_BGR2GRAY);
    // Each starts at the far end, so the first cells bring them to real values.
    double darkest = 1.0;
    double lightest = 0.0;
    for (const NumberColumn &column : sheet_->pages[0].numberColumns)
      for (const TemplateRect &cell : column.cells) {
        // The template's boxes are used on the scan without its matrix, which works only as long
        // as clean scans lie on the template's own pixels.
        const cv::Rect box(cell.left, cell.top, cell.Width(), cell.Height());
        // The same cell with and without the shadow, so its print and any mark cancel out. The
        // lower limit of 1 avoids dividing by zero on a black cell.
        const double share = cv::mean(greyB(box))[0] / std::max(1.0, cv::mean(greyA(box))[0]);
        darkest = std::min(darkest, share);
        lightest = std::max(lightest, share);
      }
    // One cell must lose more than a quarter of its light and another less than a tenth, so the
    // edge falls inside the grid and not beside it.
    EXPECT_LT(darkest, 0.75) << "sheet " << index;
    EXPECT_GT(lightest, 0.9) << "sheet " << index;
  }
}

// A shadow and a block placed as asked: the shadow darkens its band of the clean scan by its
// factor and leaves the paper beyond its soft edges in full light; the block's corner lies where
// asked.
TEST_F(SheetTest, ShadowsAndBlocksLieWhereTheyAreAsked) {
  Profile plain = *FindProfile("clean");
  Profile shaded = plain;
  for (const auto &[name, value] : {std::pair<const char *, double>{"shadow", 1.0},
                                    {"shadowEdge", 2.0},
                                    {"shadowStart", 0.4},
                                    {"shadowShare", 0.2},
                                    {"shadowFactor", 0.5},
                                    {"shadowSoftMm", 0.1}})
    SetProfileValue(shaded, name, value);
  const GeneratedSheet a = MakeSheet(*sheet_, *blank_, plain, 21, 0);
  const GeneratedSheet b = MakeSheet(*sheet_, *blank_, shaded, 21, 0);
  const cv::Mat &before = a.scans[a.truth.frontScan];
  const cv::Mat &after = b.scans[b.truth.frontScan];
  const auto paper = [](const cv::Mat &scan, double share) {
    // Reads the green channel in the third column from the left, where there is bare paper and no
    // print.
    return scan.at<cv::Vec3b>(static_cast<int>(share * scan.rows), 2)[1];
  };
  // Half the light, rounded to the nearest level: paper at 250 must come out as 125.
  EXPECT_EQ(paper(after, 0.5), std::lround(0.5 * paper(before, 0.5)));
  // With edges only 0.1 mm soft, both points lie well clear of the band and must not change by a
  // single level.
  for (double share : {0.35, 0.65})
    EXPECT_EQ(paper(after, share), paper(before, share)) << share;

  Profile blocked = plain;
  SetProfileValue(blocked, "blackBlock", 1.0);
  SetProfileValue(blocked, "blackBlockXMm", 60.0);
  SetProfileValue(blocked, "blackBlockYMm", 120.0);
  const GeneratedSheet c = MakeSheet(*sheet_, *blank_, blocked, 21, 0);
  const double pxPerMm = sheet_->layout.dpi / 25.4;
  // At 200 dpi, 60 mm and 120 mm are about 472 and 944 pixels, cut to whole numbers.
  const cv::Point corner(static_cast<int>(60.0 * pxPerMm), static_cast<int>(120.0 * pxPerMm));
  // Two pixels inside the corner lies the block and two pixels outside it the paper, so the corner
  // is fixed to within a few pixels.
  EXPECT_EQ(c.printed[0].at<cv::Vec3b>(corner + cv::Point(2, 2))[1], 20);
  EXPECT_GT(c.printed[0].at<cv::Vec3b>(corner - cv::Point(2, 2))[1], 200);
  // The block is meant to spoil the registration, and the truth has to predict that with a code
  // other than 0.
  EXPECT_NE(c.truth.attach, 0);
}

// One chosen sheet leaves its number area blank, grid or barcode, and nothing else changes.
TEST(BlankNumberSheet, OnlyTheChosenSheetLosesItsNumberAndKeepsItsMarks) {
  for (const char *name : {"a4-200", "a4-150"}) {
    const SheetTemplate sheet = PlaceLayout(*BuiltinLayout(name));
    const std::array<cv::Mat, 2> blank = RenderTemplatePages(sheet);
    Profile chosen = *FindProfile("clean");
    // The value counts sheets from 1, so 2 picks the sheet with index 1 below; the sheet with
    // index 0 must stay as it was.
    SetProfileValue(chosen, "blankNumberSheet", 2);
    const Profile plain = *FindProfile("clean");
    for (int index = 0; index < 2; ++index) {
      const GeneratedSheet with = MakeSheet(sheet, blank, chosen, 5, index);
      const GeneratedSheet without = MakeSheet(sheet, blank, plain, 5, index);
      // The number the sheet was given stays in the truth even when it is not printed; only
      // numberText tells what can be read.
      EXPECT_EQ(with.truth.examNumber, without.truth.examNumber) << name;
      for (int side = 0; side < 2; ++side)
        for (std::size_t q = 0; q < with.truth.pages[side].questions.size(); ++q)
          for (std::size_t o = 0; o < with.truth.pages[side].questions[q].options.size(); ++o)
            EXPECT_EQ(with.truth.pages[side].questions[q].options[o].mark,
                      without.truth.pages[side].questions[q].options[o].mark);
      const cv::Rect area(sheet.pages[0].examNumberRect.left, sheet.pages[0].examNumberRect.top,
                          sheet.pages[0].examNumberRect.Width(),
                          sheet.pages[0].examNumberRect.Height());
      // The sum of all differences from the blank page. It is 0 only if every pixel is the same,
      // so even a faint trace of a digit or bar would show.
      const double ink = cv::norm(with.printed[0](area), blank[0](area), cv::NORM_L1);
      if (index == 1) {
        EXPECT_EQ(with.truth.numberText, "") << name;
        // On a layout without a number grid there may be no digits, and then the loop checks
        // nothing.
        for (int digit : with.truth.pages[0].digits)
          EXPECT_EQ(digit, -1);
        EXPECT_EQ(ink, 0.0) << name << ": the number area is not blank";
      } else {
        EXPECT_EQ(with.truth.numberText, without.truth.numberText) << name;
        EXPECT_FALSE(with.truth.numberText.empty());
        // The counterpart: it shows that the area compared is the one where the number is printed,
        // so a 0 on the other sheet means something.
        EXPECT_GT(ink, 0.0) << name;
      }
    }
  }
}

TEST(MarkedBoxes, EveryAnsweredSheetMarksItsCourseAndVolumeAndKeepsItsAnswers) {
  const SheetTemplate sheet = PlaceLayout(*BuiltinLayout("a4-200"));
  const std::array<cv::Mat, 2> blank = RenderTemplatePages(sheet);
  Profile chosen = *FindProfile("clean");
  // The plain profile below uses the same seed, so it gives the answers that the marked boxes must
  // not disturb.
  SetProfileValue(chosen, "markedBoxes", 1);
  const Profile plain = *FindProfile("clean");
  for (int index = 0; index < 6; ++index) {
    const GeneratedSheet with = MakeSheet(sheet, blank, chosen, 5, index);
    const GeneratedSheet without = MakeSheet(sheet, blank, plain, 5, index);
    int marked = 0;
    for (int side = 0; side < 2; ++side) {
      for (std::size_t q = 0; q < with.truth.pages[side].questions.size(); ++q)
        for (std::size_t o = 0; o < with.truth.pages[side].questions[q].options.size(); ++o)
          EXPECT_EQ(with.truth.pages[side].questions[q].options[o].mark,
                    without.truth.pages[side].questions[q].options[o].mark);
      for (const BoxTruth &box : with.truth.pages[side].boxes) {
        // Each volume box is wanted, but of the course boxes only the one named in the layout.
        const bool wanted = box.kind == BoxKind::Volume ||
                            (box.kind == BoxKind::Course && box.name == sheet.layout.course);
        if (wanted) {
          EXPECT_EQ(box.mark, MarkKind::Solid) << index << " " << box.name;
          ++marked;
        } else if (box.kind == BoxKind::Course) {
          // Other courses must stay empty, or the sheet would claim two courses at once. Boxes of
          // the remaining kinds are not judged here.
          EXPECT_EQ(box.mark, MarkKind::None) << index << " " << box.name;
        }
      }
    }
    // One volume and one course, counted over both sides, so it does not matter on which page they
    // stand.
    EXPECT_EQ(marked, 2) << index;
  }
}

TEST(Layout, AnchorInsetPlacesTheAnchorsFromThePaperEdge) {
  LayoutSpec layout = *BuiltinLayout("a4-150");
  layout.anchorInsetMm = 4.0;
  // Goes through the description first, so an inset that is not written or read back would fail
  // the checks below.
  const SheetTemplate sheet = PlaceLayout(ParseLayout(LayoutToJson(layout)));
  const PageGeometry &front = sheet.pages[0];
  EXPECT_EQ(front.anchors[0].left, MmToPx(4.0, 150));
  EXPECT_EQ(front.anchors[0].top, MmToPx(4.0, 150));
  // The last column is width - 1, so this is the number of pixels right of the last anchor. Index
  // 3 needs a front with four anchors, the last at the right edge; rounding may cost 2 pixels.
  EXPECT_NEAR(front.width - 1 - front.anchors[3].right, MmToPx(4.0, 150), 2);
}

// A description's title size and bold strokes survive it and print: a bold title holds more
// ink than a regular one of its size, and its height follows the size.
TEST(Layout, TitlesPrintAtTheirSizeInBoldStrokes) {
  // Gives the number of dark pixels in the title's box and the height of that box, for a layout
  // that has been through its description.
  const auto titleInk = [](const LayoutSpec &layout) {
    const SheetTemplate sheet = PlaceLayout(ParseLayout(LayoutToJson(layout)));
    const TemplateRect &r = sheet.pages[0].titleRect;
    // The rendered pages are a temporary, but the copied cv::Mat shares their counted pixel data
    // and keeps it alive.
    const cv::Mat front = RenderTemplatePages(sheet)[0];
    cv::Mat grey;
    cv::cvtColor(front(cv::Rect(r.left, r.top, r.Width(), r.Height())), grey, cv::COLOR_BGR2GRAY);
    return std::pair{cv::countNonZero(grey < 128), r.Height()};
  };
  LayoutSpec layout = *BuiltinLayout("a4-200");
  const auto [regularInk, regularHeight] = titleInk(layout);
  layout.boldTitle = true;
  const auto [boldInk, boldHeight] = titleInk(layout);
  // At least 30 % more ink, in whole numbers: 1000 dark pixels ask for more than 1300.
  EXPECT_GT(boldInk, regularInk * 13 / 10);
  layout.titleSizeMm = 6.0;
  const auto [largerInk, largerHeight] = titleInk(layout);
  // The box should grow by half a millimetre, about 4 pixels at 200 dpi, with 2 either way for
  // rounding.
  EXPECT_NEAR(largerHeight - boldHeight, MmToPx(0.5, 200), 2);
  EXPECT_GT(largerInk, boldInk);
}

TEST(AttachOutcome, FollowsTheRegistrationRules) {
  PageGeometry page;
  page.width = 1000;
  page.height = 1400;
  // One question is enough to make the page count as one with something to read.
  page.questions.resize(1);
  // On a page of 1000 x 1400 the quarters meet at 500, 700. The first four boxes lie in one
  // quarter each, while nearTopLeft shares the top left one.
  const TemplateRect topLeft{40, 40, 80, 65}, topRight{900, 40, 940, 65},
      bottomLeft{40, 1300, 80, 1325}, bottomRight{900, 1300, 940, 1325},
      nearTopLeft{40, 300, 80, 325};
  struct Case {
    std::vector<TemplateRect> anchors;
    std::vector<bool> present;
    int expected;
  };
  // Of four anchors one may be lost but not two; a page with two needs both, and a page with one
  // needs that one.
  const Case cases[] = {
      {{topLeft, topRight, bottomLeft, bottomRight}, {true, true, true, true}, 0},
      {{topLeft, topRight, bottomLeft, bottomRight}, {true, false, true, true}, 0},
      {{topLeft, topRight, bottomLeft, bottomRight}, {true, false, false, true}, kPageNoAnchor},
      {{topLeft, topRight}, {true, true}, 0},
      {{topLeft, topRight}, {false, true}, kPageNoAnchor},
      {{topLeft}, {true}, 0},
      {{topLeft}, {false}, kPageNoAnchor},
      // Two anchors in one quarter: only one of them is used, fewer than the page has.
      {{topLeft, nearTopLeft}, {true, true}, kPageNoAnchor},
  };
  for (const Case &c : cases) {
    // Only the anchors change from case to case; size and question stay as set above.
    page.anchors = c.anchors;
    EXPECT_EQ(ExpectedPageCode(page, c.present), c.expected);
  }
  // A page with nothing to read is never searched for anchors.
  page.questions.clear();
  page.anchors = {topLeft, topRight};
  // Both anchors are gone and the code is still 0, where the same loss on a page with a question
  // gives kPageNoAnchor.
  EXPECT_EQ(ExpectedPageCode(page, {false, false}), 0);

  SheetTemplate sheet;
  sheet.pages = {page, page};
  // The copies were taken after the questions had been cleared, so each page needs one again for
  // its anchors to matter.
  sheet.pages[0].questions.resize(1);
  sheet.pages[1].questions.resize(1);
  // The flags come per page, front first. One lost anchor fails a page here, since each has only
  // two, and the code tells which side failed or that both did.
  EXPECT_EQ(ExpectedAttachCode(sheet, {{{true, true}, {true, true}}}, false), 0);
  EXPECT_EQ(ExpectedAttachCode(sheet, {{{false, true}, {true, true}}}, false), kAttachFrontAnchor);
  EXPECT_EQ(ExpectedAttachCode(sheet, {{{true, true}, {true, false}}}, false), kAttachBackAnchor);
  EXPECT_EQ(ExpectedAttachCode(sheet, {{{false, true}, {false, true}}}, false), kAttachBothAnchor);
  // The last argument is the folded corner, and it wins: the same lost anchors gave
  // kAttachBothAnchor one line earlier.
  EXPECT_EQ(ExpectedAttachCode(sheet, {{{false, true}, {false, true}}}, true), kAttachDogEar);
}

} // namespace
} // namespace sheetgen
