/*
 * Gathers neighbouring boxes into groups by growing one group at a time. Init queues the boxes,
 * one of the two Group calls empties the queue into finished groups under its joining rule, and
 * Export copies them out. RecomputeGroupBounds can then shrink the exported bounds to the members
 * alone, which leaves out the seed.
 */
#include <quillon/rect_grouping.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quillon {

namespace {

bool Inside(const TemplateRect &inner, const TemplateRect &outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// Edges that just touch count. With a gap of 5, a group ending at 100 reaches a box starting at
// 105 but not one at 106.
bool ReachesWithin(const TemplateRect &g, const TemplateRect &c, int gap) {
  const bool horizontal = std::max(c.left, g.left - gap) <= std::min(c.right, g.right + gap);
  const bool vertical = std::max(c.top, g.top) <= std::min(c.bottom, g.bottom);
  return horizontal && vertical;
}

TemplateRect Union(const TemplateRect &a, const TemplateRect &b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

} // namespace

bool JoinsAligned(const TemplateRect &g, const TemplateRect &c, int gap, int referenceHeight) {
  if (Inside(c, g) || Inside(g, c))
    return true;
  // The limit is truncated and strict: a height of 24 gives 14, so bottoms 13 apart join and 14
  // apart do not.
  return ReachesWithin(g, c, gap) &&
         std::abs(g.bottom - c.bottom) < static_cast<int>(std::trunc(referenceHeight * 0.6));
}

bool JoinsOverlapping(const TemplateRect &g, const TemplateRect &c, int gap) {
  return Inside(c, g) || Inside(g, c) || ReachesWithin(g, c, gap);
}

void RectGrouper::Init(const int referenceSize[2], const std::vector<TemplateRect> &rects,
                       int gap) {
  m_nReferenceWidth = referenceSize[0];
  m_nReferenceHeight = referenceSize[1];
  m_nGap = gap;
  // Boxes are appended, so a second Init adds to what is pending.
  m_vecPending.insert(m_vecPending.end(), rects.begin(), rects.end());
}

template <typename Rule> void RectGrouper::Group(Rule joins) {
  while (!m_vecPending.empty()) {
    RectGroup group;
    group.rcBounds = m_vecPending.front();
    m_vecPending.erase(m_vecPending.begin());
    bool joined = true;
    // Each join widens the bounds, and a box passed over earlier may now reach them, so the scan
    // repeats until a full pass joins nothing.
    while (joined) {
      joined = false;
      for (auto it = m_vecPending.begin(); it != m_vecPending.end();) {
        if (joins(group.rcBounds, *it)) {
          group.vecMembers.push_back(*it);
          group.rcBounds = Union(group.rcBounds, *it);
          it = m_vecPending.erase(it);
          joined = true;
        } else {
          ++it;
        }
      }
    }
    m_vecGroups.push_back(std::move(group));
  }
}

void RectGrouper::GroupAligned() {
  const int gap = m_nGap;
  const int height = m_nReferenceHeight;
  Group([gap, height](const TemplateRect &g, const TemplateRect &c) {
    return JoinsAligned(g, c, gap, height);
  });
}

void RectGrouper::GroupOverlapping() {
  const int gap = m_nGap;
  Group(
      [gap](const TemplateRect &g, const TemplateRect &c) { return JoinsOverlapping(g, c, gap); });
}

void RectGrouper::Export(std::vector<RectGroup> &out) const {
  out.insert(out.end(), m_vecGroups.begin(), m_vecGroups.end());
}

void RecomputeGroupBounds(std::vector<RectGroup> &groups) {
  for (RectGroup &group : groups) {
    // A group of a lone seed has no members and keeps its bounds.
    if (group.vecMembers.empty())
      continue;
    TemplateRect bounds = group.vecMembers.front();
    for (const TemplateRect &member : group.vecMembers)
      bounds = Union(bounds, member);
    group.rcBounds = bounds;
  }
}

} // namespace quillon
