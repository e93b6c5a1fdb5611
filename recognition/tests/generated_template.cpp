/*
 * Builds a template from a layout and scores how alike two page images are. The placed sheet is
 * the source of both the JSON and the blank pages, and the title is read back from that JSON, so
 * it has to be filled last.
 */
#include "generated_template.h"

#include <json/reader.h>
#include <opencv2/imgproc.hpp>

#include "sheetgen/sheet.h"
#include "sheetgen/template_json.h"
#include "tarnis_text.h"

GeneratedTemplate::GeneratedTemplate(const std::string &layoutName)
    : GeneratedTemplate(*sheetgen::BuiltinLayout(layoutName)) {}

GeneratedTemplate::GeneratedTemplate(const sheetgen::LayoutSpec &layout) {
  sheet = sheetgen::PlaceLayout(layout);
  json = sheetgen::TemplateToJson(sheet);
  blank = sheetgen::RenderTemplatePages(sheet);
  Json::Value pages;
  Json::Reader().parse(json, pages);
  title = tarnis::WideFromUtf8(pages[0]["pageID"]["content"].asString());
}

// Both copies get the same size, so matching yields a single score, between -1 and 1.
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
