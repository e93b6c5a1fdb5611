/*
 * Moves the rectangles of a template and of two area lists through an affine matrix, working on
 * JSON texts. RemapTemplateRegions parses each text, lets RegionMapper rewrite the numbers inside
 * the parsed tree and serialises the tree again. Every rectangle ends in MapCorners, whichever key
 * it was found under. AreaListFault changes nothing: it tells whether an area list holds values
 * the remapping can read as ints.
 */
#include <quillon/region_remap.h>

#include <climits>
#include <cmath>
#include <vector>

#include <json/value.h>
#include <opencv2/core.hpp>

#include <quillon/json_text.h>

namespace quillon {

namespace {

// Halves go to the even neighbour; values beyond the int range stop at its ends.
int RoundCoordinate(float value) {
  // NaN compares false with both limits below and would reach the cast, whose result is then
  // undefined.
  if (std::isnan(value))
    return 0;
  // The limits are compared in double, which holds INT_MAX exactly where float does not; 2.5
  // becomes 2 and 3.5 becomes 4 in the default rounding mode.
  const double rounded = std::nearbyint(static_cast<double>(value));
  if (rounded <= INT_MIN)
    return INT_MIN;
  if (rounded >= INT_MAX)
    return INT_MAX;
  return static_cast<int>(rounded);
}

class RegionMapper {
public:
  explicit RegionMapper(const cv::Mat &matrix) { matrix.convertTo(m_matrix, CV_64F); }

  // Two corners read as the JSON library converts to int, mapped, rounded and written back.
  void MapCorners(Json::Value &x0, Json::Value &y0, Json::Value &x1, Json::Value &y1) const {
    // All four values are read before any is written back. A real 12.7 is read as 12 and null as
    // 0. With matrix rows [1 0 10] and [0 1 -5], corner (100, 50) becomes (110, 45).
    const std::vector<cv::Point2f> corners = {
        {static_cast<float>(x0.asInt()), static_cast<float>(y0.asInt())},
        {static_cast<float>(x1.asInt()), static_cast<float>(y1.asInt())}};
    std::vector<cv::Point2f> mapped;
    cv::transform(corners, mapped, m_matrix);
    x0 = RoundCoordinate(mapped[0].x);
    y0 = RoundCoordinate(mapped[0].y);
    x1 = RoundCoordinate(mapped[1].x);
    y1 = RoundCoordinate(mapped[1].y);
  }

  // [left, top, right, bottom, ...]: a shorter array is filled up with nulls first; elements
  // beyond the fourth stay as they are.
  void MapRect(Json::Value &rect) const {
    // Indexing the last element makes the array long enough; the nulls then read as 0, so [5, 6]
    // is mapped as corners (5, 6) and (0, 0).
    rect[3u];
    MapCorners(rect[0u], rect[1u], rect[2u], rect[3u]);
  }

