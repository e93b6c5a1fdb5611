// The template-setting page's test set-up: devserver with an exam whose courses have
// generated templates of every kind (two and four pages, each sheet option, a member of the
// wrong shape, a failed load, none), the page in its host, and a probe of its members.
#pragma once

#include "pages_fixture.h"
#include "pages_platform.h"
#include <content/contenttemplate.h>
#include <control/templateformat.h>
#include <fstream>
#include <json/reader.h>
#include <network/replyvalues.h>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <sheetgen/layout.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>
#include <ui/button.h>
#include <ui/label.h>
#include <ui/ui_slices.h>
#include <win/desktop.h>
#include <win/message_queue.h>
#include <windowmessages.h>

using namespace DuiLib;
using namespace pagetest;

namespace templatetest {

// The template id follows this prefix in the request path, so TemplateRequests matches only the
// start.
inline constexpr char kTemplateRoute[] = "/mark/api/scanner/find_by_paper_template_id/";

inline std::string Png(const cv::Mat &image) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

inline Json::Value Parse(const std::string &text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

// The generated sheet: its two-page template (no volume box), the same as two volumes,
// and its blank pages.
struct Sheet {
  Json::Value pages;
  Json::Value fourPages;
  std::string front, back;
};

// Built on the first call and shared by every later one, since laying out and rendering the sheet
// need not be repeated. Callers get a const reference and must copy the parts they want to alter.
inline const Sheet &Generated() {
  static const Sheet sheet = [] {
    Sheet out;
    const sheetgen::SheetTemplate layout =
        sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    out.pages = Parse(sheetgen::TemplateToJson(layout));
    // Only pages loses this key. fourPages is parsed from its own JSON below and is left as
    // generated.
    for (Json::Value &page : out.pages)
      page.removeMember("volumn");
    out.fourPages = Parse(sheetgen::TwoVolumeTemplateJson(layout));
    const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(layout);
    out.front = Png(blank[0]);
    out.back = Png(blank[1]);
    return out;
  }();
  return sheet;
}

// The two pages with one switch set on the front page.
inline Json::Value WithSwitch(const char *name) {
  // A copy, so the shared sheet stays unchanged for other templates and tests.
  Json::Value pages = Generated().pages;
  pages[0][name] = true;
  return pages;
}

// The two pages with the front's choice questions replaced by `count` questions of four
// options in blocks of five, each block at its own area.
inline Json::Value WithQuestions(int count) {
  Json::Value pages = Generated().pages;
  // Copied by value before the next line replaces the array; a reference into the old array would
  // be left dangling.
  const Json::Value sample = pages[0]["choice"][0u];
  Json::Value &choice = pages[0]["choice"] = Json::Value(Json::arrayValue);
  for (int q = 0; q < count; ++q) {
    Json::Value question = sample;
    const int block = q / 5;
    // Blocks run forty to a row, 30 apart both ways. Question index 7 is in block 1, at left 130
    // and top 600; block 40 starts the next row at left 100 and top 630. The areas overlap, being
    // 290 by 220, but no two blocks share the same one.
    const int left = 100 + block % 40 * 30, top = 600 + block / 40 * 30;
    question["area"] = Json::Value(Json::arrayValue);
    for (int v : {left, top, left + 290, top + 220})
      question["area"].append(v);
    // The loop counts from 0 and the stored question numbers from 1. All five questions of a block
    // share its area and differ by this number.
    question["index"] = q + 1;
    choice.append(question);
  }
  return pages;
}

// The page under test with its members made public by using-declarations, so tests can read its
// state directly. It behaves as ContentTemplate does, except that the check dialog is recorded
// instead of opened.
class TemplatePage : public ContentTemplate {
public:
  using ContentTemplate::ContentTemplate;
  using ContentTemplate::GetTemplateState;
  using ContentTemplate::m_bChanged;
  using ContentTemplate::m_bColourScan;
  using ContentTemplate::m_bLeaving;
  using ContentTemplate::m_bNoAnchor;
  using ContentTemplate::m_bRedSheet;
  using ContentTemplate::m_bRotateBack;
  using ContentTemplate::m_bSingle;
  using ContentTemplate::m_mapLoadedPages;
  using ContentTemplate::m_mapOriginals;
  using ContentTemplate::m_mapPagers;
  using ContentTemplate::m_nOmrKind;
  using ContentTemplate::m_nSideCount;
  using ContentTemplate::m_nTemplateFlags;
  using ContentTemplate::m_pComboCourse;
  using ContentTemplate::m_pComboOMR;
  using ContentTemplate::m_pCurrentPager;
  using ContentTemplate::m_pLoading;
  using ContentTemplate::m_scanThread;
  using ContentTemplate::m_strCourseId;
  using ContentTemplate::m_strDataDir;
  using ContentTemplate::m_strOcrTextA;
  using ContentTemplate::m_strOcrTextB;
  using ContentTemplate::m_strTemplateId;
  using ContentTemplate::m_vecMarkedColumns;

  // The check dialogs asked for: exam, course, template, data folder.
  std::vector<std::array<std::string, 4>> checkDialogs;

protected:
  // Replaces the dialog with a record of its arguments, so a test can check what would have been
  // opened without a window waiting for input.
  void OpenCheckDialog(const std::string &examId, const std::string &courseId,
                       const std::string &templateId, const std::string &dataDir) override {
    checkDialogs.push_back({examId, courseId, templateId, dataDir});
  }
};

class TemplatePageTest : public PageTest {
protected:
  // The order matters: seeding needs the started server's state and base address, and signing in
  // comes last, when the exams, courses and templates are in place.
  void SetUp() override {
    PageTest::SetUp();
    platform.Start(Fixture());
    SeedTemplates();
    platform.SignIn("teacher01", "Secret#2024");
  }
  // The Yes is set up before the page is removed, for a box that leaving it may raise. Settle then
  // lets the delayed release of the page run while the platform is still up; only after that is
  // the server stopped.
  void TearDown() override {
    kit->AnswerMessageBoxes({IDYES});
    host->RemovePage();
    Settle();
    platform.Stop();
    PageTest::TearDown();
  }

  // Extends the common fixture with three exams that differ in level and organisation. e-tpl
  // carries the courses for the various template kinds; e-own and e-other have one course each.
  static Json::Value Fixture() {
    Json::Value fixture = TestFixture();
    auto exam = [](const char *id, int level, const char *org) {
      return Row({{"id", id},
                  {"name", id},
                  {"gradeName", "高三"},
                  {"startTime", "2025-01-10 08:00:00"},
                  {"orgId", org},
                  {"level", level},
                  {"state", 3}});
    };
    fixture["exams"].append(exam("e-tpl", 1, "org-1"));
    fixture["exams"].append(exam("e-own", 4, "area-3"));
    fixture["exams"].append(exam("e-other", 4, "org-9"));
    // The template id is derived from the course id by skipping its first two characters: c-two
    // gives tpl-two. Course ids must therefore start with a two-character prefix, and the rest
    // must match an id in SeedTemplates for a template to be found.
    auto course = [&fixture](const char *exam, const char *id, const char *name, bool related) {
      fixture["courses"].append(Row({{"examId", exam},
                                     {"courseId", id},
                                     {"courseName", name},
                                     {"paperTemplateId", std::string("tpl-") + (id + 2)},
                                     {"artCategory", 0},
                                     {"hasRelatedAnswerCard", related}}));
    };
    // A related course listed first whose name holds the next one's.
    course("e-tpl", "c-advanced", "高等数学", true);
    course("e-tpl", "c-two", "数学", false);
    // These courses use their id as their name too, so a test can tell them apart in the course
    // list.
    for (const char *id : {"c-four", "c-none", "c-noanchor", "c-single", "c-rotate", "c-red",
                           "c-colour", "c-shape", "c-broken", "c-large", "c-oversized"})
      course("e-tpl", id, id, false);
    course("e-own", "c-own", "语文", false);
    course("e-other", "c-other", "英语", false);
    return fixture;
  }

  void SeedTemplates() {
    const Sheet &sheet = Generated();
    devserver::ServiceState &state = platform.server.State();
    state.PutObject("varn-dev/templates/front.png", sheet.front);
    state.PutObject("varn-dev/templates/back.png", sheet.back);
    // The addresses repeat the object keys stored just above; a key changed in one place must be
    // changed in the other.
    const std::string url = platform.server.BaseUrl("") + "/varn-dev/templates/";
    // Lists pages 1 and 2 of volume A and, for a four-page template, the same two images again as
    // volume B.
    auto images = [&](bool four) {
      Json::Value list(Json::arrayValue);
      for (const char *volume : {"A", "B"}) {
        list.append(Row({{"pageNum", 1}, {"volumeType", volume}, {"url", url + "front.png"}}));
        list.append(Row({{"pageNum", 2}, {"volumeType", volume}, {"url", url + "back.png"}}));
        if (!four)
          break;
      }
      return list;
    };
    Json::Value wrongShape = sheet.pages;
    // An object stands where the page's choice questions are normally an array; the rest of the
    // template is unchanged.
    wrongShape[0]["choice"] = Json::Value(Json::objectValue);
    Json::Value broken = sheet.pages;
    broken[0]["isSingle"] = true; // flags of a page read before the failure
    broken[1]["pagenum"] = 0x20002;
    state.WithData([&](Json::Value &data) {
      // The config is stored as JSON text, not as a nested value. A null config leaves the key out
      // altogether, so tpl-none has page images but no generated template.
      auto add = [&](const char *id, const Json::Value &config, bool four = false) {
        Json::Value row = Row({{"id", id}, {"attachments", images(four)}});
        if (!config.isNull())
          row["config"] = CompactJson(config);
        data["templates"].append(row);
      };
      add("tpl-two", sheet.pages);
      add("tpl-four", sheet.fourPages, true);
      add("tpl-none", Json::Value());
      add("tpl-noanchor", WithSwitch("noanchor"));
      add("tpl-single", WithSwitch("isSingle"));
      add("tpl-rotate", WithSwitch("isRotate"));
      add("tpl-red", WithSwitch("iscolor"));
      add("tpl-colour", WithSwitch("iscolorScan"));
      add("tpl-shape", wrongShape);
      add("tpl-broken", broken);
      // 1500 questions fill 300 blocks. The 2001 of the next template fill 400 and put a single
      // question into block 401.
      add("tpl-large", WithQuestions(1500));
      add("tpl-oversized", WithQuestions(2001));
      add("tpl-own", sheet.pages);
      add("tpl-other", sheet.pages);
    });
  }

  // The page (of a probe class deriving from TemplatePage) with the exam and course chosen.
  template <class Page = TemplatePage> Page *Open(const char *exam, const char *course) {
    // A test may call Open more than once. The previous page is removed and settled first, so its
    // late work cannot run into the new page's start.
    if (page) {
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
      page = nullptr; // freed in a later slice, which a probe's slice may follow
      Settle();
    }
    // The chosen ids are globals, set before the page is constructed so that it finds them from
    // the start.
    g_strChosenIds[0] = exam;
    g_strChosenIds[1] = course;
    auto *opened = new Page(&host->Task());
    // Stored before the host adopts the page, so the helpers that go through page already work if
    // something calls them during loading.
    page = opened;
    host->Adopt(page);
    Settle();
    return opened;
  }

  COptionUI *Option(const char *name) { return Find<COptionUI>(page, name); }
  bool Selected(const char *name) { return Option(name)->IsSelected(); }
  std::string Text(const char *name) { return Find(page, name)->GetText(); }
  // Gives nullptr both for a side that is not in the map and for one stored without a pager. It
  // uses find because operator[] would add an entry and change the map under test.
  ControlPager *Side(PageKey key) {
    const auto found = page->m_mapPagers.find(key);
    return found == page->m_mapPagers.end() ? nullptr : found->second;
  }
  // The keys that really have a pager, in the map's own order; entries holding a null pager are
  // left out.
  std::vector<PageKey> SidesWithPages() const {
    std::vector<PageKey> keys;
    for (const auto &[key, pager] : page->m_mapPagers)
      if (pager)
        keys.push_back(key);
    return keys;
  }
  // Counts the recorded requests whose path begins with the template route, whatever id follows,
  // so a test can tell whether a template was fetched again or not.
  std::size_t TemplateRequests() const {
    std::size_t count = 0;
    for (const devserver::RecordedRequest &request : platform.server.Requests())
      count += request.path.rfind(kTemplateRoute, 0) == 0 ? 1 : 0;
    return count;
  }
  // Chooses the kind list's item as the user does.
  void ChooseKindItem(int item) {
    // The pump lets the messages caused by the selection be handled before the test looks at the
    // result.
    page->m_pComboOMR->SelectItem(item, false);
    kit->PumpUntilIdle();
  }

  // Null until Open is called. The lookup helpers use it without a check, so a test must open a
  // page first; after a second Open it points to the new page.
  TemplatePage *page = nullptr;
  SignedInPlatform platform;
};

} // namespace templatetest
