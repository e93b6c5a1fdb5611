// Set-up and attach from encoded image bytes (PNG, JPEG and the like), for tools: the front is
// told from the back by the title's text block.
#include <climits>

#include <json/value.h>
#include <opencv2/imgproc.hpp>
#include <spdlog/spdlog.h>

#include "debug_folders.h"
#include "image_intake.h"
#include "library_log.h"
#include "recog_engine.h"
#include "template_analysis.h"
#include "template_config.h"
#include "title_block.h"

using namespace quillon;

namespace {

// Byte 0 of each decoded pixel is taken as red, as the buffers' producers store them.
constexpr int kByteZeroAsRed = cv::COLOR_RGBA2GRAY;

// The template images serve set-up only; their pool blocks go back however set-up ends.
class TemplateImagesRelease {
public:
  explicit TemplateImagesRelease(std::vector<TemplatePage> &pages) : m_pages(pages) {}
  // Walks the vector as it stands at scope end, so the guard belongs after parsing has filled the
  // pages. The image pointer is cleared with its holder so that nothing reaches a block already
  // given back.
  ~TemplateImagesRelease() {
    for (TemplatePage &page : m_pages) {
      page.m_holder.Release();
      page.m_pTemplate = nullptr;
    }
  }
  TemplateImagesRelease(const TemplateImagesRelease &) = delete;
  TemplateImagesRelease &operator=(const TemplateImagesRelease &) = delete;

private:
  std::vector<TemplatePage> &m_pages;
};

// Grey with byte 0 as red; -1 for bytes that do not decode.
int DecodeGreyImage(const char *bytes, unsigned length, const std::string &tempDir, cv::Mat &out) {
  if (!bytes || length == 0)
    return -1;
  cv::Mat decoded;
  LoadImageViaTempFile(decoded, bytes, length, tempDir);
  if (decoded.empty())
    return -1;
  // Colour input is converted into a new image; a single-channel one is only shared, as assigning
  // a cv::Mat copies no pixels.
  if (decoded.channels() > 1)
    cv::cvtColor(decoded, out, kByteZeroAsRed);
  else
    out = decoded;
  return 0;
}

// The name up to its first '.'.
std::string Stem(const std::string &name) { return name.substr(0, name.find('.')); }

// The turn of the back that goes with the front's: a quarter turn the other way, a half turn
// the same.
int PartnerAngle(int frontAngle) {
  switch (frontAngle) {
  case 90:
    return -90;
  case -90:
    return 90;
  // 0 and 180 come through here unchanged.
  default:
    return frontAngle;
  }
}

bool SizeIs(const cv::Mat *image, int rows, int cols) {
  return image && image->rows == rows && image->cols == cols;
}

} // namespace

// Template images in place: page sizes, pool base, anchor crops and reference greys, then the
// title block (which gives the images back).
static int FinishBufferSetup(RecogEngine &engine) {
  std::vector<TemplatePage> &pages = engine.m_vecPages;
  // Dereferences each page's image unchecked: both callers return before this point if one is
  // missing.
  for (TemplatePage &page : pages) {
    page.m_nWidth = page.m_pTemplate->cols;
    page.m_nHeight = page.m_pTemplate->rows;
  }
  MakeAnchorCrops(pages);
  CalibrateOptionBoxes(pages);
  CalibrateNumberCells(pages);
  return AnalyseTitleBlock(pages) < 0 ? -1 : 0;
}

// The pool base for a front page of cols x rows; false when the size is not a page's.
static bool SetPoolBaseFor(RecogEngine &engine, int cols, int rows) {
  if (cols <= 0 || rows <= 0)
    return false;
  int size[2] = {0, 0};
  ComputePoolBaseSize(cols, rows, size);
  // Multiplied as long long because the int product could overflow before the test: 30000 x 30000
  // is 900,000,000, above the limit of 536,870,911, and is refused. The product passed to
  // RaisePoolBase below therefore fits an int.
  if (size[0] <= 0 || size[1] <= 0 || static_cast<long long>(size[0]) * size[1] > INT_MAX / 4)
    return false;
  engine.m_szPoolBase[0] = size[0];
  engine.m_szPoolBase[1] = size[1];
  RaisePoolBase(size[0] * size[1]);
  return true;
}

