#include "layout_pages.h"

#include <map>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "fennix/grey_image.h"
#include "sheetgen/layout.h"
#include "sheetgen/sheet.h"

const std::vector<std::string> &LayoutNames() {
  static const std::vector<std::string> names = {"a4-150",     "a4-200",  "a4-300",
                                                 "a4-200-red", "a3-wide", "a4-200-sparse"};
  return names;
}

const LayoutPages &PagesOf(const std::string &layout) {
  static std::mutex mutex;
  static std::map<std::string, LayoutPages> made;
  std::lock_guard lock(mutex);
  auto found = made.find(layout);
  if (found != made.end())
    return found->second;
  LayoutPages pages;
  pages.sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout(layout));
  pages.bgr = sheetgen::RenderTemplatePages(pages.sheet);
  for (int side = 0; side < 2; ++side) {
    cv::cvtColor(pages.bgr[side], pages.bgra[side], cv::COLOR_BGR2BGRA);
    pages.grey[side] = fennix::GreyFromImage(pages.bgra[side]);
  }
  return made.emplace(layout, std::move(pages)).first->second;
}
