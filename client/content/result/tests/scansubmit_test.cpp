// Saving the paper-scan page's batch: refusals, the force question and its tracking record,
// the save to devserver and into the local store, and the automatic next scan.
#include "scansubmit_fixture.h"

#include <jsontext.h>

#include <win/providers.h>

using namespace scansubmittest;

namespace {

constexpr std::uint32_t kFoldedCorner = 0x20000; // an exception to confirm
// A status bit that leaves the row white.
constexpr std::uint32_t kScannedInColour = 0x100000;
constexpr char kResultsPath[] = "/mark/api/scanner/create_scan_result_batch";

// A single refused submit: arrange runs after paper 1001 has been recognised and adds the one
// obstacle, and text is what the box must say after its "错误: " caption.
struct Refusal {
  const char *name;
  const char *text;
  std::function<void(SubmitTest &)> arrange;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const Refusal &refusal, std::ostream *out) { *out << refusal.name; }

class SubmitRefusalTest : public SubmitTest, public testing::WithParamInterface<Refusal> {};

TEST_P(SubmitRefusalTest, RefusesWithItsTextAndKeepsTheBatch) {
  Recognise(Paper("1001"));
  GetParam().arrange(*this);
  const std::size_t rowCount = Rows().size();
  // Counted after arrange, so papers the case added are included. A paper can sit in the list or
  // in the room map, and the sum shows a loss from either.
  const std::size_t paperCount = probe->m_lsResult.size() + probe->m_mapRoomPapers.size();
  Option("CheckAuto")->Selected(true);

  ClickUpload();

  EXPECT_EQ(BoxesShown(), std::vector<std::string>{std::string("错误: ") + GetParam().text});
  EXPECT_EQ(Rows().size(), rowCount);
  EXPECT_EQ(probe->m_lsResult.size() + probe->m_mapRoomPapers.size(), paperCount);
  EXPECT_TRUE(SubmittedNumbers().empty());
  // ClickUpload waits on this same bit, so a refusal that left it set would make the next submit
  // look as if it were still running.
  EXPECT_EQ(probe->m_nBusy & 0x2, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Submit, SubmitRefusalTest,
    testing::Values(Refusal{"StillRecognising", "识别还未完成",
                            [](SubmitTest &t) { ++t.probe->m_nQueued; }},
                    Refusal{"RedRow", "还有未处理异常",
                            [](SubmitTest &t) { t.Recognise(SubmitTest::Paper("9999")); }},
                    Refusal{"RoomPaperLeftInTheList", "还有未处理异常",
                            [](SubmitTest &t) {
                              // Filed in the list only: not an examinee of the course.
                              t.probe->m_nCheckMode = 2;
                              auto *stray = SubmitTest::Paper("1002");
                              // Both containers change under one hold of m_hmData, so no thread
                              // that takes the mutex can see the stray while 1002 is still an
                              // examinee.
                              WaitForSingleObject(t.probe->m_hmData, INFINITE);
                              t.probe->m_lsResult.push_back(stray);
                              t.probe->m_mapStudents.erase("1002");
                              ReleaseMutex(t.probe->m_hmData);
                            }},
                    Refusal{"Uploading", "后台正在上传试卷",
                            [](SubmitTest &t) { t.probe->m_nPendingUploads = 1; }}),
    [](const testing::TestParamInfo<Refusal> &info) { return info.param.name; });

TEST_F(SubmitTest, AHiddenListAsksOnceWhileItsBoxIsOpen) {
  Recognise(Paper("1001"));
  Find(page, "ListResult")->SetVisible(false);
  Option("CheckAuto")->Selected(true);
  std::vector<std::string> boxes;
  Providers providers = CurrentProviders();
  // The second click comes from inside the first box, while the page is still waiting for its
  // answer. A second box would be recorded in boxes and fail the comparison below; clicking only
  // at size 1 keeps such a failure from nesting boxes without end.
  providers.messageBox = [&](const MessageBoxRequest &box) {
    boxes.push_back(box.caption + ": " + box.text);
    // The operator clicks again before closing the box.
    if (boxes.size() == 1)
      probe->GetManager()->SendNotify(Find(page, "ButtonUpload"), DUI_MSGTYPE_CLICK);
    return IDOK;
  };
  // Declared after boxes, so the replaced provider, whose lambda refers to boxes, is gone before
  // the vector is.
  const ScopedProviders scope(providers);

  kit->Click(Find(page, "ButtonUpload"));
  Settle();

  EXPECT_EQ(boxes, std::vector<std::string>{"提示: 请先返回列表"});
  // Being sent back to the list also switches automatic mode off, which was selected above.
  EXPECT_FALSE(Option("CheckAuto")->IsSelected());
  EXPECT_EQ(Rows().size(), 1u);
}

// The same batch is submitted twice. Answering No must leave rows, platform and tracking
// untouched; answering Yes must save both papers and leave one tracking record.
TEST_F(SubmitTest, ForcedSubmitIsAskedTrackedAndPosted) {
  Recognise(Paper("1001"));
  Recognise(Paper("1002", kFoldedCorner));
  probe->m_bNetwkLocal = 1;
  // A lambda rather than a value, because the records have to be read from the server afresh after
  // each submit.
  const auto tracked = [&] { return platform.server.State().TrackingRecords("biz"); };

  kit->AnswerMessageBoxes({IDNO});
  ClickUpload();
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"提示: 有待确认异常，是否强制提交？"});
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_TRUE(SubmittedNumbers().empty());
  EXPECT_EQ(tracked().size(), 0u);