  void MapRectList(Json::Value &list) const {
    for (Json::ArrayIndex k = 0; k < list.size(); ++k)
      MapRect(list[k]);
  }

private:
  cv::Mat m_matrix;
};

// Asked before non-const indexing, which would insert a null member and so change the text written
// back.
bool Has(const Json::Value &object, const char *name) { return object.isMember(name); }

void MapMemberRect(const RegionMapper &mapper, Json::Value &page, const char *name) {
  if (Has(page, name) && Has(page[name], "rect"))
    mapper.MapRect(page[name]["rect"]);
}

void MapPageRegions(const RegionMapper &mapper, Json::Value &page) {
  MapMemberRect(mapper, page, "pageID");
  MapMemberRect(mapper, page, "barcode");
  if (Has(page, "barcode")) {
    Json::Value &barcode = page["barcode"];
    // Type 3 has further rectangles one level deeper, in a list per column, besides the barcode's
    // own rect mapped above.
    if (Has(barcode, "type") && barcode["type"].asInt() == 3 && Has(barcode, "number")) {
      Json::Value &columns = barcode["number"];
      for (Json::ArrayIndex j = 0; j < columns.size(); ++j)
        mapper.MapRectList(columns[j]["items"]);
    }
  }
  MapMemberRect(mapper, page, "absent");
  MapMemberRect(mapper, page, "volumn");
  if (Has(page, "anchors") && Has(page["anchors"], "points"))
    mapper.MapRectList(page["anchors"]["points"]);
  if (Has(page, "choice")) {
    Json::Value &questions = page["choice"];
    for (Json::ArrayIndex j = 0; j < questions.size(); ++j) {
      Json::Value &question = questions[j];
      if (Has(question, "area"))
        mapper.MapRect(question["area"]);
      if (Has(question, "number"))
        mapper.MapRect(question["number"]);
      if (Has(question, "options"))
        mapper.MapRectList(question["options"]);
    }
  }
  MapMemberRect(mapper, page, "offder");
  if (Has(page, "course") && Has(page["course"], "rect"))
    mapper.MapRectList(page["course"]["rect"]);
  if (Has(page, "option")) {
    Json::Value &groups = page["option"];
    for (Json::ArrayIndex j = 0; j < groups.size(); ++j) {
      if (!Has(groups[j], "items"))
        continue;
      Json::Value &items = groups[j]["items"];
      for (Json::ArrayIndex k = 0; k < items.size(); ++k)
        if (Has(items[k], "rect"))
          mapper.MapRect(items[k]["rect"]);
    }
  }
}

void RemapAreaList(const RegionMapper &mapper, std::string &text, int page) {
  Json::Value areas = ReadJsonLenient(text);
  for (Json::ArrayIndex i = 0; i < areas.size(); ++i) {
    Json::Value &area = areas[i];
    // Read with inserting access: an area without pageNum comes back with a null one.
    const int pageNum = area["pageNum"].asInt();
    // page counts from 0 and pageNum from 1: page 0 takes the areas with pageNum 1.
    if (page == -1 || pageNum == page + 1)
      mapper.MapCorners(area["leftTopX"], area["leftTopY"], area["rightBottomX"],
                        area["rightBottomY"]);
  }
  // Assigned only after the whole list is mapped, so an exception midway leaves this text as it
  // was.
  text = CompactJsonText(areas);
}

// isConvertibleTo alone would also accept null and booleans; isNumeric shuts them out.
bool IsIntValue(const Json::Value &value) {
  return value.isNumeric() && value.isConvertibleTo(Json::intValue);
}

} // namespace

std::string AreaListFault(const std::string &text) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return {};
  Json::Value areas;
  std::string problem;
  if (!ParseJsonText(text, areas, problem))
    return "not JSON: " + problem;
  if (!areas.isArray())
    return "not a list of areas";
  for (Json::ArrayIndex i = 0; i < areas.size(); ++i) {
    const Json::Value &area = areas[i];
    const std::string which = "area " + std::to_string(i + 1);
    if (!area.isObject())
      return which + " is not an object";
    for (const char *name : {"pageNum", "leftTopX", "leftTopY", "rightBottomX", "rightBottomY"})
      if (!area.isMember(name) || !IsIntValue(area[name]))
        return which + " has no number \"" + name + "\" in the int range";
  }
  return {};
}

void RemapTemplateRegions(const cv::Mat &matrix, std::string &templateText,
                          std::string &secretAreaText, std::string &locationText, int page) {
  Json::Value pages = ReadJsonLenient(templateText);
  // Null passes with size 0: no page is mapped, but both area lists still are. Any other non-array
  // returns before a text is touched.
  if (!pages.isNull() && !pages.isArray())
    return;
  const RegionMapper mapper(matrix);
  for (Json::ArrayIndex i = 0; i < pages.size(); ++i)
    if (page == -1 || page == static_cast<int>(i))
      MapPageRegions(mapper, pages[i]);
  templateText = CompactJsonText(pages);
  RemapAreaList(mapper, secretAreaText, page);
  RemapAreaList(mapper, locationText, page);
}

} // namespace quillon
