#include "generated_template.h"

#include <filesystem>
#include <unistd.h>

#include <json/reader.h>
#include <opencv2/imgproc.hpp>

#include "sheetgen/sheet.h"
#include "tarnis_text.h"

GeneratedTemplate::GeneratedTemplate(const std::string &layoutName)
    : GeneratedTemplate(*sheetgen::BuiltinLayout(layoutName)) {}

GeneratedTemplate::GeneratedTemplate(const sheetgen::LayoutSpec &layout) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() /
                          ("quillon-template-" + layout.name + "-" + std::to_string(getpid()));
  sheetgen::CorpusOptions options;
  options.folder = folder;
  options.profile = "clean";
  options.count = 1;
  options.layout = layout;
  options.overwrite = true;
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
  fs::remove_all(folder);
  sheet = corpus.sheetTemplate;
  json = corpus.templateJson;
  blank = sheetgen::RenderTemplatePages(sheet);
  Json::Value pages;
  Json::Reader().parse(json, pages);
  title = tarnis::WideFromUtf8(pages[0]["pageID"]["content"].asString());
}

double Likeness(const cv::Mat &a, const cv::Mat &b) {
  cv::Mat small[2];
  const cv::Mat *pages[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    cv::Mat grey;
    if (pages[i]->channels() == 3)
      cv::cvtColor(*pages[i], grey, cv::COLOR_BGR2GRAY);
    else
      grey = *pages[i];
    cv::resize(grey, small[i], a.size() / 4, 0, 0, cv::INTER_AREA);
  }
  cv::Mat score;
  cv::matchTemplate(small[0], small[1], score, cv::TM_CCOEFF_NORMED);
  return score.at<float>(0, 0);
}
