// Template set-up: reading the template text and images into the engine's pages, reusing the
// analysis of an earlier set-up with the same text and images.
#include <deque>
#include <memory>
#include <mutex>

#include <json/value.h>
#include <spdlog/spdlog.h>

#include <quillon/image_region.h>
#include <quillon/json_text.h>
#include <quillon/library_log.h>
#include <quillon/template_analysis.h>
#include <quillon/template_check.h>
#include <quillon/template_config.h>
#include <quillon/template_setup.h>

namespace quillon {

namespace {

// Everything set-up leaves in a page, without the template image. The crops and the title copy
// are shared: recognition only reads them, and clearing the cache only drops references.
void CopyAnalysedPage(const TemplatePage &from, TemplatePage &to) {
  to.m_nRotation = from.m_nRotation;
  to.m_nWidth = from.m_nWidth;
  to.m_nHeight = from.m_nHeight;
  to.m_bNoAnchor = from.m_bNoAnchor;
  to.m_strVolume = from.m_strVolume;
  to.m_nPageNum = from.m_nPageNum;
  to.m_rcAbsent = from.m_rcAbsent;
  to.m_rcPageId = from.m_rcPageId;
  to.m_pTitleImage = from.m_pTitleImage ? std::make_unique<cv::Mat>(*from.m_pTitleImage) : nullptr;
  to.m_rcOffder = from.m_rcOffder;
  to.m_vecCourse = from.m_vecCourse;
  to.m_rcVolumn = from.m_rcVolumn;
  to.m_rcBarcode = from.m_rcBarcode;
  to.m_vecAnchors = from.m_vecAnchors;
  to.m_vecCorners = from.m_vecCorners;
  to.m_vecChoice = from.m_vecChoice;
  to.m_vecOptions = from.m_vecOptions;
  to.m_vecOptionGroups = from.m_vecOptionGroups;
  to.m_vecNumbers = from.m_vecNumbers;
  to.m_vecPrintProbes = from.m_vecPrintProbes;
  to.m_vecPagePrintProbes = from.m_vecPagePrintProbes;
  to.m_matLikeness = from.m_matLikeness;
  std::copy(std::begin(from.m_bQuadrant), std::end(from.m_bQuadrant), std::begin(to.m_bQuadrant));
  to.m_bSubjective = from.m_bSubjective;
  to.m_dSpacingX = from.m_dSpacingX;
  to.m_dSpacingY = from.m_dSpacingY;
  to.m_nGapX = from.m_nGapX;
  to.m_nGapY = from.m_nGapY;
  to.m_rcTitleBlock = from.m_rcTitleBlock;
  to.m_dTitleMean = from.m_dTitleMean;
  to.m_dTitleInk = from.m_dTitleInk;
  to.m_nTitleGap = from.m_nTitleGap;
  to.m_bColorScan = from.m_bColorScan;
  to.m_bRotate = from.m_bRotate;
  to.m_bRedPrint = from.m_bRedPrint;
  to.m_bTitleText = from.m_bTitleText;
  to.m_strTitleText = from.m_strTitleText;
}
// A new page field must be copied above too.
static_assert(sizeof(TemplatePage) == 608, "TemplatePage changed: update CopyAnalysedPage");

// One successful set-up: its key (the whole text and both grey template images, compared
// exactly) and what it produced.
struct AnalysedTemplate {
  std::string text;
  cv::Mat greys[2];
  Json::Value config;
  std::vector<TemplatePage> pages;
  int poolBase[2] = {0, 0};
};

// Process-wide, bounded and locked: recognizers set up per sheet with one template share its
// analysis instead of repeating it.
class AnalysisCache {
public:
  static AnalysisCache &Instance() {
    static AnalysisCache cache;
    return cache;
  }

  // The entries made from this text, newest first.
  std::vector<std::shared_ptr<const AnalysedTemplate>> WithText(const std::string &text) {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<const AnalysedTemplate>> found;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
      if ((*it)->text == text)
        found.push_back(*it);
    return found;
  }

