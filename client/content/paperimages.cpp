/*
 * Fetches a paper's page images in two stages: FetchPaperImageFiles lists the URLs and downloads
 * the encoded bytes, and FetchPaperImages decodes them into bitmaps. Both report through a result
 * that is negative on failure, and both keep the pages gained before it.
 */
#include <content/paperimages.h>

#include <globalblocks.h>
#include <network/netwkserver.h>

#include <list>

namespace {

constexpr char kImageFailedText[] = "获取试卷图片失败";

} // namespace

PaperImageFiles FetchPaperImageFiles(const std::string &courseId, const std::string &examNo) {
  PaperImageFiles fetched;
  std::list<std::string> urls;
  fetched.result = g_NetwkServer->FindStudentPaper(fetched.message, courseId, examNo, &urls);
  if (fetched.result < 0)
    return fetched;
  fetched.urls.assign(urls.begin(), urls.end());
  for (const std::string &url : urls) {
    std::string bytes;
    int result = g_NetwkServer->GetObjectByPath(&bytes, url.c_str());
    // Only this result leads to a second try, with the whole URL; other failures end the fetch at
    // once.
    if (result == kResultBadObjectUrl)
      result = g_NetwkServer->GetObjectByUrl(&bytes, url.c_str());
    if (result < 0) {
      fetched.message = kNetworkErrorText;
      fetched.result = result;
      return fetched;
    }
    fetched.files.push_back(std::move(bytes));
  }
  fetched.result = static_cast<int>(urls.size());
  return fetched;
}

int FetchPaperImages(std::string &message, const std::string &courseId, const std::string &examNo,
                     std::vector<SharedBitmap> &images) {
  images.clear();
  PaperImageFiles fetched = FetchPaperImageFiles(courseId, examNo);
  // Decoding runs even after a failed download: if the second of 3 pages fails, the first is still
  // decoded and the download's negative result is returned below. A page that does not decode
  // returns -1 instead.
  for (const std::string &bytes : fetched.files) {
    SharedBitmap image;
    HGLOBAL block = HGlobalFromBytes(bytes);
    if (!block || LoadBitmapFromHGlobal(image, &block, TRUE) != 0 || IsImageEmpty(image)) {
      FreeHGlobal(block);
      message = kImageFailedText;
      return -1;
    }
    images.push_back(std::move(image));
  }
  if (fetched.result < 0)
    message = fetched.message;
  return fetched.result;
}
