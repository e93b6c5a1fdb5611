// A course generated for the scan pages' tests: its template text (one volume, so the
// volume box goes; without course boxes when asked), its blank pages and sheets made from
// it, and the template stored in devserver with its page images.
#pragma once

#include <network/replyvalues.h>
#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <devserver/devserver.h>
#include <devserver/state.h>

#include <json/reader.h>
#include <json/value.h>
#include <opencv2/imgcodecs.hpp>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace generatedcourse {

inline std::string Png(const cv::Mat &image) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

inline Json::Value JsonRow(std::initializer_list<std::pair<const char *, Json::Value>> members) {
  Json::Value row(Json::objectValue);
  for (const auto &[key, value] : members)
    row[key] = value;
  return row;
}

struct GeneratedCourse {
  std::string json;
  std::string front;
  std::string back;
  std::vector<sheetgen::GeneratedSheet> sheets;
};

// `count` clean "a4-200" sheets of the seed.
inline GeneratedCourse MakeCourse(unsigned seed, int count, bool withCourseBoxes) {
  GeneratedCourse out;
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  Json::Value pages;
  Json::Reader().parse(sheetgen::TemplateToJson(sheet), pages);
  for (Json::Value &page : pages) {
    page.removeMember("volumn");
    if (!withCourseBoxes)
      page.removeMember("course");
  }
  out.json = CompactJson(pages);
  const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(sheet);
  out.front = Png(blank[0]);
  out.back = Png(blank[1]);
  const sheetgen::Profile clean = *sheetgen::FindProfile("clean");
  for (int i = 0; i < count; ++i)
    out.sheets.push_back(sheetgen::MakeSheet(sheet, blank, clean, seed, i));
  return out;
}

// The course's template under the id, its pages as stored objects.
inline void StoreTemplate(devserver::DevServer &server, const GeneratedCourse &course,
                          const char *templateId) {
  devserver::ServiceState &state = server.State();
  state.PutObject("varn-dev/templates/1.png", course.front);
  state.PutObject("varn-dev/templates/2.png", course.back);
  const std::string base = server.BaseUrl("") + "/varn-dev/templates/";
  Json::Value pages(Json::arrayValue);
  for (int number : {1, 2})
    pages.append(JsonRow({{"pageNum", number},
                          {"volumeType", "A"},
                          {"url", base + std::to_string(number) + ".png"}}));
  state.WithData([&](Json::Value &data) {
    data["templates"].append(
        JsonRow({{"id", templateId}, {"config", course.json}, {"attachments", pages}}));
  });
}

} // namespace generatedcourse
