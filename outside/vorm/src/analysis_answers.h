// The analysis answers of the library as JSON text, over the template analysis: boxes are
// {"x", "y", "width", "height"} in pixels of the template image.
#pragma once

#include <fennix/analysis_settings.h>
#include <fennix/page_rect.h>

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace vorm {

// The recognition settings the caller hands over with setConfig.
struct AnalysisSettings {
  fennix::ClusterGaps gaps;
  fennix::BlockSizeFilter sizes;
};

// The drawn rect (left, top, width, height) clipped to the image; empty when nothing of it
// lies on the image or its width or height is below 1.
fennix::PageRect drawnRect(long long x, long long y, long long width, long long height,
                           cv::Size image);

// The closed blocks inside the rect that compete for being the one block there: an array of
// boxes, in the order of their tops, then lefts.
std::string rectAnswer(const cv::Mat &grey, const fennix::PageRect &rect,
                       const AnalysisSettings &settings);

// The page's anchors: an array of boxes in the order of their tops, then lefts.
std::string anchorsAnswer(const cv::Mat &grey);

// The bubble grid of a number area: {"x", "y", "width", "height" (around every cell),
// "columns": [{"index": 1.., "cells": [box with "value" 0..9, top to bottom]}]}; nothing when
// the area holds no grid.
std::optional<std::string> numberAnswer(const cv::Mat &grey, const fennix::PageRect &rect,
                                        const AnalysisSettings &settings);

// The choice-area kinds the caller names.
enum class ChoiceKind { Rows = 1, Columns = 2, Special = 3 };

// The questions of a choice area: {"questions": [{"index": 1.., "direction": the kind,
// "group", "number": box, "options": [box...]}]}; nothing for an unknown kind or an area
// without bubbles.
std::optional<std::string> choiceAnswer(const cv::Mat &grey, int kind, const fennix::PageRect &rect,
                                        const AnalysisSettings &settings);

} // namespace vorm
