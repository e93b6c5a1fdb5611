// The scan pages' upload-rate meter: one tick a second shows the rate of the bytes uploaded
// since the window began, as text and as a picture; the window restarts every minute.
#pragma once

#include <ui/label.h>

// The upload-rate picture: none uploaded, then five steps from below 5 KB/s to 80 and more.
const char *SignalImage(double kbPerSecond, bool anyBytes);

// One second of the meter: ticks counts the window's seconds (0..60) and, with the global
// byte count, starts again at 60. Either label may be missing.
void TickUploadRate(int &ticks, DuiLib::CLabelUI *pLabelKps, DuiLib::CLabelUI *pLabelKpsView);
