/*
 * Fetches a stored template and joins its images and page objects into one map, all or nothing.
 * LoadPageImages first makes an entry per usable image; LoadTemplatePages then checks the
 * configuration's shape and box counts and attaches each object to the entry its "pagenum" names.
 * The map belongs to the caller and is not locked here; g_mutexTemplateConfig covers only the
 * shared configuration text.
 */
#include <control/templatepages.h>
#include <globalblocks.h>
#include <globals.h>
#include <jsontext.h>
#include <network/netwkserver.h>
#include <pagekey.h>

#include <json/writer.h>

#include <algorithm>
#include <cstring>
#include <list>

std::mutex g_mutexTemplateConfig;

namespace {

constexpr char kIncomplete[] = "模板信息不完整";

std::string CompactText(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// The page images into `pages`: false when one could not be downloaded or decoded (the
// images before it stay).
bool LoadPageImages(const std::list<_PAGE_IMAGE> &images, ConfigPageMap &pages) {
  for (const _PAGE_IMAGE &image : images) {
    std::string bytes;
    if (g_NetwkServer->GetObjectByAnyUrl(&bytes, image.url.c_str()) < 0)
      return false;
    // An image whose volume type and page number form no key is skipped, not refused; the load
    // fails later only if an object names a page without an image.
    const int key = MakePageKey(image.volumeType, image.pageNum);
    if (key < 0)
      continue;
    auto page = std::make_unique<_CONFIG_PAGE>();
    page->pageKey = static_cast<unsigned long>(key);
    page->imageBytes.reset(HGlobalFromBytes(bytes));
    // The loader wants the address of a handle, so it gets a copy; page->imageBytes goes on owning
    // the block.
    HGLOBAL block = page->imageBytes.get();
    if (!block || LoadBitmapFromHGlobal(page->image, &block, FALSE) != 0)
      return false;
    GetImageSize(page->image, &page->width, &page->height);
    // A second image with the same key replaces the first.
    pages[page->pageKey] = std::move(page);
  }
  return true;
}

std::size_t ArraySize(const Json::Value *value) {
  return value && value->isArray() ? value->size() : 0;
}

// The boxes a page object lists, as far as the kMostBoxesPerPage bound needs counting.
std::size_t CountBoxes(const Json::Value &page) {
  // Missing or misshapen lists count as 0. With 60 choices, 3 anchor points, 4 course rects and
  // two option groups of 10 items the sum is 87.
  std::size_t count = ArraySize(JsonMember(page, "choice"));
  if (const Json::Value *anchors = JsonMember(page, "anchors"))
    count += ArraySize(JsonMember(*anchors, "points"));
  if (const Json::Value *courses = JsonMember(page, "course"))
    count += ArraySize(JsonMember(*courses, "rect"));
  if (const Json::Value *groups = JsonMember(page, "option"); groups && groups->isArray())
    for (const Json::Value &group : *groups)
      count += ArraySize(JsonMember(group, "items"));
  return count;
}

} // namespace

int LoadTemplatePages(const std::string &templateId, ConfigPageMap &pages, std::string &message,
                      int *flags, std::string *configText) {
  pages.clear();
  if (flags)
    *flags = 0;
  std::string text;
  std::list<_PAGE_IMAGE> images;
  // A platform failure leaves here with its own message, pages empty, flags 0 and configText
  // untouched.
  if (const int result =
          g_NetwkServer->GetPaperTemplate(message, templateId.c_str(), &text, &images);
      result < 0)
    return result;

  const bool imagesLoaded = LoadPageImages(images, pages);
  // The platform's text is outside input: any nesting or shape is refused, never thrown.
  const std::optional<Json::Value> parsed = imagesLoaded ? ParseJson(text) : std::nullopt;
  const Json::Value &root = parsed ? *parsed : Json::Value::nullSingleton();
  int result = 1;
  const bool tooLarge = parsed && root.isArray() &&
                        std::any_of(root.begin(), root.end(), [](const Json::Value &page) {
                          // A page with exactly 2000 boxes still loads; 2001 refuses the whole
                          // template.
                          return CountBoxes(page) > kMostBoxesPerPage;
                        });
  if (!parsed || !root.isArray() || tooLarge) {
    result = -1;
  } else {
    {
      // Held for the assignment alone. The text is stored before the pages are matched, so it is
      // replaced even if a page then turns out to lack its image.
      const std::lock_guard lock(g_mutexTemplateConfig);
      g_strTemplateConfig = text;
    }
    for (const Json::Value &object : root) {
      const Json::Value *pageNum = JsonMember(object, "pagenum");
      const std::optional<unsigned> key =
          pageNum ? JsonIntegerAs<unsigned>(*pageNum) : std::nullopt;
      // A missing or unreadable "pagenum" is treated like a key without an image: both end the
      // load. The reverse is allowed, and an image no object names stays with a null page object.
      const auto found = key ? pages.find(*key) : pages.end();
      if (found == pages.end()) {
        result = -1;
        break;
      }
      if (flags)
        *flags |= TemplatePageFlags(object);
      const Json::Value *rotation = JsonMember(object, "rotation");
      found->second->rotation = rotation ? JsonIntegerAs<int>(*rotation).value_or(0) : 0;
      found->second->page = object;
      found->second->pageText = CompactText(object);
    }
  }
  // Set on the -1 results too, so the caller can still look at a configuration that was refused.
  if (configText)
    *configText = text;
  if (result < 0) {
    pages.clear();
    message = tooLarge ? kTooManyBoxes : kIncomplete;
    // Flags of the pages read before the failure describe no template.
    if (flags)
      *flags = 0;
  }
  return result;
}
