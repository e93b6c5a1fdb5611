// Library objects set up with a built-in layout's blank pages as the editor sets them up.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "editor_calls.h"
#include "fennix.h"
#include "layout_pages.h"

struct EditorPages {
  const LayoutPages *pages = nullptr;
  std::array<std::unique_ptr<interfaceP>, 2> fennix; // front, back
  std::array<cv::Mat, 2> kept;                       // the pages' grey bitmaps, BGRA
};

// Made once per layout and test program.
EditorPages &EditorPagesOf(const std::string &layout);

// A rect of the generator's geometry as the analysis writes it.
fennix::PageRect AsPageRect(const sheetgen::TemplateRect &rect);
