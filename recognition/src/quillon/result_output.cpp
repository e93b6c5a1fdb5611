// What leaves the library after an attach: encoded page images, collected answers, release.
#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include <quillon/page_jpeg.h>
#include <quillon/result_output.h>

namespace quillon {

int EncodePageImage(const std::vector<TemplatePage> &pages, const std::vector<PaperSlot> &papers,
                    int page, const std::string &extension, std::string &out,
                    const std::vector<int> &parameters) {
  if (page != 0 && page != 1)
    return -1;
  if (papers.size() <= static_cast<std::size_t>(page))
    return -2;
  const PaperSlot &slot = papers[page];
  // The first template page decides for both sides; with no template pages the plain output image
  // is taken.
  const bool colour = !pages.empty() && pages[0].m_bColorScan;
  const cv::Mat *image = colour ? slot.pColorOutput : slot.pOutputImage;
  if (!image || image->empty())
    return -2;
  if (extension.empty()) {
    // Raw form: one byte per element (the first channel of each pixel), row by row.
    std::string bytes;
    bytes.reserve(image->total());
    const int channels = image->channels();
    for (int y = 0; y < image->rows; ++y) {
      // Rows are fetched one by one since a matrix may have padding between them; with 3 channels
      // the bytes taken are 0, 3, 6 and so on.
      const unsigned char *row = image->ptr<unsigned char>(y);
      for (int x = 0; x < image->cols; ++x)
        bytes.push_back(static_cast<char>(row[x * channels]));
    }
    // out is assigned only on success, so a failing return leaves its old content.
    out = std::move(bytes);
    return 0;
  }
  // OpenCV picks the encoder by an extension with its dot: "png" becomes ".png", while text with a
  // dot anywhere stays as given.
  const std::string ext = extension.find('.') == std::string::npos ? "." + extension : extension;
  // Without a value here the general encoder below takes over.
  if (std::optional<std::string> jpeg = EncodeBgrJpeg(*image, ext, parameters)) {
    out = std::move(*jpeg);
    return 0;
  }
  std::vector<unsigned char> encoded;
  if (!cv::imencode(ext, *image, encoded, parameters))
    return -1;
  out.assign(encoded.begin(), encoded.end());
  return 0;
}

void CollectAnswers(const std::vector<PaperSlot> &papers, Answer_ &answer) {
  if (!papers.empty()) {
    for (const OptionGroup &group : papers[0].vecChoiceGroups) {
      AnswerGroup entry;
      entry.nIndex = group.nIndex;
      for (const OptionBox &box : group.vecBoxes)
        entry.vecMarks.push_back(box.nMark);
      answer.vecGroups.push_back(std::move(entry));
    }
  }
  // Stable, so among groups of equal index those already in answer stay ahead of the ones just
  // appended.
  std::stable_sort(answer.vecGroups.begin(), answer.vecGroups.end(),
                   [](const AnswerGroup &a, const AnswerGroup &b) { return a.nIndex < b.nIndex; });
}

int DetachPages(std::vector<PaperSlot> &papers) {
  // Must come before clear(), after which the slots are gone.
  for (PaperSlot &slot : papers)
    slot.ReleaseImages();
  papers.clear();
  return 0;
}

void ClearPageCache(std::vector<TemplatePage> &pages) {
  for (TemplatePage &page : pages)
    page.ReleaseCache();
}

} // namespace quillon
