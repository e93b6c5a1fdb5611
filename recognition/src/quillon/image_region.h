// Copying rectangles out of images without ever reading past their edges, and comparing images.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <quillon/template_model.h>

namespace quillon {

// {x, y, width, height} of an inclusive template rectangle.
cv::Rect ToCvRect(const TemplateRect &rect);

// The part of region that lies inside an image of the given size (may be empty).
cv::Rect ClipToImage(const cv::Rect &region, const cv::Size &size);

// A copy of the part of region that lies inside source: smaller than region where it leaves
// the image, empty where nothing of it is inside.
cv::Mat CopyRegion(const cv::Mat &source, const cv::Rect &region);

// Same size, type and bytes (two empty images of one type are the same).
bool SamePixels(const cv::Mat &a, const cv::Mat &b);

} // namespace quillon
