// A course template's page images fetched from object storage and placed by page index
// (0 = A1, 1 = A2, 2 = B1, 3 = B2), for the pages that recognise with the template.
#pragma once

#include <records.h>

#include <win/global_memory.h>

#include <list>
#include <string>
#include <vector>

struct TemplatePageBlocks {
  win::UniqueHGlobal pages[4];
  std::vector<std::string> urls; // in download order
};

// Downloads every page, in volume order (stable), by either URL form: 0, or the first
// negative result (a page whose key or index cannot be made included). Nothing is kept in
// `out` after a failure.
int DownloadTemplatePages(std::list<_PAGE_IMAGE> attachments, TemplatePageBlocks &out);
