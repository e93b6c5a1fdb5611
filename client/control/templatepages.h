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

// Loads the template from the platform into `pages` (emptied first): 1 when every page the
// configuration names came with its image; else the platform's negative code with its
// message, or -1 with "模板信息不完整", and `pages` empty. The template flags (OR over the
// pages) and the configuration text go to the optional outputs; the text is also kept in
// g_strTemplateConfig.
int LoadTemplatePages(const std::string &templateId, ConfigPageMap &pages, std::string &message,
                      int *flags = nullptr, std::string *configText = nullptr);
