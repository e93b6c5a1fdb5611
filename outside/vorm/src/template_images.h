// The template images the library keeps between calls, grey, by position, each with its
// denoised copy once one was asked for.
#pragma once

#include <fennix/image_file.h>

#include <opencv2/core.hpp>

#include <map>
#include <optional>
#include <span>

namespace vorm {

class TemplateImages {
public:
  void clear() { m_images.clear(); }
  // Decodes the file bytes into a grey image of its own at the position (a picture beyond the
  // image size limit is refused from its header); the image kept there stays unless Decoded.
  fennix::ImageFileStatus set(int index, std::span<const unsigned char> fileBytes);
  // The image at the position, or nothing.
  std::optional<cv::Mat> get(int index) const;
  // The image at the position with its specks removed, made on the first call and kept with
  // the image; nothing when there is no image there or it cannot be denoised.
  std::optional<cv::Mat> denoised(int index);

private:
  struct Image {
    cv::Mat grey;
    cv::Mat denoised; // empty until asked for
  };
  std::map<int, Image> m_images;
};

// The grey form of decoded pixels of 1, 3 or 4 channels (8 or 16 bits), as the analysis takes
// it; empty for other pixels.
cv::Mat toGrey(const cv::Mat &decoded);

} // namespace vorm
