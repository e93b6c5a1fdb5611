// One library call on one image, as the editor makes it, for the probe's command line.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/page_rect.h"

namespace fennix {

struct ProbeRequest {
  std::string call; // gray, anchors, black, row, col, special, grid, ocr, denoise
  std::optional<PageRect> rect;
  std::optional<ClusterGaps> gaps;
  std::optional<BlockSizeFilter> sizes;
  std::string outFile; // where gray and denoise write their image
};

struct ProbeOutcome {
  int result = 0;
  nlohmann::json reply; // null when the call failed
  std::string error;    // set when the request itself is wrong (exit status 2)
};

// Whether the call needs a rect; false for unknown calls too.
bool CallNeedsRect(const std::string &call);
bool IsKnownCall(const std::string &call);

// Sets the image up as the editor does and makes the call; the image goes once it is set up
// (the editor keeps only its page).
ProbeOutcome RunProbeCall(cv::Mat image, const ProbeRequest &request);

} // namespace fennix
