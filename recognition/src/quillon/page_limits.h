// The largest page the library takes, shared with the programs that read pages from files so
// they can refuse a larger one from its header, before decoding it.
#pragma once

namespace quillon {

// Pixels of the largest page: a 600-dpi A4 scan (4961 x 7016) with room to spare. The image
// pool's base is at least this, so every page accepted fits a pool block.
constexpr int kLargestPagePixels = 36'000'000;

} // namespace quillon
