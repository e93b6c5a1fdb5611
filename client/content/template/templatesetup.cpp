#include "templatesetup.h"

#include "setupreason.h"

#include <applogger.h>

#include <pageholder.h>
#include <recognizer.h>
#include <replyvalues.h>

#include <win/global_memory.h>

#include <Quillon.h>

namespace {

// The image as the scan pages will load it: encoded as PNG in a movable block.
win::UniqueHGlobal Encoded(const SharedBitmap &image) {
  HGLOBAL block = nullptr;
  if (SaveImageToMemory(image, &block, "image/png", 0) < 0)
    return win::UniqueHGlobal(nullptr);
  return win::UniqueHGlobal(block);
}

} // namespace

int CheckRecognitionSetUp(const Json::Value &pageArray, const std::vector<SharedBitmap> &images,
                          std::string &message) {
  const Json::ArrayIndex count = pageArray.isArray() ? pageArray.size() : 0;
  if ((count != 2 && count != 4) || images.size() != count)
    return 0;
  for (Json::ArrayIndex front = 0; front < count; front += 2) {
    const std::string volume = count == 4 ? (front == 0 ? "A卷" : "B卷") : "";
    message = "生成模板数据失败";
    const win::UniqueHGlobal blocks[2] = {Encoded(images[front]), Encoded(images[front + 1])};
    PageHolder holder;
    if (!blocks[0].get() || !blocks[1].get() ||
        holder.LoadPageImages(blocks[0].get(), blocks[1].get()) < 0)
      return -1;
    Json::Value pair(Json::arrayValue);
    pair.append(pageArray[front]);
    pair.append(pageArray[front + 1]);
    const std::unique_ptr<Recognizer> recognizer = MakeQuillonRecognizer();
    if (recognizer->config_setup(CompactJson(pair), 2, holder.Infos()) < 0) {
      const std::string reason = QuillonLastError();
      AppLogger::Instance()->Log(kLogWarn, "the recognition refuses the template: %s",
                                 reason.c_str());
      message = volume + "模板无法用于识别，请检查后再保存：" + SetUpReasonInChinese(reason);
      return -1;
    }
  }
  return 0;
}
