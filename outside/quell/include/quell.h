// The template client's scanner library, a shared library with a C interface over the
// scanner source manager: SANE devices, folder sources and any source a program adds all
// come through it. connectScan opens the manager and lists the sources, setup keeps the next
// scan's settings, startScan runs one scan and hands each page to the image callback as the
// bytes of a BMP file, disconnectScan closes what connectScan opened. Calls may come from any
// thread, one at a time; the callbacks run on the thread that called startScan.
#pragma once

#ifndef __cplusplus
#include <stdbool.h>
#endif

#define QUELL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// One page: the bytes of a BMP file, the library's and valid only during the call.
typedef void (*ImageCallback)(const unsigned char *data, unsigned int length);
// Asked before each page after the first: true stops the scan there.
typedef bool (*StopCallback)(void);

// Prepares the library; call once on the thread that owns the program's windows (a source's
// own dialog is shown there). 0 when ready.
QUELL_API int initScanner(void);

QUELL_API void setImageCallback(ImageCallback callback);
QUELL_API void setStopCallback(StopCallback callback);

// Opens the source manager and lists its sources: a JSON array of {"Id": integer,
// "ProductName": text}, "[]" when there are none or the manager cannot be opened. Never null;
// the text stays the library's until the next connectScan.
QUELL_API const char *connectScan(void);

// The next scan's settings: the pages to take (at least 1), and colour instead of grey when
// red must stay apart from black; showUi shows the source's own dialog first. The flag and
// the last argument are unused. False when the manager is not open or the count is below 1.
QUELL_API bool setup(int pageCount, bool flag, bool redEnhance, bool showUi, int reserved);

// Scans with the source of the id at 200 dpi, duplex, and blocks until the scan has ended,
// calling the image callback for each page. True when the scan ran to its end (also when the
// source's dialog was cancelled or the stop callback ended it), false when it could not start
// (no manager, no such source, no paper) or a page failed.
QUELL_API bool startScan(int scannerId, int reserved);

// Closes the manager and any source left open.
QUELL_API void disconnectScan(void);

#ifdef __cplusplus
}
#endif
