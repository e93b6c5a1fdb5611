// What the web page's navigations ask: ticks, jobs and the requests that are refused.
#include <content/local/localrequest.h>
#include <content/local/localscans.h>

#include <gtest/gtest.h>

namespace {

// The first id list arrives percent-encoded: "12%2C15" must read the same as "12,15". One comma at
// the end is allowed, and an empty or missing selected_ids gives no ids. The sponsor cases differ
// by the equals sign: "sponsor=" lets the action through, while a bare "sponsor" leaves it unset.
TEST(LocalUploadRequest, TicksAndJobsAreReadFromTheQuery) {
  const std::set<std::int64_t> listed{7, 9, 12, 15};
  const struct {
    const char *url;
    std::vector<std::int64_t> ids;
    const char *action; // null: no job
  } cases[] = {
      {"file:///s/local.html?selected_ids=12%2C15", {12, 15}, nullptr},
      {"local.html?selected_ids=12,15&action=upload&sponsor=1", {12, 15}, "upload"},
      {"local.html?selected_ids=12&action=upload&sponsor", {12}, nullptr},
      {"local.html?selected_ids=12&action=reupload&sponsor=", {12}, "reupload"},
      {"local.html?selected_ids=7,", {7}, nullptr},
      {"local.html?selected_ids=", {}, nullptr},
      {"local.html", {}, nullptr},
  };
  for (const auto &c : cases) {
    const LocalUploadRequest request = ParseLocalUploadRequest(c.url, listed);
    EXPECT_EQ(request.invalid, "") << c.url;
    EXPECT_EQ(request.selectedIds, c.ids) << c.url;
    // The "-" stands for no job on both sides, so an action that is present but empty would still
    // fail the comparison.
    EXPECT_EQ(request.action.value_or("-"), c.action ? c.action : "-") << c.url;
  }
}

// Covers malformed ids, an id outside the list, an unknown action and a job without ids. "-9" is
// refused as text although 9 is listed, and the 20-digit number does not fit in 64 bits.
TEST(LocalUploadRequest, BadRequestsAreRefusedWithTheirReason) {
  const std::set<std::int64_t> listed{7, 9};
  const struct {
    const char *url;
    const char *reason;
  } cases[] = {
      {"local.html?selected_ids=7,,9", "扫描编号“”无效"},
      {"local.html?selected_ids=7,-9", "扫描编号“-9”无效"},
      {"local.html?selected_ids=7 ", "扫描编号“7 ”无效"},
      {"local.html?selected_ids=99999999999999999999", "扫描编号“99999999999999999999”无效"},
      {"local.html?selected_ids=8", "扫描 8 不在当前列表中"},
      {"local.html?selected_ids=7&action=launch&sponsor=", "未知的操作“launch”"},
      {"local.html?action=delete&sponsor=", "未指明要处理的扫描"},
  };
  for (const auto &c : cases) {
    const LocalUploadRequest request = ParseLocalUploadRequest(c.url, listed);
    EXPECT_EQ(request.invalid, std::string("网页请求无效：") + c.reason) << c.url;
    // One bad id discards the good ones too: "7,-9" must not leave 7 selected.
    EXPECT_TRUE(request.selectedIds.empty()) << c.url;
    EXPECT_FALSE(request.action) << c.url;
  }
}

// The subject is found inside longer text, so "高一语文(2)" ranks as 语文, and a course without a known
// subject ranks 0.
TEST(SubjectOrder, FirstSubjectNamedInTheCourseGivesTheRank) {
  EXPECT_EQ(SubjectOrder("高一语文(2)"), 100);
  EXPECT_EQ(SubjectOrder("数学"), 99);
  EXPECT_EQ(SubjectOrder("道德与法治"), 91);
  EXPECT_EQ(SubjectOrder("政治"), 92);
  EXPECT_EQ(SubjectOrder("信息技术"), 0);
  EXPECT_EQ(BuildScanRows({}), "") << "no rows: the empty text, not []";
}

} // namespace
