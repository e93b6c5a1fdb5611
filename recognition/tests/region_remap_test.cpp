// Rewriting template regions and area lists through an affine map, including the JSON the
// texts may hold: short rectangles, missing members, barcode types, empty and non-array texts.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <opencv2/core.hpp>

#include <quillon/region_remap.h>

using quillon::RemapTemplateRegions;

namespace {

// The arguments are the two rows of the matrix: x' = a x + b y + c and y' = d x + e y + f.
cv::Mat Affine(double a, double b, double c, double d, double e, double f) {
  return (cv::Mat_<double>(2, 3) << a, b, c, d, e, f);
}

// The identity leaves coordinates as they are, so a test with it shows what reading and writing
// the JSON does by itself. Doubling makes a mapped number easy to tell from an untouched one.
const cv::Mat kIdentity = Affine(1, 0, 0, 0, 1, 0);
const cv::Mat kDouble = Affine(2, 0, 0, 0, 2, 0);

Json::Value Parse(const std::string &text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

// The three texts that RemapTemplateRegions rewrites in place. The tests fill them by position,
// template first, and the empty lists let a test give the template alone.
struct Texts {
  std::string templateText;
  std::string secretAreas = "[]";
  std::string locations = "[]";

  // The page is a zero-based index into the template array, while pageNum in the area lists counts
  // from 1, so page 1 goes with pageNum 2. With -1 everything is mapped.
  void Remap(const cv::Mat &matrix, int page) {
    RemapTemplateRegions(matrix, templateText, secretAreas, locations, page);
  }
};

TEST(RegionRemapTest, RectanglesOfEveryRegionKind) {
  const struct {
    const char *what;
    const char *page;    // one template page object
    const char *pointer; // path to the rectangle in the result, as member/index steps
    const char *expected;
  } cases[] = {
      {"reals are read as their integer part", R"({"pageID":{"rect":[10.7,20.2,30.9,40.5]}})",
       "pageID.rect", "[20,40,60,80]"},
      {"the fifth value of an option stays",
       R"({"choice":[{"options":[[5,6,7,8,1]],"area":[1,2,3,4],"number":[0,0,1,1]}]})",
       "choice.0.options.0", "[10,12,14,16,1]"},
      {"question area", R"({"choice":[{"area":[1,2,3,4]}]})", "choice.0.area", "[2,4,6,8]"},
      {"anchor points", R"({"anchors":{"points":[[1,1,2,2],[3,3,4,4]]}})", "anchors.points.1",
       "[6,6,8,8]"},
      {"course boxes", R"({"course":{"rect":[[1,1,1,1],[2,2,2,2]],"id":"x"}})", "course.rect.1",
       "[4,4,4,4]"},
      {"elective items", R"({"option":[{"group":"1","items":[{"index":1,"rect":[1,2,3,4]}]}]})",
       "option.0.items.0.rect", "[2,4,6,8]"},
      {"barcode grid cells of type 3",
       R"({"barcode":{"type":3,"rect":[1,1,2,2],"number":[{"items":[[3,3,4,4,0]]}]}})",
       "barcode.number.0.items.0", "[6,6,8,8,0]"},
      {"type 2 maps the box only",
       R"({"barcode":{"type":2,"rect":[1,1,2,2],"number":[{"items":[[3,3,4,4]]}]}})",
       "barcode.number.0.items.0", "[3,3,4,4]"},
      {"a short rectangle reads its missing numbers as 0", R"({"absent":{"rect":[3,4]}})",
       "absent.rect", "[6,8,0,0]"},
      {"volume and discipline boxes",
       R"({"volumn":{"rect":[1,1,1,1]},"offder":{"rect":[2,2,2,2]}})", "offder.rect", "[4,4,4,4]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The routine works on an array of pages, so the single page object is wrapped in brackets.
    Texts texts{std::string("[") + c.page + "]"};
    texts.Remap(kDouble, -1);
    Json::Value value = Parse(texts.templateText)[0u];
    std::string pointer = c.pointer;
    // Walks the dotted path one step at a time. A missing dot is clamped to the length, so the
    // last step is the rest of the text. For "choice.0.area", 13 characters long, start runs 0, 7,
    // 9 and then 14, which ends the loop. A step that begins with a digit is taken as an array
    // index, any other as a member name.
    for (size_t start = 0; start <= pointer.size();) {
      const size_t dot = std::min(pointer.find('.', start), pointer.size());
      const std::string step = pointer.substr(start, dot - start);
      value = std::isdigit(static_cast<unsigned char>(step[0]))
                  ? value[static_cast<Json::ArrayIndex>(std::stoi(step))]
                  : value[step];
      start = dot + 1;
    }
    // Both sides pass through the same writer, so the spacing of the expected text does not
    // matter.
    EXPECT_EQ(Json::FastWriter().write(value), Json::FastWriter().write(Parse(c.expected)));
  }
}

TEST(RegionRemapTest, HalvesRoundToEven) {
  Texts texts{R"([{"pageID":{"rect":[25,27,1,3]}}])"};
  texts.Remap(Affine(0.5, 0, 0, 0, 0.5, 0), -1);
  // The products are 12.5, 13.5, 0.5 and 1.5, which become 12, 14, 0 and 2. Rounding halves away
  // from zero would give 13 and 1 for the first and third, and shift boxes by a pixel.
  EXPECT_EQ(Parse(texts.templateText)[0u]["pageID"]["rect"], Parse("[12,14,0,2]"));
}

TEST(RegionRemapTest, PageSelectsTemplateElementAndAreas) {
  const std::string page = R"({"pageID":{"rect":[1,1,1,1]}})";
  const std::string areas =
      R"([{"pageNum":1,"leftTopX":1,"leftTopY":1,"rightBottomX":2,"rightBottomY":2,"id":"a"},
          {"pageNum":2,"leftTopX":1,"leftTopY":1,"rightBottomX":2,"rightBottomY":2},
          {"leftTopX":1,"leftTopY":1,"rightBottomX":2,"rightBottomY":2}])";
  Texts one{"[" + page + "," + page + "]", areas, areas};
  one.Remap(kDouble, 1);
  const Json::Value pages = Parse(one.templateText);
  EXPECT_EQ(pages[0u]["pageID"]["rect"], Parse("[1,1,1,1]"));
  EXPECT_EQ(pages[1u]["pageID"]["rect"], Parse("[2,2,2,2]"));
  for (const std::string *text : {&one.secretAreas, &one.locations}) {
    const Json::Value list = Parse(*text);
    EXPECT_EQ(list[0u]["rightBottomX"].asInt(), 2) << "page 1 areas stay";
    EXPECT_EQ(list[0u]["id"].asString(), "a") << "other members pass through";
    EXPECT_EQ(list[1u]["rightBottomX"].asInt(), 4) << "page 2 areas move";
    EXPECT_EQ(list[2u]["rightBottomX"].asInt(), 2) << "no pageNum: not this page";
    // An area without pageNum comes back with the member present and null, so the written text is
    // not a plain copy even where no coordinate moved.
    EXPECT_TRUE(list[2u].isMember("pageNum") && list[2u]["pageNum"].isNull());
  }

  Texts all{"[" + page + "," + page + "]", areas, areas};
  all.Remap(kDouble, -1);
  const Json::Value list = Parse(all.secretAreas);
  for (Json::ArrayIndex i = 0; i < 3; ++i)
    EXPECT_EQ(list[i]["rightBottomY"].asInt(), 4) << "every area moves, with or without pageNum";
  EXPECT_TRUE(list[2u]["pageNum"].isNull());
  EXPECT_EQ(Parse(all.templateText)[0u]["pageID"]["rect"], Parse("[2,2,2,2]"));
}

TEST(RegionRemapTest, EmptyAndOddTexts) {
  Texts empty{"", "", ""};
  empty.Remap(kDouble, -1);
  // An empty text is treated as a JSON null and written back as such. The line break at the end
  // comes from the writer, so it marks a text that was written anew.
  EXPECT_EQ(empty.templateText, "null\n");
  EXPECT_EQ(empty.secretAreas, "null\n");
  EXPECT_EQ(empty.locations, "null\n");

  Texts emptyList{R"([{"pageID":{"rect":[1,1,1,1]}}])", "[]", ""};
  emptyList.Remap(kIdentity, -1);
  EXPECT_EQ(emptyList.secretAreas, "[]\n");
  EXPECT_EQ(emptyList.locations, "null\n");

  Texts object{"{}", "[{\"pageNum\":1}]", "x"};
  object.Remap(kDouble, -1);
  // The missing line break shows that the text was never written again. The check on the template
  // comes before the lists are touched: the second list is not even JSON and still passes through.
  EXPECT_EQ(object.templateText, "{}") << "not an array: nothing changes";
  EXPECT_EQ(object.secretAreas, "[{\"pageNum\":1}]");
  EXPECT_EQ(object.locations, "x");

  Texts group{R"([{"barcode":{"type":3,"number":[{"index":1}]}}])"};
  group.Remap(kIdentity, -1);
  const Json::Value column = Parse(group.templateText)[0u]["barcode"]["number"][0u];
  // The grid column had no items, and asking for them leaves a null member behind in the result.
  EXPECT_TRUE(column.isMember("items") && column["items"].isNull());

  Texts layout{"[\n  {\"pageID\": {\"rect\": [1, 1, 1, 1]}, \"secretArea\": [9]}\n]"};
  layout.Remap(kIdentity, -1);
  EXPECT_EQ(layout.templateText, "[{\"pageID\":{\"rect\":[1,1,1,1]},\"secretArea\":[9]}]\n")
      << "one compact line; keys the routine does not name are carried through";
}

// A value of the wrong JSON kind is neither skipped nor read as 0, unlike a missing number in a
// short rectangle. The exception leaves the routine, so a caller that takes texts from outside has
// to expect it.
TEST(RegionRemapTest, WrongKindsRaiseTheJsonError) {
  const struct {
    const char *what;
    std::string templateText;
    std::string areas;
  } cases[] = {
      {"a coordinate that is text", R"([{"pageID":{"rect":["a",1,1,1]}}])", "[]"},
      {"a rect that is text", R"([{"pageID":{"rect":"a"}}])", "[]"},
      {"a page that is a number", "[1]", "[]"},
      {"an area that is a number", "[]", "[1]"},
      {"a corner that is an object", "[]", R"([{"pageNum":1,"leftTopX":{}}])"},
  };
  for (const auto &c : cases) {
    Texts texts{c.templateText, c.areas, "[]"};
    EXPECT_THROW(texts.Remap(kIdentity, -1), Json::LogicError) << c.what;
  }
}

TEST(RegionRemapTest, RotationKeepsCornerOrder) {
  // A quarter turn: the two corners are mapped as they are, not re-sorted.
  Texts texts{R"([{"pageID":{"rect":[10,20,30,40]}}])"};
  texts.Remap(Affine(0, -1, 100, 1, 0, 0), -1);
  // The map is x' = 100 - y and y' = x, so (10, 20) becomes (80, 10) and (30, 40) becomes (60,
  // 30). The left edge now lies right of the right edge, and code that reads the result cannot
  // count on ordered corners after such a turn.
  EXPECT_EQ(Parse(texts.templateText)[0u]["pageID"]["rect"], Parse("[80,10,60,30]"));
}

} // namespace
