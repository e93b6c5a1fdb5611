// A stored template fetched from the platform: its page images decoded and its page objects,
// kept by PageKey for the editors and the scan pages that show it.
#pragma once

#include <control/templateformat.h>
#include <imagehelpers.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// One page of a loaded template.
struct _CONFIG_PAGE {
  unsigned long pageKey = 0;
  SharedBitmap image;
  int rotation = 0; // "rotation" of the page object, 0 when absent
  int width = 0;
  int height = 0;
  // The encoded bytes the image was decoded from.
  win::UniqueHGlobal imageBytes;
  Json::Value page;     // the page's object
  std::string pageText; // the same, as compact one-line JSON
};

// Guards g_strTemplateConfig, the template text last loaded.
extern std::mutex g_mutexTemplateConfig;

using ConfigPageMap = std::map<unsigned long, std::unique_ptr<_CONFIG_PAGE>>;

// The most boxes one page object may list (choice questions, anchors, course boxes and
// elective items together). The densest side a sheet could print, A3 with 3 mm bubbles at a
// 4 mm pitch (21 mm per four-option question, 4 mm rows), holds about 1,300 questions, so
// four sides about 5,000; a page beyond 2,000 boxes is no sheet's.
inline constexpr std::size_t kMostBoxesPerPage = 2000;
inline constexpr char kTooManyBoxes[] = "模板框选数量超出答题卡容量（每面最多2000个），无法加载";

// Loads the template from the platform into `pages` (emptied first): 1 when every page the
// configuration names came with its image; else the platform's negative code with its
// message, -1 with kTooManyBoxes for a page with more than kMostBoxesPerPage boxes, or -1
// with "模板信息不完整", and `pages` empty. The template flags (OR over the
// pages) and the configuration text go to the optional outputs; the text is also kept in
// g_strTemplateConfig.
int LoadTemplatePages(const std::string &templateId, ConfigPageMap &pages, std::string &message,
                      int *flags = nullptr, std::string *configText = nullptr);
