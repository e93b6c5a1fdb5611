/*
 * Turns the shared check's verdict into a sentence; null bytes also give an empty string, so
 * callers must test for null themselves.
 */
#include <quillon/image_bytes_fault.h>

#include <win/image_bytes_check.h>

namespace quillon {

std::string ImageBytesFault(const unsigned char *bytes, std::size_t length) {
  if (!bytes)
    return {};
  const win::ImageBytesVerdict verdict = win::CheckImageBytes({bytes, length}).verdict;
  if (verdict == win::ImageBytesVerdict::Acceptable)
    return {};
  return std::string("the image is refused before decoding: ") +
         win::ImageBytesVerdictText(verdict);
}

} // namespace quillon