static int ParseForBuffers(RecogEngine &engine, const std::string &templateText) {
  engine.m_vecPages.clear();
  try {
    if (ParseTemplateConfig(templateText, engine.m_vecPages, engine.m_jsConfig) < 0)
      return -1;
  } catch (const Json::Exception &error) {
    GetLogger()->warn("template set-up from buffers: {}", error.what());
    // An exception can leave the list half filled, so it is emptied; later attaches refuse an
    // engine without pages.
    engine.m_vecPages.clear();
    return -1;
  }
  // Exactly a front and a back are required, since the set-up code indexes pages 0 and 1 without
  // further checks.
  return engine.m_vecPages.size() == 2 ? 0 : -1;
}

int RecogEngine::InitTemplateEncoded(const std::string &templateText, const char *front,
                                     unsigned frontLength, const char *back, unsigned backLength) {
  if (ParseForBuffers(*this, templateText) < 0)
    return -1;
  // From here on every return, failed or not, gives the template blocks back.
  TemplateImagesRelease release(m_vecPages);
  cv::Mat grey[2];
  // Both images are decoded before the pool is touched, because the pool base comes from the
  // front's decoded size.
  if (DecodeGreyImage(front, frontLength, m_strTempDir, grey[0]) < 0 ||
      DecodeGreyImage(back, backLength, m_strTempDir, grey[1]) < 0)
    return -1;
  if (!SetPoolBaseFor(*this, grey[0].cols, grey[0].rows))
    return -1;
  for (int p = 0; p < 2; ++p) {
    TemplatePage &page = m_vecPages[p];
    page.m_pTemplate = MakeFittedPoolMat(page.m_holder, grey[p].rows, grey[p].cols, CV_8UC1);
    if (!page.m_pTemplate)
      return -1;
    // copyTo keeps the destination's buffer when size and type already match, so the pixels land
    // in the pool block just made.
    grey[p].copyTo(*page.m_pTemplate);
  }
  return FinishBufferSetup(*this);
}

int RecogEngine::InitTemplateSized(const std::string &templateText, const char *front,
                                   unsigned frontLength, int frontRows, int frontCols, int,
                                   const char *back, unsigned backLength, int backRows,
                                   int backCols, int) {
  if (ParseForBuffers(*this, templateText) < 0)
    return -1;
  TemplateImagesRelease release(m_vecPages);
  // The sizes are announced by the caller, so the pool base can be set before anything is decoded,
  // unlike in InitTemplateEncoded.
  if (!SetPoolBaseFor(*this, frontCols, frontRows))
    return -1;
  const char *bytes[2] = {front, back};
  const unsigned lengths[2] = {frontLength, backLength};
  const int rows[2] = {frontRows, backRows};
  const int cols[2] = {frontCols, backCols};
  for (int p = 0; p < 2; ++p) {
    TemplatePage &page = m_vecPages[p];
    // An image that does not decode to the size announced for it is refused.
    if (DecodeImageBuffer(page.m_pTemplate, page.m_holder, bytes[p], lengths[p], rows[p], cols[p],
                          CV_8UC1, kByteZeroAsRed) < 0 ||
        !SizeIs(page.m_pTemplate, rows[p], cols[p]))
      return -1;
  }
  return FinishBufferSetup(*this);
}

void RecogEngine::SetImageNames(const std::string &frontName, const std::string &backName,
                                const std::string &debugFolder) {
  m_strDebugFolder = debugFolder;
  CreateDebugFolders(m_strDebugFolder);
  m_strFrontName = frontName;
  m_strBackName = backName;
  // "front.page.png" gives "front"; a name without a dot stays whole.
  m_strFrontStem = Stem(frontName);
  m_strBackStem = Stem(backName);
}

