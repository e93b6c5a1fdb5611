#include "fennix/choice_layout.h"

#include <algorithm>
#include <array>
#include <map>

#include <opencv2/core.hpp>

#include "fennix/bubbles.h"
#include "fennix/ink.h"
#include "fennix/printed_glyphs.h"

namespace fennix {

namespace {

// Blocks lie further apart than one and a half bubbles; options of a question much closer.
constexpr double kBlockGap = 1.5;
// In a choice area the bubbles hold most of the print (four fifths on the generated sheets; their
// numbers and a caption the rest); where they hold less than this share they are closed strokes
// of text (口, 日, 0: at most a seventh of a printed title's ink).
constexpr int kLeastBubbleInkPercent = 25;

// Whether the bubbles hold at least kLeastBubbleInkPercent of the ink inside the drawn rect.
bool BubblesHoldThePrint(const cv::Mat &grey, const PageRect &rect,
                         const std::vector<PageRect> &bubbles) {
  const PageRect area = ClipToImage(rect, grey.size());
  if (area.IsEmpty())
    return false;
  const cv::Mat window = grey(ToCvRect(area));
  const cv::Mat ink = InkMask(window, InkThreshold(window));
  cv::Mat inBubbles = cv::Mat::zeros(ink.size(), CV_8UC1);
  for (const PageRect &bubble : bubbles) {
    const PageRect inside = ClipToImage({bubble.left - area.left, bubble.top - area.top,
                                         bubble.right - area.left, bubble.bottom - area.top},
                                        ink.size());
    if (!inside.IsEmpty())
      inBubbles(ToCvRect(inside)).setTo(255);
  }
  const long long total = cv::countNonZero(ink);
  const long long held = cv::countNonZero(ink & inBubbles);
  return held * 100 >= total * kLeastBubbleInkPercent;
}

PageRect NumberPlace(const PageRect &first, ChoiceDirection direction) {
  if (direction == ChoiceDirection::Rows)
    return {first.left, first.top, first.left, first.bottom};
  return {first.left, first.top, first.right, first.top};
}

FoundQuestion Question(std::vector<PageRect> options, int group, ChoiceDirection direction) {
  const PageRect number = NumberPlace(options.front(), direction);
  return {std::move(options), group, number};
}

// Reading order: row by row (questions whose first options share a row), left to right.
void SortInReadingOrder(std::vector<FoundQuestion> &questions) {
  std::vector<PageRect> firsts;
  std::map<std::array<int, 4>, std::vector<std::size_t>> byFirst;
  for (std::size_t q = 0; q < questions.size(); ++q) {
    const PageRect &first = questions[q].options.front();
    firsts.push_back(first);
    byFirst[{first.left, first.top, first.right, first.bottom}].push_back(q);
  }
  std::vector<FoundQuestion> ordered;
  for (const auto &row : LinesAcross(firsts, Axis::Y))
    for (const PageRect &first : row)
      for (const std::size_t q : byFirst[{first.left, first.top, first.right, first.bottom}])
        ordered.push_back(questions[q]);
  questions = std::move(ordered);
}

std::vector<FoundQuestion> RowQuestions(const std::vector<PageRect> &bubbles, const cv::Mat &grey) {
  std::vector<FoundQuestion> questions;
  const auto blocks = SplitAtGaps(bubbles, Axis::X, kBlockGap * MedianWidth(bubbles));
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (auto &row : LinesAcross(AlignedLattice(blocks[b], grey), Axis::Y))
      questions.push_back(Question(std::move(row), static_cast<int>(b) + 1, ChoiceDirection::Rows));
  }
  SortInReadingOrder(questions);
  return questions;
}

std::vector<FoundQuestion> ColumnQuestions(const std::vector<PageRect> &bubbles,
                                           const cv::Mat &grey) {
  std::vector<FoundQuestion> questions;
  const auto blocks = SplitAtGaps(bubbles, Axis::Y, kBlockGap * MedianHeight(bubbles));
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    for (auto &column : LinesAcross(AlignedLattice(blocks[b], grey), Axis::X))
      questions.push_back(
          Question(std::move(column), static_cast<int>(b) + 1, ChoiceDirection::Columns));
  }
  return questions;
}

std::vector<FoundQuestion> SpecialQuestions(const std::vector<PageRect> &bubbles) {
  std::vector<FoundQuestion> questions;
  const double gap = MedianHeight(bubbles);
  for (const auto &row : LinesAcross(bubbles, Axis::Y))
    for (auto &run : SplitAtGaps(row, Axis::X, gap))
      questions.push_back(Question(std::move(run), 0, ChoiceDirection::Special));
  return questions;
}

} // namespace

std::vector<FoundQuestion> FindChoiceQuestions(const cv::Mat &grey, const PageRect &rect,
                                               ChoiceDirection direction, const ClusterGaps &gaps,
                                               const BlockSizeFilter &sizes) {
  const std::vector<PageRect> bubbles = FindBubbles(grey, rect, gaps, sizes);
  if (bubbles.empty() || MostlyGlyphs(grey, rect, bubbles) ||
      !BubblesHoldThePrint(grey, rect, bubbles))
    return {};
  switch (direction) {
  case ChoiceDirection::Rows:
    return RowQuestions(bubbles, grey);
  case ChoiceDirection::Columns:
    return ColumnQuestions(bubbles, grey);
  case ChoiceDirection::Special:
    break;
  }
  return SpecialQuestions(bubbles);
}

} // namespace fennix