  void Add(std::shared_ptr<const AnalysedTemplate> entry) {
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kEntries)
      m_entries.pop_front();
    m_entries.push_back(std::move(entry));
  }

private:
  static constexpr std::size_t kEntries = 4;
  std::mutex m_mutex;
  std::deque<std::shared_ptr<const AnalysedTemplate>> m_entries;
};

// A set-up with a text that set up before: the images are taken as set-up takes them and, when
// they equal an earlier set-up's, its analysis is copied. False when nothing matched.
bool ReuseAnalysis(const std::string &templateText, int count, const IMAGE_INFO images[],
                   std::vector<TemplatePage> &pages, Json::Value &config, int (&poolBase)[2]) {
  const auto candidates = AnalysisCache::Instance().WithText(templateText);
  if (candidates.empty())
    return false;
  std::vector<TemplatePage> probe(2);
  TemplateImagesRelease release(probe);
  int probeBase[2] = {0, 0};
  if (TakeTemplateGreys(probe, count, images, probeBase) < 0)
    return false;
  for (const auto &entry : candidates) {
    if (entry->pages.size() != 2 || !SamePixels(*probe[0].m_pTemplate, entry->greys[0]) ||
        !SamePixels(*probe[1].m_pTemplate, entry->greys[1]))
      continue;
    config = entry->config;
    pages.resize(entry->pages.size());
    for (std::size_t p = 0; p < entry->pages.size(); ++p)
      CopyAnalysedPage(entry->pages[p], pages[p]);
    poolBase[0] = probeBase[0];
    poolBase[1] = probeBase[1];
    return true;
  }
  return false;
}

int Refused(const std::string &reason) {
  Refuse(reason);
  return -1;
}

int RunSetup(const std::string &templateText, int count, const IMAGE_INFO images[],
             std::vector<TemplatePage> &pages, Json::Value &config, int (&poolBase)[2]) {
  if (ReuseAnalysis(templateText, count, images, pages, config, poolBase))
    return 0;
  if (const std::string fault = TextEncodingFault(templateText); !fault.empty())
    return Refused(fault);
  Json::Value root;
  std::string problem;
  if (!ParseJsonText(templateText, root, problem))
    return Refused("not JSON: " + problem);
  if (const std::string fault = TemplateDocumentFault(root); !fault.empty())
    return Refused(fault);
  if (ParseTemplateConfig(templateText, pages, config) < 0)
    return Refused("not JSON");
  if (const std::string fault = TemplateBoxFault(pages); !fault.empty())
    return Refused(fault);
  TemplateImagesRelease release(pages);
  if (count != 2)
    return Refused(std::to_string(count) + " page images given, not 2");
  if (!images)
    return Refused("no page images given");
  if (TakeTemplateImages(pages, count, images, poolBase) < 0)
    return -1;
  // The title analysis releases the template images: keep the key first.
  auto entry = std::make_shared<AnalysedTemplate>();
  for (int p = 0; p < 2; ++p)
    entry->greys[p] = pages[p].m_pTemplate->clone();
  if (AnalyseTitleBlock(pages) < 0)
    return Refused(Refusal().empty() ? "no usable title in the front page's title area"
                                     : Refusal());
  entry->text = templateText;
  entry->config = config;
  entry->pages.resize(pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p)
    CopyAnalysedPage(pages[p], entry->pages[p]);
  entry->poolBase[0] = poolBase[0];
  entry->poolBase[1] = poolBase[1];
  AnalysisCache::Instance().Add(std::move(entry));
  return 0;
}

} // namespace

int SetupTemplate(const std::string &templateText, int count, const IMAGE_INFO images[],
                  std::vector<TemplatePage> &pages, Json::Value &config, int (&poolBase)[2]) {
  pages.clear();
  try {
    return RunSetup(templateText, count, images, pages, config, poolBase);
  } catch (const Json::Exception &error) {
    // A mistyped member is a bad template like any other, not a crash of the host.
    GetLogger()->warn("template set-up: {}", error.what());
    pages.clear();
    return Refused("a member holds a value of the wrong kind (a text, number, list or object "
                   "where another belongs)");
  }
}

} // namespace quillon
