/*
 * Compares two box layouts field by field through tuples of references, and holds the one layout
 * shared program-wide.
 */
#include <control/boxlayout.h>

#include <tuple>

_BOX_LAYOUT g_lastBoxLayout;

namespace {

auto Fields(const _BOX_LAYOUT &l) {
  return std::tie(l.nFirstIndex, l.nLastIndex, l.nDirection, l.nOptionCount, l.nHeight, l.nWidth,
                  l.nSpaceH, l.nSpaceV, l.nTop, l.nLeft);
}

} // namespace

bool _BOX_LAYOUT::SameLayout(const _BOX_LAYOUT &other) const {
  return Fields(*this) == Fields(other);
}
