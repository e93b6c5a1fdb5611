// Bringing the regions of a template text and of two area lists into another geometry.
#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

namespace quillon {

// Maps every region rectangle of the template text and every area of the two CornerAreaList
// texts through the 2 x 3 affine matrix and writes the three texts back as compact JSON.
// page -1 maps every page; 0 or 1 only that template element and the areas whose pageNum is
// page + 1. A template text that is neither null nor an array changes nothing. A coordinate or
// element of the wrong JSON kind raises Json::LogicError; texts already rewritten stay so.
// Why a CornerAreaList text cannot be remapped, in words; empty when it can. Empty text stands
// for no list; otherwise an array of areas, each with a whole-number pageNum and its four
// coordinates as numbers in the int range.
std::string AreaListFault(const std::string &text);

void RemapTemplateRegions(const cv::Mat &matrix, std::string &templateText,
                          std::string &secretAreaText, std::string &locationText, int page);

} // namespace quillon
