// Choosing the front by the title's text block: size acceptance, the scoring, the size test and
// the preference for a candidate on which the barcode was read.
#include <gtest/gtest.h>

#include <quillon/title_block.h>

using namespace quillon;

namespace {

TemplatePage TitlePage() {
  TemplatePage page;
  page.m_rcTitleBlock = {100, 50, 299, 89}; // 200 x 40
  page.m_rcPageId = {80, 40, 320, 120};
  page.m_dTitleMean = 180.0;
  page.m_dTitleInk = 1500.0;
  return page;
}

// A candidate whose block has the given share of the template block's width and height, placed
// with its right edge and top on the template block's.
TitleMatch Candidate(int scan, double widthShare, double heightShare, bool barcode = false) {
  TitleMatch match;
  match.nScan = scan;
  match.nAngle = 0;
  const int w = static_cast<int>(200 * widthShare + 0.5);
  const int h = static_cast<int>(40 * heightShare + 0.5);
  match.rcFound = {299 - w + 1, 50, 299, 50 + h - 1};
  match.dMean = 180.0;
  match.dInk = 1500.0;
  match.bBarcode = barcode;
  return match;
}

TEST(TitleBlockTest, SizeAcceptance) {
  const struct {
    int w, h;
    bool accepted;
  } cases[] = {
      {200, 40, true},  // the template's own block
      {240, 40, true},  // 20% wider, one line: the area ratio 1.2 still passes
      {240, 44, false}, // 20% wider and 10% taller: area 1.32 and width beyond 1/0.9
      {190, 80, true},  // a second line under a block of the right width
      {190, 90, false}, // taller than 2.24 blocks
      {152, 40, true},  // area ratio 0.76
      {150, 40, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TitleBlockSizeAccepted(c.w, c.h, 200, 40), c.accepted) << c.w << " x " << c.h;
}

TEST(TitleBlockTest, SizeTestWithoutBarcode) {
  const TemplatePage page = TitlePage();
  TitleMatch chosen;
  chosen.nScan = 7;
  EXPECT_EQ(ChooseTitleBlock({Candidate(1, 0.95, 0.88)}, page, chosen), kNoPlausibleTitleBlock);
  EXPECT_EQ(chosen.nScan, 7) << "nothing chosen";
  EXPECT_EQ(ChooseTitleBlock({Candidate(1, 0.88, 1.0)}, page, chosen), kNoPlausibleTitleBlock);
  ASSERT_EQ(ChooseTitleBlock({Candidate(1, 0.95, 0.88), Candidate(2, 0.92, 0.91)}, page, chosen),
            kTitleBlockChosen);
  EXPECT_EQ(chosen.nScan, 2);
  EXPECT_NEAR(chosen.dWidthRatio, 0.92, 0.01);
  EXPECT_EQ(ChooseTitleBlock({}, page, chosen), kNoTitleBlock);
}

TEST(TitleBlockTest, ScoreOrdersCandidates) {
  const TemplatePage page = TitlePage();
  TitleMatch exact = Candidate(2, 1.0, 1.0);
  exact.nAngle = 180;
  TitleMatch shifted = Candidate(1, 1.0, 1.0);
  shifted.rcFound.left += 3;
  shifted.rcFound.right += 3; // 0.1 per pixel of shift
  TitleMatch chosen;
  ASSERT_EQ(ChooseTitleBlock({shifted, exact}, page, chosen), kTitleBlockChosen);
  EXPECT_EQ(chosen.nScan, 2);
  EXPECT_EQ(chosen.nAngle, 180);
  EXPECT_DOUBLE_EQ(chosen.dScore, 0.0);
  EXPECT_EQ(chosen.nShiftX, 0);

  // Equal scores keep their order.
  ASSERT_EQ(ChooseTitleBlock({Candidate(1, 1, 1), Candidate(2, 1, 1)}, page, chosen),
            kTitleBlockChosen);
  EXPECT_EQ(chosen.nScan, 1);

  // The terms: height, width, shift, mean grey, area and ink, with their weights.
  TitleMatch worse = Candidate(1, 1.0, 1.0);
  worse.rcFound.top += 2;
  worse.rcFound.bottom += 2;
  worse.dMean = 190.0;
  worse.dInk = 1490.0;
  ASSERT_EQ(ChooseTitleBlock({worse}, page, chosen), kTitleBlockChosen);
  EXPECT_NEAR(chosen.dScore, 0.1 * 2 + 0.1 * 10 + 0.1 * 10, 1e-9);
  EXPECT_EQ(chosen.nShiftY, 2);
}

TEST(TitleBlockTest, BarcodeCandidateWinsWhateverItsScore) {
  const TemplatePage page = TitlePage();
  TitleMatch withBarcode = Candidate(2, 0.8, 0.8, true); // would fail the size test
  withBarcode.dMean = 120.0;
  TitleMatch chosen;
  ASSERT_EQ(ChooseTitleBlock({Candidate(1, 1.0, 1.0), withBarcode}, page, chosen),
            kTitleBlockChosen);
  EXPECT_EQ(chosen.nScan, 2);
  EXPECT_TRUE(chosen.bBarcode);
}

} // namespace
