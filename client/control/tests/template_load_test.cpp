// Loading a stored template from devserver: its page images decoded by page key, its page
// objects, its flags, and the failures that leave nothing loaded.
#include "network_test_support.h"

#include <control/templatepages.h>
#include <globals.h>

#include <sheetgen/layout.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <json/reader.h>
#include <opencv2/imgcodecs.hpp>

namespace {

// Both image strings hold raw PNG bytes, zero bytes included, so their length is the string's size
// and not a terminator. The one width and height pair serves both pages.
struct Sheet {
  std::string json;
  std::string front;
  std::string back;
  int width = 0;
  int height = 0;
};

// A generated red answer sheet: its template text and its blank pages as PNG.
const Sheet &Generated() {
  // Built on the first call and kept for the process, so layout, rendering and PNG encoding run
  // once however many tests use the sheet, and the returned reference stays valid.
  static const Sheet sheet = [] {
    const sheetgen::SheetTemplate layout =
        sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200-red"));
    Sheet out;
    out.json = sheetgen::TemplateToJson(layout);
    const auto blank = sheetgen::RenderTemplatePages(layout);
    // One buffer serves both encodings. imencode replaces its contents, so the front has to be
    // copied out before the back is encoded.
    std::vector<unsigned char> bytes;
    cv::imencode(".png", blank[0], bytes);
    out.front.assign(bytes.begin(), bytes.end());
    cv::imencode(".png", blank[1], bytes);
    out.back.assign(bytes.begin(), bytes.end());
    out.width = blank[0].cols;
    out.height = blank[0].rows;
    return out;
  }();
  return sheet;
}

Json::Value Attachment(int page, const char *volume, const std::string &url) {
  Json::Value row(Json::objectValue);
  row["pageNum"] = page;
  row["volumeType"] = volume;
  row["url"] = url;
  return row;
}

class TemplateLoadTest : public PlatformTest {
protected:
  // The configuration home is in place before the base fixture starts, and the scope comes after
  // it because it is built on the fixture's client. Sign-in is last, as the loads need a signed-in
  // session.
  void SetUp() override {
    m_configHome.emplace("template-load");
    PlatformTest::SetUp();
    m_scope.emplace(m_client);
    ASSERT_EQ(SignIn(), 200);
  }
  void TearDown() override {
    // Undone in the reverse of SetUp. Left to the destructors, the members would go in reverse
    // declaration order, with the configuration home before the scope.
    m_scope.reset();
    PlatformTest::TearDown();
    m_configHome.reset();
  }

  std::string Endpoint() const { return m_server.BaseUrl(""); }
  std::string Host() const { return Endpoint().substr(Endpoint().find("//") + 2); }

  // A template whose pages are stored under `name`: the front in path form, the back in
  // bucket-host form (the loader's second try).
  void AddTemplate(const std::string &id, const std::string &config, const std::string &front,
                   const std::string &back, bool withBack = true) {
    devserver::ServiceState &state = m_server.State();
    state.PutObject("varn-dev/templates/" + id + "/1.png", front);
    state.PutObject("tivf-xfd-yaoo/templates/" + id + "/2.png", back);
    Json::Value attachments(Json::arrayValue);
    attachments.append(Attachment(1, "A", Endpoint() + "/varn-dev/templates/" + id + "/1.png"));
    // Without withBack the back image is still stored and only its row is left out, so the load
    // has to fail on the attachment list and not on a missing object.
    if (withBack)
      attachments.append(
          Attachment(2, "A", "https://tivf-xfd-yaoo." + Host() + "/templates/" + id + "/2.png"));
    state.WithData([&](Json::Value &data) {
      Json::Value row(Json::objectValue);
      row["id"] = id;
      row["config"] = config;
      row["attachments"] = attachments;
      data["templates"].append(row);
    });
  }

