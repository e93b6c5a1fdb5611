// Template set-up through the exported class: success, the failures a template can have, and
// the template images going back to the pool.
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include "Quillon.h"
#include "drawn_sheet.h"
#include "quillon_tools.h"

namespace {

class TemplateSetupTest : public ::testing::Test {
protected:
  // The drawn text is also parsed into a document, which the failure cases alter. If parsing
  // fails, the ASSERT makes gtest skip the test body.
  void SetUp() override {
    sheet = drawn::DrawTemplate({150});
    records[0] = drawn::Record(sheet.pages[0]);
    records[1] = drawn::Record(sheet.pages[1]);
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(sheet.text);
    ASSERT_TRUE(Json::parseFromStream(builder, in, &document, &errors));
  }
  // The template text with one change made to its document.
  template <typename Change> std::string Changed(Change change) const {
    // The change is made to a copy, so each case starts from the intact template and differs from
    // it in one respect only.
    Json::Value copy = document;
    change(copy);
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, copy);
  }

  drawn::DrawnTemplate sheet;
  IMAGE_INFO records[2];
  Json::Value document;
};

TEST_F(TemplateSetupTest, SetsUpAndGivesTheTemplateImagesBack) {
  TZQuillon recognizer;
  ASSERT_EQ(recognizer.config_setup(sheet.text, 2, records), 0);
  // Measured after a successful set-up, so whatever a set-up rightly keeps is part of the
  // baseline. Repeating it must come back to the same figure, where a template image left behind
  // would raise it.
  const int used = QuillonTools::Used(recognizer);
  const int memory = recognizer.recog_memory();
  ASSERT_EQ(recognizer.config_setup(sheet.text, 2, records), 0);
  EXPECT_EQ(QuillonTools::Used(recognizer), used) << "no template image stays in the pool";
  EXPECT_EQ(recognizer.recog_memory(), memory) << "blocks are reused";
  TZQuillon other;
  EXPECT_EQ(other.config_setup(sheet.text, 2, records), 0);
  EXPECT_EQ(QuillonTools::Used(other), used);
  other.recog_clearCache();
}

TEST_F(TemplateSetupTest, EachFailureGivesMinusOne) {
  // A copy of the first page, appended as a third one below. The page itself is valid, so only the
  // page count can be the reason for refusal.
  const Json::Value front = document[0];
  struct Case {
    const char *what;
    std::string text;
    int count;
  } cases[] = {
      {"text that is not JSON", "[{\"pagenum\": ", 2},
      {"one page", Changed([](Json::Value &d) { d.resize(1); }), 2},
      {"three pages", Changed([&](Json::Value &d) { d.append(front); }), 2},
      {"one image", sheet.text, 1},
      {"an option box past the page",
       Changed([](Json::Value &d) { d[1]["choice"][0]["options"][0][2] = 100000; }), 2},
      {"an anchor past the page",
       Changed([](Json::Value &d) { d[0]["anchors"]["points"][1][0] = -5; }), 2},
      {"a title area off the page",
       Changed([](Json::Value &d) { d[0]["pageID"]["rect"][3] = 5000; }), 2},
      {"a title area without text", Changed([](Json::Value &d) {
         d[0]["pageID"]["rect"] = Json::Value(Json::arrayValue);
         for (int v : {300, 900, 600, 1000})
           d[0]["pageID"]["rect"].append(v);
       }),
       2},
      {"a mistyped member", Changed([](Json::Value &d) { d[0]["pagenum"] = "first"; }), 2},
  };
  TZQuillon recognizer;
  // The failures run on a recognizer that is already set up. The pool use is then compared with
  // that of a working state, so a failing path that keeps its images shows at once.
  ASSERT_EQ(recognizer.config_setup(sheet.text, 2, records), 0);
  const int used = QuillonTools::Used(recognizer);
  for (const Case &c : cases) {
    EXPECT_EQ(recognizer.config_setup(c.text, c.count, records), -1) << c.what;
    EXPECT_EQ(QuillonTools::Used(recognizer), used) << c.what << ": images given back";
  }
  IMAGE_INFO refused[2] = {records[0], records[1]};
  // Only the second record is altered, so the refusal must also cover images after the first. The
  // array is a copy, which leaves the fixture's records fit for the last call.
  refused[1].nChannels = 3;
  EXPECT_EQ(recognizer.config_setup(sheet.text, 2, refused), -1);
  EXPECT_EQ(recognizer.config_setup(sheet.text, 2, nullptr), -1);
  // Eleven refused set-ups came before this one: nine from the table and two with bad image
  // records.
  EXPECT_EQ(recognizer.config_setup(sheet.text, 2, records), 0) << "usable again";
}

} // namespace
