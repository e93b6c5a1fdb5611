/*
 * Looks a scan result up by its exact code in a fixed table and falls back to a general start
 * failure text when no row matches.
 */
#include <content/result/scanfailures.h>

namespace {

constexpr int kCancelled = -1223;
constexpr int kPortBusy = -11;
constexpr int kConfigurationFamily = -0x20000;
constexpr int kFamilyBits = 0x7000;
constexpr char kStartFailed[] = "启动扫描仪失败";

struct Row {
  int code;
  const char *message;
  const char *caption;
};

constexpr Row kRows[] = {
    {kPortBusy, "端口被占用，请稍后再试。", "错误"},
    {-0x1F000, "启动扫描仪失败：自动修正歪斜配置异常", "异常提示01"},
    {-0x1E000, "启动扫描仪失败：彩色参数配置异常", "异常提示02"},
    {-0x1D000, "启动扫描仪失败：灰色参数配置异常", "异常提示03"},
    {-0x1C000, "启动扫描仪失败：DPI参数配置异常", "异常提示04"},
    {-0x1B000, "启动扫描仪失败：DPI参数配置异常", "异常提示05"},
    {-0x1A000, "启动扫描仪失败：是否禁用扫描仪配置异常", "异常提示06"},
};

} // namespace

ScanFailure DescribeScanFailure(int nResult) {
  if (nResult == kCancelled)
    return {};
  // Clearing bits 12 to 14 folds the whole family onto one value: -0x1F000 is 0xFFFE1000 and
  // becomes 0xFFFE0000, which is -0x20000. The busy port's -11 stays outside it.
  const bool configuration = (nResult & ~kFamilyBits) == kConfigurationFamily;
  for (const Row &row : kRows)
    if (row.code == nResult)
      return {row.message, configuration ? row.caption : "错误"};
  return {kStartFailed, configuration ? "" : "错误"};
}
