#include "fennix/choice_layout.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include <opencv2/core.hpp>

#include "fennix/bubbles.h"
#include "fennix/ink.h"
#include "fennix/printed_bubbles.h"
#include "fennix/printed_glyphs.h"

namespace fennix {

namespace {

// Blocks lie further apart than one and a half bubbles; options of a question much closer.
constexpr double kBlockGap = 1.5;
// In a choice area the bubbles hold most of the print (four fifths on the generated sheets; their
// numbers and a caption the rest); where they hold less than this share they are closed strokes
// of text (口, 日, 0: at most a seventh of a printed title's ink).
constexpr int kLeastBubbleInkPercent = 25;

// Pixels of the row below threshold in [left, right].
long long InkInRow(const uchar *row, int left, int right, int threshold) {
  long long ink = 0;
  for (int x = left; x <= right; ++x)
    ink += row[x] < threshold ? 1 : 0;
  return ink;
}

// Whether the bubbles hold at least kLeastBubbleInkPercent of the ink inside the drawn rect.
// Counted row by row over the bubbles' spans: masks of a drawn rect as large as the page cost
// more than the count.
bool BubblesHoldThePrint(const cv::Mat &grey, const PageRect &rect,
                         const std::vector<PageRect> &bubbles) {
  const PageRect area = ClipToImage(rect, grey.size());
  if (area.IsEmpty())
    return false;
  const cv::Mat window = grey(ToCvRect(area));
  const int threshold = InkThreshold(window);
  std::vector<PageRect> spans; // the bubbles inside the window, by their tops
  for (const PageRect &bubble : bubbles) {
    const PageRect inside = ClipToImage({bubble.left - area.left, bubble.top - area.top,
                                         bubble.right - area.left, bubble.bottom - area.top},
                                        window.size());
    if (!inside.IsEmpty())
      spans.push_back(inside);
  }
  std::sort(spans.begin(), spans.end(),
            [](const PageRect &a, const PageRect &b) { return a.top < b.top; });
  long long total = 0;
  long long held = 0;
  std::vector<PageRect> across; // the spans across the row
  std::vector<std::pair<int, int>> runs;
  std::size_t next = 0;
  for (int y = 0; y < window.rows; ++y) {
    const uchar *row = window.ptr<uchar>(y);
    total += InkInRow(row, 0, window.cols - 1, threshold);
    std::erase_if(across, [&](const PageRect &span) { return span.bottom < y; });
    for (; next < spans.size() && spans[next].top == y; ++next)
      across.push_back(spans[next]);
    runs.clear();
    for (const PageRect &span : across)
      runs.emplace_back(span.left, span.right);
    std::sort(runs.begin(), runs.end());
    int reached = -1; // the last column counted on this row
    for (const auto &[left, right] : runs) {
      if (right > reached)
        held += InkInRow(row, std::max(left, reached + 1), right, threshold);
      reached = std::max(reached, right);
    }
  }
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
  if (bubbles.empty() || !AlikeInSize(grey, rect, bubbles) || !EvenlySpacedRows(bubbles) ||
      MostlyGlyphs(grey, rect, bubbles) || !BubblesHoldThePrint(grey, rect, bubbles))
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