  std::optional<ScopedNetwkServer> m_scope;
  std::optional<ScopedConfigHome> m_configHome;
};

TEST_F(TemplateLoadTest, AStoredTemplateComesWithItsDecodedPagesAndFlags) {
  const Sheet &sheet = Generated();
  AddTemplate("tpl-red", sheet.json, sheet.front, sheet.back);
  ConfigPageMap pages;
  std::string message, config;
  // A start value no load should give: -1 has every bit set, so the colour check alone would pass
  // on it, while the comparison with expectedFlags catches flags that were never written.
  int flags = -1;
  ASSERT_EQ(LoadTemplatePages("tpl-red", pages, message, &flags, &config), 1) << message;
  EXPECT_EQ(config, sheet.json);
  {
    // The global text is read under its own mutex, held just for this block.
    const std::lock_guard lock(g_mutexTemplateConfig);
    EXPECT_EQ(g_strTemplateConfig, sheet.json);
  }
  Json::Value root;
  ASSERT_TRUE(Json::Reader().parse(sheet.json, root));
  int expectedFlags = 0;
  // The template's flags are the union of its pages' flags, so one page with a flag is enough to
  // set it.
  for (const Json::Value &page : root)
    expectedFlags |= TemplatePageFlags(page);
  EXPECT_EQ(flags, expectedFlags);
  EXPECT_TRUE(flags & TEMPLATE_FLAG_COLOR);
  ASSERT_EQ(pages.size(), 2u);
  // The map key, the page's own key and the "pagenum" in its JSON must agree. The page text must
  // be a single line that parses back to the same value.
  for (const auto &[key, page] : pages) {
    SCOPED_TRACE(key);
    EXPECT_EQ(page->pageKey, key);
    EXPECT_EQ(page->width, sheet.width);
    EXPECT_EQ(page->height, sheet.height);
    EXPECT_EQ(page->rotation, 0);
    EXPECT_EQ(page->page["pagenum"].asUInt(), key);
    EXPECT_EQ(page->pageText.find('\n'), std::string::npos);
    Json::Value reread;
    ASSERT_TRUE(Json::Reader().parse(page->pageText, reread));
    EXPECT_EQ(reread, page->page);
  }
  // Together with the size of two this fixes the exact key set: 0x10001 is 65537 for the front and
  // 0x10002 is 65538 for the back.
  EXPECT_TRUE(pages.count(0x10001) && pages.count(0x10002));
}

TEST_F(TemplateLoadTest, AnIncompleteTemplateLeavesNothingLoaded) {
  const Sheet &sheet = Generated();
  AddTemplate("tpl-one-image", sheet.json, sheet.front, sheet.back, false);
  // Cut off after the first member, so parsing itself fails. The next template parses, but its
  // root is an object where an array of pages is needed.
  AddTemplate("tpl-not-json", "[{\"pagenum\":65537,", sheet.front, sheet.back);
  AddTemplate("tpl-not-array", "{\"pagenum\":65537}", sheet.front, sheet.back);
  AddTemplate("tpl-bad-image", sheet.json, sheet.front, "not a picture");
  // Nested far deeper than the reader goes.
  AddTemplate("tpl-deep", std::string(100000, '[') + std::string(100000, ']'), sheet.front,
              sheet.back);
  for (const char *id :
       {"tpl-one-image", "tpl-not-json", "tpl-not-array", "tpl-bad-image", "tpl-deep"}) {
    SCOPED_TRACE(id);
    ConfigPageMap pages;
    std::string message;
    int flags = -1;
    int result = 0;
    // The JSON reader throws when nesting passes its limit, so the loader has to turn that into
    // the ordinary -1 result. Starting result at 0 keeps an unset value from passing.
    ASSERT_NO_THROW(result = LoadTemplatePages(id, pages, message, &flags));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(message, "模板信息不完整");
    EXPECT_TRUE(pages.empty());
  }
}

TEST_F(TemplateLoadTest, AnUnknownTemplateGivesThePlatformsAnswer) {
  ConfigPageMap pages;
  std::string message;
  // Flags and config are left out here, as both are optional. The result differs from the -1 of an
  // incomplete template, so callers can tell the two apart.
  const int result = LoadTemplatePages("tpl-none", pages, message);
  EXPECT_EQ(result, -404);
  EXPECT_EQ(message, "模板不存在");
  EXPECT_TRUE(pages.empty());
}

} // namespace
