/*
 * Fetches the pages one by one into a local set and hands it to the caller only after the last one
 * has succeeded, so an early return leaves the caller with an empty set.
 */
#include "templatedownload.h"

#include <globalblocks.h>
#include <network/netwkserver.h>
#include <pagekey.h>

int DownloadTemplatePages(std::list<_PAGE_IMAGE> attachments, TemplatePageBlocks &out) {
  out = TemplatePageBlocks();
  attachments.sort(
      [](const _PAGE_IMAGE &a, const _PAGE_IMAGE &b) { return a.volumeType < b.volumeType; });
  TemplatePageBlocks loaded;
  for (const _PAGE_IMAGE &attachment : attachments) {
    std::string bytes;
    if (const int result = g_NetwkServer->GetObjectByAnyUrl(&bytes, attachment.url.c_str());
        result < 0)
      return result;
    const int key = MakePageKey(attachment.volumeType, attachment.pageNum);
    if (key < 0)
      return key;
    // The index goes straight into an array of four, so a negative one has to leave before it is
    // used.
    const int index = PageKeyToIndex(key);
    if (index < 0)
      return index;
    loaded.pages[index].reset(HGlobalFromBytes(bytes));
    loaded.urls.push_back(attachment.url);
  }
  out = std::move(loaded);
  return 0;
}