// `angle` goes in as the turn to try and comes out unchanged, or as 180 when a further half turn
// was tried, even if that failed too. The 180 does not include the starting turn, so the caller
// must combine them and reset `angle` before trying another image. `turned` ends up at the
// template's front size.
int RecogEngine::FindTitleOrientation(const cv::Mat &image, int &angle, cv::Mat &turned) {
  if (image.empty() || m_vecPages.empty() || m_papers.empty())
    return -1;
  const TemplatePage &page0 = m_vecPages[0];
  // The turns work in place, so a clone protects the caller's image.
  turned = image.clone();
  RotateImage(angle, turned);
  // Resizing follows the turn so that the sides correspond; the half turn below keeps width and
  // height and needs no second resize.
  cv::resize(turned, turned, cv::Size(page0.m_nWidth, page0.m_nHeight), 0, 0, cv::INTER_LINEAR);
  int shift[2] = {m_papers[0].nShiftX, m_papers[0].nShiftY};
  TitleMatch match;
  bool found = LocateTitleBlock(turned, page0, match, shift);
  if (!found) {
    angle = 180;
    RotateImage(180, turned);
    found = LocateTitleBlock(turned, page0, match, shift);
  }
  // Written back even when no title was found, so a second attempt starts from the shift this one
  // left.
  m_papers[0].nShiftX = shift[0];
  m_papers[0].nShiftY = shift[1];
  return found ? 0 : -1;
}

int RecogEngine::InitImagesEncoded(const char *first, unsigned firstLength,
                                   const std::string &firstName, const char *second,
                                   unsigned secondLength, const std::string &secondName,
                                   const std::string &debugFolder) {
  SetImageNames(firstName, secondName, debugFolder);
  // Starts again from the template's configuration, so values of an earlier sheet do not carry
  // over.
  m_jsResult = m_jsConfig;
  if (m_vecPages.empty())
    return -1;
  cv::Mat images[2];
  if (DecodeGreyImage(first, firstLength, m_strTempDir, images[0]) < 0)
    return -1;
  if (second && DecodeGreyImage(second, secondLength, m_strTempDir, images[1]) < 0)
    return -1;
  // FindTitleOrientation refuses an empty paper list and keeps its shift in paper 0.
  if (m_papers.size() < 2)
    m_papers.resize(2);
  CopyGroupsToSlots();

  const TemplatePage &page0 = m_vecPages[0];
  const bool firstPortrait = images[0].cols < images[0].rows;
  const bool templatePortrait = page0.m_nWidth < page0.m_nHeight;
  // Page and scan of different orientation need a quarter turn first: a 3508 x 2480 scan against a
  // 2480 x 3508 template starts at -90. A square image counts as landscape.
  const int startAngle = firstPortrait != templatePortrait ? -90 : 0;
  int angle = startAngle;
  int frontIndex = 0;
  cv::Mat front;
  if (FindTitleOrientation(images[0], angle, front) < 0) {
    // The failed try left 180 in `angle`, so the second image needs the starting turn again.
    angle = startAngle;
    frontIndex = 1;
    if (FindTitleOrientation(images[1], angle, front) < 0)
      return -1;
  }
  // A title found only after the extra half turn means the front turned by start + 180.
  const int frontTurn = angle == 180 && startAngle == -90 ? 90 : angle;
  cv::Mat back = images[1 - frontIndex].clone();
  // A call without a second image ends here at the latest, before any page is stored.
  if (back.empty())
    return -1;
  // With a start of -90 and the title found only after the half turn, the front has turned by 90
  // in all and the back turns by -90.
  RotateImage(PartnerAngle(frontTurn), back);
  // Every stored page has the template's size, whatever resolution it was scanned at.
  cv::resize(back, back, front.size(), 0, 0, cv::INTER_LINEAR);
  StoreGreyPages(front, back);
  return 0;
}

