// Why encoded image bytes are refused before anything is decoded: the raw-bytes check that
// every program shares, told in words. A progressive JPEG may send its coefficients again and
// again (each scan costs a pass over the whole image) and a PNG's text or image data may
// inflate a thousandfold, so a small file can keep a decoder busy for minutes.
#pragma once

#include <cstddef>
#include <string>

namespace quillon {

// Empty for bytes a decoder may be handed, whether PNG, JPEG or any other.
std::string ImageBytesFault(const unsigned char *bytes, std::size_t length);

} // namespace quillon
