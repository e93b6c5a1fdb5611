/*
 * Walks paths of names and indexes through one parsed document and checks the result code of each
 * getter. A value of the wrong kind, or a step that does not fit its container, gives -11; a
 * missing name or element gives -1168; an unusable step gives -87.
 */
#include <gtest/gtest.h>
#include <json/reader.h>

#include "jsonpath.h"

TEST(JsonPath, ResultsOfEachKindOfStep) {
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(
      R"({"a":{"rect":[1,2,3,4],"short":[1,2,3],"mixed":[1,"2",3,4],"name":"A","n":7},"list":[{"index":5}]})",
      root));
  JsonRect rect{};
  EXPECT_EQ(JsonGetRect(rect, root, {"a", "rect"}), 0);
  EXPECT_EQ(rect, (JsonRect{1, 2, 3, 4}));
  EXPECT_EQ(JsonGetRect(rect, root, {"a", "short"}), -11);
  EXPECT_EQ(JsonGetRect(rect, root, {"a", "mixed"}), -11);
  std::string text;
  EXPECT_EQ(JsonGetString(text, root, {"a", "name"}), 0);
  EXPECT_EQ(text, "A");
  EXPECT_EQ(JsonGetString(text, root, {"a", "n"}), -11);
  int number = 0;
  EXPECT_EQ(JsonGetInt(number, root, {"list", 0, "index"}), 0);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(JsonGetInt(number, root, {"a", "name"}), -11);
  // One past the end of a one-element list counts as missing, whereas 65537 and -1 below are
  // refused as steps.
  EXPECT_EQ(JsonGetInt(number, root, {"list", 1, "index"}), -1168);
  EXPECT_EQ(JsonGetInt(number, root, {"a", "missing"}), -1168);
  EXPECT_EQ(JsonGetInt(number, root, {"a", 0}), -11) << "an index into an object";
  EXPECT_EQ(JsonGetInt(number, root, {"list", "index"}), -11) << "a name into an array";
  EXPECT_EQ(JsonGetInt(number, root, {"list", 65537}), -87);
  EXPECT_EQ(JsonGetInt(number, root, {"list", -1}), -87);
  EXPECT_EQ(JsonGetInt(number, root, {static_cast<const char *>(nullptr)}), -87);
  // Still the 5 read from the list, after eight failed reads into the same variable.
  EXPECT_EQ(number, 5) << "failures leave the output alone";
}
