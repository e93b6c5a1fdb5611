/*
 * Turns a layout name into a placed and rendered sheet and keeps the result for the whole program.
 * TestLayout parses the name into a layout, PagesOf places and renders it under a lock, and
 * LayoutNames lists the names that tests loop over. The cached pages are shared by all callers, so
 * a test that writes on one must clone it first.
 */
#include "layout_pages.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "fennix/grey_image.h"
#include "sheetgen/bubble_shape.h"
#include "sheetgen/sheet.h"

sheetgen::LayoutSpec TestLayout(const std::string &name) {
  // For example, "letter-80-digital@200+box" splits into base "letter-80-digital", dpi 200 and
  // changes "box".
  const std::size_t plus = name.find('+');
  std::string base = name.substr(0, plus);
  std::string changes = plus == std::string::npos ? "" : name.substr(plus + 1);
  // Zero means no resolution was named and the layout keeps its own.
  int dpi = 0;
  if (const std::size_t at = base.find('@'); at != std::string::npos) {
    dpi = std::stoi(base.substr(at + 1));
    base.resize(at);
  }
  auto layout = sheetgen::BuiltinLayout(base);
  if (!layout)
    throw std::invalid_argument("no built-in layout " + base);
  layout->name = name;
  if (dpi != 0)
    layout->dpi = dpi;
  // Takes one change off the front per turn and applies it to the result of those before.
  // rfind(prefix, 0) == 0 tests for a prefix and substr skips it: "write-ins-off-16" gives 0.16 of
  // the pitch. An unknown change throws, so a misspelt name cannot pass as the plain layout.
  while (!changes.empty()) {
    const std::size_t next = changes.find('+');
    const std::string change = changes.substr(0, next);
    changes = next == std::string::npos ? "" : changes.substr(next + 1);
    if (change == "bubble-write-ins")
      *layout = sheetgen::WithBubbleWriteIns(*layout);
    else if (change == "bold-title") {
      layout->boldTitle = true;
      layout->frontTitle = "2025学年第一学期期末质量检测数学答题卡";
      layout->backTitle = "Final Examination Mathematics Answer Sheet";
    } else if (change.rfind("write-ins-off-", 0) == 0)
      layout->bubbles.writeInsOffPitch = std::stoi(change.substr(14)) / 100.0;
    else if (change.rfind("group-gap-", 0) == 0)
      layout->examGroupGapMm = std::stod(change.substr(10));
    else if (change.rfind("grey-", 0) == 0)
      layout->bubbles.printGrey = std::stoi(change.substr(5));
    else if (const auto shape = sheetgen::ParseBubbleShape(change))
      *layout = sheetgen::WithBubbleShape(*layout, *shape);
    else
      throw std::invalid_argument("no print " + change);
  }
  return *layout;
}

const std::vector<std::string> &LayoutNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = sheetgen::BuiltinLayoutNames();
    for (const char *print :
         {"a4-200+round", "a3-wide+oval", "a4-200+bubble-write-ins", "letter-80-digital@200",
          "letter-80-digital@200+box", "a4-200+round+write-ins-off-16", "a4-200+write-ins-off-10",
          "a3-wide+oval+write-ins-off-60", "a4-200+bold-title", "a3-wide+bold-title"})
      all.emplace_back(print);
    return all;
  }();
  return names;
}

const LayoutPages &PagesOf(const std::string &layout) {
  static std::mutex mutex;
  static std::map<std::string, LayoutPages> made;
  // Held while rendering, so a second caller waits instead of rendering again. The entry is added
  // last; if a step throws, nothing half-made stays in the map.
  std::lock_guard lock(mutex);
  auto found = made.find(layout);
  if (found != made.end())
    return found->second;
  LayoutPages pages;
  pages.sheet = sheetgen::PlaceLayout(TestLayout(layout));
  pages.bgr = sheetgen::RenderTemplatePages(pages.sheet);
  for (int side = 0; side < 2; ++side) {
    cv::cvtColor(pages.bgr[side], pages.bgra[side], cv::COLOR_BGR2BGRA);
    pages.grey[side] = fennix::GreyFromImage(pages.bgra[side]);
  }
  return made.emplace(layout, std::move(pages)).first->second;
}

std::string TestNameOf(std::string layout) {
  // isalnum is undefined for negative char values, hence the cast. "a4-200+round" becomes
  // "a4_200_round".
  std::replace_if(
      layout.begin(), layout.end(),
      [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return layout;
}
