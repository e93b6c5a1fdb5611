/*
 * Encodes a grey image as PNG and then as base64 text, passing on a failed encoding as no value.
 */
#include "denoise_reply.h"

#include <fennix/grey_image.h>

#include <openssl/evp.h>

namespace vorm {

std::string base64Text(const std::vector<unsigned char> &bytes) {
  // Every started group of 3 bytes takes 4 characters: 4 bytes give 4 * (6 / 3) = 8.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock writes a terminating NUL past the groups; size the buffer for it.
  text.resize(text.size() + 1);
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  // The returned count leaves out the NUL, so this cuts it off again; a negative count gives empty
  // text.
  text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return text;
}

std::optional<std::string> pngBase64(const cv::Mat &grey) {
  if (grey.empty())
    return std::nullopt;
  const std::string png = fennix::EncodeGreyPng(grey);
  if (png.empty())
    return std::nullopt;
  return base64Text(std::vector<unsigned char>(png.begin(), png.end()));
}

} // namespace vorm
