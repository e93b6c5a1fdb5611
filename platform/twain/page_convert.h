// Turning a page into the pixel type a scan asked for: colour to grey (luma), grey to colour,
// grey to black and white (a fixed threshold) and 1-bit pages to grey.
#pragma once

#include <twain/dib.h>

namespace twain {

// A page already of the type asked for is returned as it is.
PageImage ConvertPage(PageImage page, TW_UINT16 pixelType);

} // namespace twain
