/*
 * Predicts the attach result from which anchors can be found and whether a corner is folded.
 * ExpectedPageCode judges each page alone, and ExpectedAttachCode merges the two verdicts into one
 * code for the sheet.
 */
#include "attach_outcome.h"

#include <algorithm>
#include <set>

namespace sheetgen {
namespace {

bool HasSomethingToRead(const PageGeometry &page) {
  return !page.numberColumns.empty() || !page.questions.empty() ||
         std::any_of(page.boxes.begin(), page.boxes.end(), [](const IsolatedBox &box) {
           return box.kind == BoxKind::Elective || box.kind == BoxKind::Absent ||
                  box.kind == BoxKind::Offder;
         });
}

// 0 upper-left, 1 lower-left, 2 upper-right, 3 lower-right, by the template centre against
// the integer halves of the page.
int Quarter(const PageGeometry &page, const TemplateRect &rect) {
  const int cx = (rect.left + rect.right) / 2;
  const int cy = (rect.top + rect.bottom) / 2;
  // The half is a whole number and a centre on it goes right or down: at width 1000 the half is
  // 499, so cx = 498 is left and 499 is right.
  const bool left = static_cast<double>((page.width - 1) / 2) > cx;
  const bool upper = static_cast<double>((page.height - 1) / 2) > cy;
  return (left ? 0 : 2) + (upper ? 0 : 1);
}

} // namespace

int ExpectedPageCode(const PageGeometry &page, const std::vector<bool> &present) {
  if (!HasSomethingToRead(page))
    return 0;
  std::set<int> quarters;
  for (std::size_t i = 0; i < page.anchors.size(); ++i)
    if (i < present.size() && present[i])
      quarters.insert(Quarter(page, page.anchors[i]));
  // Anchors sharing a quarter count once. A page with two anchors passes if they lie in different
  // quarters and both are found, but never if they share one.
  const std::size_t selected = std::min<std::size_t>(quarters.size(), 3);
  return selected >= 3 || selected == page.anchors.size() ? 0 : kPageNoAnchor;
}

int ExpectedAttachCode(const SheetTemplate &sheet, const std::array<std::vector<bool>, 2> &present,
                       bool foldedCorner) {
  // A fold outranks the anchors, whichever of them are lost.
  if (foldedCorner)
    return kAttachDogEar;
  const bool front = ExpectedPageCode(sheet.pages[0], present[0]) == kPageNoAnchor;
  const bool back = ExpectedPageCode(sheet.pages[1], present[1]) == kPageNoAnchor;
  if (front)
    return back ? kAttachBothAnchor : kAttachFrontAnchor;
  return back ? kAttachBackAnchor : 0;
}

} // namespace sheetgen