int RecogEngine::InitImagesSized(const char *first, unsigned firstLength, int firstRows,
                                 int firstCols, int firstType, const std::string &firstName,
                                 const char *second, unsigned secondLength, int secondRows,
                                 int secondCols, int secondType, const std::string &secondName,
                                 const std::string &debugFolder, int conversion) {
  if (!second)
    return -1;
  // An empty first name keeps the names and debug folder set by an earlier call.
  if (!firstName.empty())
    SetImageNames(firstName, secondName, debugFolder);
  m_jsResult = m_jsConfig;
  if (m_papers.size() < 2)
    m_papers.resize(2);
  CopyGroupsToSlots();
  if (m_vecPages.empty())
    return -1;
  const TemplatePage &page0 = m_vecPages[0];

  PoolMatHolder work;
  const char *bytes[2] = {first, second};
  const unsigned lengths[2] = {firstLength, secondLength};
  const int rows[2] = {firstRows, secondRows};
  const int cols[2] = {firstCols, secondCols};
  // The raw decoder, which alone reads this array, runs only when firstType is 0, so the first
  // entry is simply 0.
  const int types[2] = {0, secondType};
  // Two sets of each page: the working images go to title scoring, the output copies are turned
  // and stored.
  cv::Mat *working[2] = {nullptr, nullptr};
  cv::Mat *output[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    // firstType picks the decoder for both images: 0 takes them raw, each with its own type, and
    // any other value decodes both to that type with the given conversion.
    const int decoded = firstType == 0
                            ? DecodeImageBufferRaw(working[i], work, bytes[i], lengths[i], rows[i],
                                                   cols[i], types[i])
                            : DecodeImageBuffer(working[i], work, bytes[i], lengths[i], rows[i],
                                                cols[i], firstType, conversion);
    // Only grey pages of the announced size go on.
    if (decoded < 0 || !SizeIs(working[i], rows[i], cols[i]) || working[i]->type() != CV_8UC1)
      return -1;
    output[i] = MakeFittedPoolMat(work, rows[i], cols[i], CV_8UC1);
    if (!output[i])
      return -1;
    working[i]->copyTo(*output[i]);
  }

  const bool firstUpright = firstRows > firstCols;
  const bool templateUpright = page0.m_nHeight > page0.m_nWidth;
  const int baseAngle = firstUpright != templateUpright ? -90 : 0;
  // Scaling comes before turning here, so a pending quarter turn swaps the target's sides: for a
  // 2480 x 3508 template the scan is scaled to 3508 x 2480 and the turn brings it to the
  // template's size.
  const cv::Size size = baseAngle == 0 ? cv::Size(page0.m_nWidth, page0.m_nHeight)
                                       : cv::Size(page0.m_nHeight, page0.m_nWidth);
  // Both sets get the same size, so the scan choice, angle and shift found on the working images
  // hold for the output ones.
  for (cv::Mat **images : {working, output})
    for (int i = 0; i < 2; ++i)
      if (!ScalePoolImage(images[i], work, size))
        return -1;

  TitleMatch chosen;
  int shift[2] = {m_papers[0].nShiftX, m_papers[0].nShiftY};
  const int outcome = ScoreTitleBlocks(*working[0], *working[1], baseAngle, page0, chosen, shift);
  // Kept even when scoring chooses nothing; on success the chosen match's shift replaces it below.
  m_papers[0].nShiftX = shift[0];
  m_papers[0].nShiftY = shift[1];
  if (outcome != kTitleBlockChosen)
    return -1;
  m_papers[0].nShiftX = chosen.nShiftX;
  m_papers[0].nShiftY = chosen.nShiftY;

  // nScan counts from 1: scan 1 gives output[0] as front and output[1] as back, scan 2 the
  // reverse.
  cv::Mat *front = output[chosen.nScan - 1];
  cv::Mat *back = output[2 - chosen.nScan];
  RotatePoolImage(chosen.nAngle, front, work);
  RotatePoolImage(PartnerAngle(chosen.nAngle), back, work);
  // Reached only after every check has passed, so a refused attach stores no pages, though the
  // result document and shifts may already have changed.
  StoreGreyPages(*front, *back);
  return 0;
}