  kit->AnswerMessageBoxes({IDYES});
  ClickUpload();
  // The force question comes up before this box, so only the last one is compared.
  EXPECT_EQ(BoxesShown().back(), "结果: 保存试卷成功");
  EXPECT_EQ(Rows().size(), 0u);
  EXPECT_TRUE(probe->m_lsResult.empty());
  EXPECT_EQ(SubmittedNumbers(), (std::vector<std::string>{"1001", "1002"}));
  // The question was asked twice, but only the Yes is tracked, with the question's own text as the
  // description.
  ASSERT_EQ(tracked().size(), 1u);
  EXPECT_EQ(tracked()[0]["bz"].asString(), "强制提交");
  EXPECT_EQ(tracked()[0]["desc"].asString(), "有待确认异常，是否强制提交？");
  EXPECT_TRUE(Find(page, "ButtonDelete")->IsEnabled());
}

// Number 1002 is saved, marked as uploaded in the store, then saved again together with the new
// number 1001. This covers both a row that is inserted and a row that is updated.
TEST_F(SubmitTest, ScanFirstBatchIsWrittenIntoTheStore) {
  probe->m_bScanFirst = true;
  probe->m_vecTemplateUrls = {"https://oss/t1.png", "https://oss/t2.png"};
  Recognise(Paper("1002"));
  ClickUpload();
  ASSERT_EQ(BoxesShown(), std::vector<std::string>{"结果: 保存试卷成功"});
  EXPECT_EQ(ScanCounters(), (std::pair<std::string, std::string>{"1", "1"}));
  {
    // Uploaded since: a paper of that number again waits for upload.
    LocalDatabase db(probe->GetLocalDatabasePath());
    // The name 'kept' is a marker: the second save must reset the upload flag and the address but
    // leave the student's name as it stands in the row.
    db.Exec({{"UPDATE recogs SET result_upload = 1, online_url_1 = 'u1', student_name = 'kept' "
              "WHERE scan_id = ?",
              {probe->m_llScanId}}});
    // With the counter back at 0, the 2 expected later has to come from the second save, which
    // makes both 1001 and 1002 wait for upload.
    db.Exec({{"UPDATE scans SET tobe_uploaded = 0 WHERE id = ?", {probe->m_llScanId}}});
  }

  Recognise(Paper("1001"));
  Recognise(Paper("1002", kScannedInColour));
  // Collected before the click, because a saved batch leaves the list and its papers can no longer
  // be reached through the rows.
  std::vector<std::string> pages;
  for (const Row &row : Rows())
    pages.push_back(row.paper->pagePaths.at(0));
  ClickUpload();

  EXPECT_EQ(BoxesShown().back(), "结果: 保存试卷成功");
  // Three papers were saved in all, yet the amount is 2: the second 1002 replaces the first
  // instead of adding to the count.
  EXPECT_EQ(ScanCounters(), (std::pair<std::string, std::string>{"2", "2"}));
  const Json::Value fresh = SavedRow("1001");
  EXPECT_EQ(fresh["student_name"].asString(), "张一");
  EXPECT_EQ(fresh["classroom"].asString(), "101");
  EXPECT_EQ(fresh["result_upload"].asString(), "0");
  const Json::Value again = SavedRow("1002");
  EXPECT_EQ(again["student_name"].asString(), "kept");
  EXPECT_EQ(again["result_upload"].asString(), "0");
  EXPECT_EQ(again["online_url_1"].asString(), "");
  // The mask is stored as a decimal number, so 0x100000 reads back as "1048576".
  EXPECT_EQ(again["state"].asString(), std::to_string(kScannedInColour));
  // The order of the rows is not assumed, so the stored image only has to be one of the two pages
  // collected above.
  EXPECT_NE(std::find(pages.begin(), pages.end(), again["origin_image_1"].asString()), pages.end());
  const std::optional<Json::Value> json = ParseJson(fresh["resultJSON"].asString());
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["examNo"].asString(), "1001");
  EXPECT_EQ((*json)["template_url_1"].asString(), "https://oss/t1.png");
  EXPECT_FALSE(json->isMember("template_url_2")); // no two-page template loaded
  // Neither of the two submits posts results to the platform; in this mode they stop at the local
  // store.
  EXPECT_TRUE(platform.server.RequestsTo(kResultsPath).empty());
}

// A silent submit fails and then succeeds. Only the success may click ButtonScan, which the probe
// counts and swallows, so no scan really starts.
TEST_F(SubmitTest, AutomaticModeScansOnOnlyAfterASave) {
  Option("CheckAuto")->Selected(true);
  Recognise(Paper("1001"));
  probe->m_bNetwkLocal = 1;
  // The fault is used up by the first submit; the second one gets through to the platform.
  platform.server.AddFault(devserver::Fault::Status(kResultsPath, 500));
  ClickUpload(true);

  EXPECT_TRUE(BoxesShown().empty());
  EXPECT_EQ(probe->scanClicks, 0);
  // A failed save switches automatic mode off and keeps the paper in the list, so the option has
  // to be selected again before the second attempt.
  EXPECT_FALSE(Option("CheckAuto")->IsSelected());
  for (const char *name : {"ButtonUpload", "ButtonDelete", "ButtonClear"})
    EXPECT_TRUE(Find(page, name)->IsEnabled()) << name;
  EXPECT_EQ(Rows().size(), 1u);

  Option("CheckAuto")->Selected(true);
  ClickUpload(true);
  EXPECT_TRUE(BoxesShown().empty());
  EXPECT_EQ(probe->scanClicks, 1);
  EXPECT_EQ(Rows().size(), 0u);
}

} // namespace
