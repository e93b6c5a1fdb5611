/*
 * Averages the bytes counted in g_nUploadedBytes over the seconds of the current window and shows
 * the result on the two labels. The caller owns the tick count, the byte count is global, and both
 * restart together so that the average stays true.
 */
#include <content/result/uploadrate.h>

#include <globals.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kRateWindowTicks = 60;

} // namespace

const char *SignalImage(double kbPerSecond, bool anyBytes) {
  if (!anyBytes)
    return "image\\SIGNAL0.png";
  // The bounds are exclusive: exactly 5 KB/s already gets SIGNAL2.
  if (kbPerSecond < 5)
    return "image\\SIGNAL1.png";
  if (kbPerSecond < 20)
    return "image\\SIGNAL2.png";
  if (kbPerSecond < 40)
    return "image\\SIGNAL3.png";
  if (kbPerSecond < 80)
    return "image\\SIGNAL4.png";
  return "image\\SIGNAL5.png";
}

void TickUploadRate(int &ticks, DuiLib::CLabelUI *pLabelKps, DuiLib::CLabelUI *pLabelKpsView) {
  ++ticks;
  // Read once, so the text and the picture describe the same moment.
  const std::int32_t bytes = g_nUploadedBytes;
  // The tick was added first, so the divisor is at least 1024. For example, 102400 bytes after 10
  // ticks give 10.0KB/s and SIGNAL2.
  const double rate = bytes / (ticks * 1024.0);
  char text[32];
  std::snprintf(text, sizeof text, "%.1lfKB/s", rate);
  if (pLabelKps)
    pLabelKps->SetText(text);
  if (pLabelKpsView) {
    const std::string image =
        std::string("file='") + SignalImage(rate, bytes != 0) + "' dest='0,8,20,24'";
    pLabelKpsView->SetBkImage(image.c_str());
  }
  if (ticks >= kRateWindowTicks) {
    ticks = 0;
    g_nUploadedBytes = 0;
  }
}
