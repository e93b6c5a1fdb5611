// Template set-up: reading the template text and images into the engine's pages.
#include <json/value.h>
#include <spdlog/spdlog.h>

#include "library_log.h"
#include "recog_engine.h"
#include "template_analysis.h"
#include "template_config.h"

namespace {

// The template images are needed only while setting up; whatever the outcome, their pool
// blocks go back when set-up ends.
class TemplateImagesRelease {
public:
  explicit TemplateImagesRelease(std::vector<quillon::TemplatePage> &pages) : m_pages(pages) {}
  ~TemplateImagesRelease() {
    for (quillon::TemplatePage &page : m_pages) {
      page.m_holder.Release();
      page.m_pTemplate = nullptr;
    }
  }
  TemplateImagesRelease(const TemplateImagesRelease &) = delete;
  TemplateImagesRelease &operator=(const TemplateImagesRelease &) = delete;

private:
  std::vector<quillon::TemplatePage> &m_pages;
};

int RunSetup(RecogEngine &engine, const std::string &templateText, int count,
             const IMAGE_INFO images[]) {
  using namespace quillon;
  if (ParseTemplateConfig(templateText, engine.m_vecPages, engine.m_jsConfig) < 0) {
    GetLogger()->warn("template set-up: the template text is not JSON");
    return -1;
  }
  TemplateImagesRelease release(engine.m_vecPages);
  if (TakeTemplateImages(engine.m_vecPages, count, images, engine.m_szPoolBase) < 0) {
    GetLogger()->warn("template set-up: {} pages and {} images, or an image was refused",
                      engine.m_vecPages.size(), count);
    return -1;
  }
  if (AnalyseTitleBlock(engine.m_vecPages) < 0) {
    GetLogger()->warn("template set-up: no usable title in the front page's title area");
    return -1;
  }
  if (ValidateTemplateRects(engine.m_vecPages) < 0) {
    GetLogger()->warn("template set-up: a region lies outside its page");
    return -1;
  }
  return 0;
}

} // namespace

int RecogEngine::SetupTemplate(const std::string &templateText, int count,
                               const IMAGE_INFO images[]) {
  m_vecPages.clear();
  try {
    return RunSetup(*this, templateText, count, images);
  } catch (const Json::Exception &error) {
    // A mistyped member is a bad template like any other, not a crash of the host.
    quillon::GetLogger()->warn("template set-up: {}", error.what());
    return -1;
  }
}
