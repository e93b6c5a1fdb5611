// Set-up and attach from encoded image bytes (PNG, JPEG and the like), for tools: the front is
// told from the back by the title's text block.
#include <climits>

#include <json/value.h>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>

#include <quillon/buffer_init.h>
#include <quillon/debug_folders.h>
#include <quillon/image_intake.h>
#include <quillon/library_log.h>
#include <quillon/sheet_attach.h>
#include <quillon/template_analysis.h>
#include <quillon/template_config.h>
#include <quillon/title_block.h>

namespace quillon {

namespace {

// Byte 0 of each decoded pixel is taken as red, as the buffers' producers store them.
constexpr int kByteZeroAsRed = cv::COLOR_RGBA2GRAY;

// Grey with byte 0 as red; -1 for bytes that do not decode.
int DecodeGreyImage(const char *bytes, unsigned length, const std::string &tempDir, cv::Mat &out) {
  if (!bytes || length == 0)
    return -1;
  cv::Mat decoded;
  LoadImageViaTempFile(decoded, bytes, length, tempDir);
  if (decoded.empty())
    return -1;
  if (decoded.channels() > 1)
    cv::cvtColor(decoded, out, kByteZeroAsRed);
  else
    out = decoded;
  return 0;
}

// The turn of the back that goes with the front's: a quarter turn the other way, a half turn
// the same.
int PartnerAngle(int frontAngle) {
  switch (frontAngle) {
  case 90:
    return -90;
  case -90:
    return 90;
  default:
    return frontAngle;
  }
}

bool SizeIs(const cv::Mat *image, int rows, int cols) {
  return image && image->rows == rows && image->cols == cols;
}

// Template images in place: page sizes, pool base, anchor crops and reference greys, then the
// title block (which gives the images back).
int FinishBufferSetup(std::vector<TemplatePage> &pages) {
  for (TemplatePage &page : pages) {
    page.m_nWidth = page.m_pTemplate->cols;
    page.m_nHeight = page.m_pTemplate->rows;
  }
  MakeAnchorCrops(pages);
  CalibrateOptionBoxes(pages);
  CalibrateNumberCells(pages);
  MakePrintProbes(pages);
  return AnalyseTitleBlock(pages) < 0 ? -1 : 0;
}

// The pool base for a front page of cols x rows; false when the size is not a page's.
bool SetPoolBaseFor(int (&poolBase)[2], int cols, int rows) {
  if (cols <= 0 || rows <= 0)
    return false;
  int size[2] = {0, 0};
  ComputePoolBaseSize(cols, rows, size);
  if (size[0] <= 0 || size[1] <= 0 || static_cast<long long>(size[0]) * size[1] > INT_MAX / 4)
    return false;
  poolBase[0] = size[0];
  poolBase[1] = size[1];
  RaisePoolBase(size[0] * size[1]);
  return true;
}

int ParseForBuffers(const std::string &templateText, std::vector<TemplatePage> &pages,
                    Json::Value &config) {
  pages.clear();
  try {
    if (ParseTemplateConfig(templateText, pages, config) < 0)
      return -1;
  } catch (const Json::Exception &error) {
    GetLogger()->warn("template set-up from buffers: {}", error.what());
    pages.clear();
    return -1;
  }
  return pages.size() == 2 ? 0 : -1;
}

// The image turned by angle (or, when page 0's title block does not show, a half turn more:
// angle becomes 180) and scaled to the template's size. The title's shift goes to the front
// slot either way. False when the title block shows neither way.
bool FindTitleOrientation(const cv::Mat &image, const TemplatePage &page0, PaperSlot &front,
                          int &angle, cv::Mat &turned) {
  if (image.empty())
    return false;
  turned = image.clone();
  RotateImage(angle, turned);
  cv::resize(turned, turned, cv::Size(page0.m_nWidth, page0.m_nHeight), 0, 0, cv::INTER_LINEAR);
  int shift[2] = {front.nShiftX, front.nShiftY};
  TitleMatch match;
  bool found = LocateTitleBlock(turned, page0, match, shift);
  if (!found) {
    angle = 180;
    RotateImage(180, turned);
    found = LocateTitleBlock(turned, page0, match, shift);
  }
  front.nShiftX = shift[0];
  front.nShiftY = shift[1];
  return found;
}

} // namespace

int InitTemplateEncoded(const std::string &templateText, EncodedImage front, EncodedImage back,
                        const std::string &tempDir, std::vector<TemplatePage> &pages,
                        Json::Value &config, int (&poolBase)[2]) {
  if (ParseForBuffers(templateText, pages, config) < 0)
    return -1;
  TemplateImagesRelease release(pages);
  cv::Mat grey[2];
  if (DecodeGreyImage(front.bytes, front.length, tempDir, grey[0]) < 0 ||
      DecodeGreyImage(back.bytes, back.length, tempDir, grey[1]) < 0)
    return -1;
  if (!SetPoolBaseFor(poolBase, grey[0].cols, grey[0].rows))
    return -1;
  for (int p = 0; p < 2; ++p) {
    TemplatePage &page = pages[p];
    page.m_pTemplate = MakeFittedPoolMat(page.m_holder, grey[p].rows, grey[p].cols, CV_8UC1);
    if (!page.m_pTemplate)
      return -1;
    grey[p].copyTo(*page.m_pTemplate);
  }
  return FinishBufferSetup(pages);
}

int InitTemplateSized(const std::string &templateText, SizedImage front, SizedImage back,
                      std::vector<TemplatePage> &pages, Json::Value &config, int (&poolBase)[2]) {
  if (ParseForBuffers(templateText, pages, config) < 0)
    return -1;
  TemplateImagesRelease release(pages);
  if (!SetPoolBaseFor(poolBase, front.cols, front.rows))
    return -1;
  const SizedImage images[2] = {front, back};
  for (int p = 0; p < 2; ++p) {
    TemplatePage &page = pages[p];
    const SizedImage &image = images[p];
    // An image that does not decode to the size announced for it is refused; the announced
    // type is not used: template pages are always decoded to grey.
    if (DecodeImageBuffer(page.m_pTemplate, page.m_holder, image.bytes, image.length, image.rows,
                          image.cols, CV_8UC1, kByteZeroAsRed) < 0 ||
        !SizeIs(page.m_pTemplate, image.rows, image.cols))
      return -1;
  }
  return FinishBufferSetup(pages);
}

int InitImagesEncoded(EncodedImage first, EncodedImage second, const std::string &tempDir,
                      const std::vector<TemplatePage> &pages, const Json::Value &config,
                      std::vector<PaperSlot> &papers, Json::Value &result) {
  result = config;
  if (pages.empty())
    return -1;
  cv::Mat images[2];
  if (DecodeGreyImage(first.bytes, first.length, tempDir, images[0]) < 0)
    return -1;
  if (second.bytes && DecodeGreyImage(second.bytes, second.length, tempDir, images[1]) < 0)
    return -1;
  if (papers.size() < 2)
    papers.resize(2);
  CopyGroupsToSlots(pages, papers);

  const TemplatePage &page0 = pages[0];
  const bool firstPortrait = images[0].cols < images[0].rows;
  const bool templatePortrait = page0.m_nWidth < page0.m_nHeight;
  const int startAngle = firstPortrait != templatePortrait ? -90 : 0;
  int angle = startAngle;
  int frontIndex = 0;
  cv::Mat front;
  if (!FindTitleOrientation(images[0], page0, papers[0], angle, front)) {
    angle = startAngle;
    frontIndex = 1;
    if (!FindTitleOrientation(images[1], page0, papers[0], angle, front))
      return -1;
  }
  // A title found only after the extra half turn means the front turned by start + 180.
  const int frontTurn = angle == 180 && startAngle == -90 ? 90 : angle;
  cv::Mat back = images[1 - frontIndex].clone();
  if (back.empty())
    return -1;
  RotateImage(PartnerAngle(frontTurn), back);
  // Every stored page has the template's size, whatever resolution it was scanned at.
  cv::resize(back, back, front.size(), 0, 0, cv::INTER_LINEAR);
  StoreGreyPages(papers, front, back);
  return 0;
}

int InitImagesSized(SizedImage first, SizedImage second, int conversion,
                    const std::vector<TemplatePage> &pages, const Json::Value &config,
                    std::vector<PaperSlot> &papers, Json::Value &result) {
  if (!second.bytes)
    return -1;
  result = config;
  if (papers.size() < 2)
    papers.resize(2);
  CopyGroupsToSlots(pages, papers);
  if (pages.empty())
    return -1;
  const TemplatePage &page0 = pages[0];

  PoolMatHolder work;
  const SizedImage images[2] = {first, second};
  // The first image's type says how both are decoded; 0: unchanged, as stored.
  const int decodeType = first.type;
  const int rawTypes[2] = {0, second.type};
  cv::Mat *working[2] = {nullptr, nullptr};
  cv::Mat *output[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    const SizedImage &image = images[i];
    const int decoded = decodeType == 0
                            ? DecodeImageBufferRaw(working[i], work, image.bytes, image.length,
                                                   image.rows, image.cols, rawTypes[i])
                            : DecodeImageBuffer(working[i], work, image.bytes, image.length,
                                                image.rows, image.cols, decodeType, conversion);
    // Only grey pages of the announced size go on.
    if (decoded < 0 || !SizeIs(working[i], image.rows, image.cols) || working[i]->type() != CV_8UC1)
      return -1;
    output[i] = MakeFittedPoolMat(work, image.rows, image.cols, CV_8UC1);
    if (!output[i])
      return -1;
    working[i]->copyTo(*output[i]);
  }

  const bool firstUpright = first.rows > first.cols;
  const bool templateUpright = page0.m_nHeight > page0.m_nWidth;
  const int baseAngle = firstUpright != templateUpright ? -90 : 0;
  const cv::Size size = baseAngle == 0 ? cv::Size(page0.m_nWidth, page0.m_nHeight)
                                       : cv::Size(page0.m_nHeight, page0.m_nWidth);
  for (cv::Mat **scaled : {working, output})
    for (int i = 0; i < 2; ++i)
      if (!ScalePoolImage(scaled[i], work, size))
        return -1;

  TitleMatch chosen;
  int shift[2] = {papers[0].nShiftX, papers[0].nShiftY};
  const int outcome = ScoreTitleBlocks(*working[0], *working[1], baseAngle, page0, chosen, shift);
  papers[0].nShiftX = shift[0];
  papers[0].nShiftY = shift[1];
  if (outcome != kTitleBlockChosen)
    return -1;
  papers[0].nShiftX = chosen.nShiftX;
  papers[0].nShiftY = chosen.nShiftY;

  cv::Mat *front = output[chosen.nScan - 1];
  cv::Mat *back = output[2 - chosen.nScan];
  RotatePoolImage(chosen.nAngle, front, work);
  RotatePoolImage(PartnerAngle(chosen.nAngle), back, work);
  StoreGreyPages(papers, *front, *back);
  return 0;
}

} // namespace quillon
