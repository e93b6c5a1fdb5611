/*
 * Maps a recognition mask to its lowest error kind and that kind's text.
 */
#include "errorkind.h"

// The index is the bit number, so entries must keep their places, the empty ones included.
const char *const ErrorKindTexts[kErrorKindTextCount] = {
    "结果正确",             // 0
    "正反面识别异常",       // 1
    "AB卷识别异常",         // 2
    "考号未识别",           // 3
    "考号不存在",           // 4
    "考号未找到",           // 5
    "考号重复",             // 6
    "与已提交考号重复",     // 7
    "图片上传失败",         // 8
    "选做题异常",           // 9
    "客观题识别异常",       // 10
    "科目异常",             // 11
    "未识别到缺考标记",     // 12
    "未识别到违纪标记",     // 13
    "正面定位点异常",       // 14
    "反面定位点异常",       // 15
    "正反面定位点异常",     // 16
    "折角异常",             // 17
    "缺考标记冲突",         // 18
    "正反面特征文字不一致", // 19
    "",                     // 20
    "",                     // 21
    "模板异常",             // 22
};

int ErrorKindText(const char **text, RecogErrorMask mask) {
  const char *found = nullptr;
  int bit = 0;
  // Drops bits 24 and up: 0x01000000 becomes 0 and counts as no error kind.
  mask &= (1u << kErrorKindBits) - 1;
  for (; bit < kErrorKindBits; ++bit) {
    if ((mask & (1u << bit)) == 0)
      continue;
    // The table stops short of the mask's highest bit; never read past it.
    found = bit < kErrorKindTextCount ? ErrorKindTexts[bit] : "";
    break;
  }
  if (text != nullptr)
    *text = found;
  // Mask 0x28 has bits 3 and 5 and gives 3. A return of 0 means bit 0 or no bit; the text, null
  // for no bit, tells them apart.
  return found != nullptr ? bit : 0;
}

int ErrorKindText(const char *&text, RecogErrorMask mask) { return ErrorKindText(&text, mask); }
