// Joining neighbouring rectangles (glyph boxes) into words, lines and blocks.
#pragma once

#include <vector>

#include <quillon/template_model.h>

namespace quillon {

// One exported group: its bounds and the rectangles that joined it.
struct RectGroup {
  TemplateRect rcBounds;
  std::vector<TemplateRect> vecMembers;
};

// c joins g when one holds the other, or when they overlap vertically, reach each other
// horizontally within gap, and their bottoms line up within 0.6 of the reference height.
bool JoinsAligned(const TemplateRect &g, const TemplateRect &c, int gap, int referenceHeight);
// The same without the bottom condition.
bool JoinsOverlapping(const TemplateRect &g, const TemplateRect &c, int gap);

// Grows one group at a time from the first pending rectangle (the seed) until nothing more
// joins. The seed widens the group's bounds but is not one of its members.
class RectGrouper {
public:
  void Init(const int referenceSize[2], const std::vector<TemplateRect> &rects, int gap);
  void GroupAligned();
  void GroupOverlapping();
  // Appends one record per group, in creation order.
  void Export(std::vector<RectGroup> &out) const;

private:
  template <typename Rule> void Group(Rule joins);

  std::vector<RectGroup> m_vecGroups;
  std::vector<TemplateRect> m_vecPending;
  int m_nReferenceWidth = 0;
  int m_nReferenceHeight = 0;
  int m_nGap = 0;
};

// Bounds of every record with members become the box of its members.
void RecomputeGroupBounds(std::vector<RectGroup> &groups);

} // namespace quillon
