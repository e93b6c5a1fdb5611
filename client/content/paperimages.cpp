#include <content/paperimages.h>

#include <globalblocks.h>
#include <network/netwkserver.h>

#include <list>

namespace {

constexpr char kImageFailedText[] = "获取试卷图片失败";

} // namespace

int FetchPaperImages(std::string &message, const std::string &courseId, const std::string &examNo,
                     std::vector<SharedBitmap> &images) {
  images.clear();
  std::list<std::string> urls;
  const int listed = g_NetwkServer->FindStudentPaper(message, courseId, examNo, &urls);
  if (listed < 0)
    return listed;
  for (const std::string &url : urls) {
    std::string bytes;
    int result = g_NetwkServer->GetObjectByPath(&bytes, url.c_str());
    if (result == kResultBadObjectUrl)
      result = g_NetwkServer->GetObjectByUrl(&bytes, url.c_str());
    if (result < 0) {
      message = kNetworkErrorText;
      return result;
    }
    SharedBitmap image;
    HGLOBAL block = HGlobalFromBytes(bytes);
    if (!block || LoadBitmapFromHGlobal(image, &block, TRUE) != 0 || IsImageEmpty(image)) {
      FreeHGlobal(block);
      message = kImageFailedText;
      return -1;
    }
    images.push_back(std::move(image));
  }
  return static_cast<int>(urls.size());
}
