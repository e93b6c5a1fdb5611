// The paper-scan page with papers of its own making and devserver as the platform: what the
// submit and the list commands do to the papers, the local store and the platform.
#pragma once

#include "../../tests/pages_platform.h"
#include "network_scan_fixture.h"
#include "scanrows_fixture.h"

#include <imageresult.h>
#include <store/localdatabase.h>

namespace scansubmittest {

using namespace scanrowstest;

class SubmitProbe : public RowsProbe {
public:
  using ContentBase::m_strTemplateId;
  using ContentPattern::m_bScanFirst;
  using ContentPattern::m_llScanId;
  using ContentPattern::m_pEditRow;
  using ContentPattern::m_pExamNoEditor;
  using ContentResult::m_hePause;
  using ContentResult::m_heUploadAck;
  using ContentResult::m_mapSchools;
  using ContentResult::m_vecTemplateUrls;
  using RowsProbe::RowsProbe;

  // ButtonScan's clicks, kept from the scanner: the automatic next scan. ButtonUpload's reach
  // the page.
  int scanClicks = 0;
  void Notify(DuiLib::TNotifyUI &msg) override {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "ButtonScan") {
      ++scanClicks;
      return;
    }
    PatternProbe::Notify(msg);
  }
};

class SubmitTest : public ScanRowsTest {
public:
  void SetUp() override {
    ScanRowsTest::SetUp();
    probe = OpenRows<SubmitProbe>();
    // The page has its lists from the scripted platform; devserver answers from now on.
    platform.Start(ScanFixture());
    platform.SignIn("teacher01", "Secret#2024");
    probe->m_strCourseId = "c-math";
    // By examinee, as a scan start sets it: rows keep their check column.
    probe->m_nCheckMode = 1;
  }

  void TearDown() override {
    // The page goes while its platform client is still the installed one.
    if (host && host->Page()) {
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
      Settle();
    }
    platform.Stop();
    ScanRowsTest::TearDown();
  }

  // ButtonUpload clicked by the user, or silently by the page, and the submit to its end.
  void ClickUpload(bool silent = false) {
    auto *button = Find(page, "ButtonUpload");
    if (silent)
      probe->GetManager()->SendNotify(button, DUI_MSGTYPE_CLICK, 0, 1);
    else
      kit->Click(button);
    PumpUntil([&] { return !(probe->m_nBusy & 0x2); });
    Settle();
  }

  // The page's recogs row of the number, columns by name; null without one.
  Json::Value SavedRow(const std::string &examNo) {
    LocalDatabase db(probe->GetLocalDatabasePath());
    const Json::Value rows = db.QueryJson(
        "SELECT * FROM recogs WHERE scan_id = ? AND student_no = ?", {probe->m_llScanId, examNo});
    return rows.isArray() ? rows[0] : Json::Value();
  }
  std::pair<std::string, std::string> ScanCounters() {
    LocalDatabase db(probe->GetLocalDatabasePath());
    const SqlRows rows =
        db.Query("SELECT scan_amount, tobe_uploaded FROM scans WHERE id = ?", {probe->m_llScanId});
    return {rows.at(0).at(0), rows.at(0).at(1)};
  }
  // Numbers devserver holds results of for the course.
  std::vector<std::string> SubmittedNumbers() {
    std::vector<std::string> numbers;
    for (const Json::Value &row : platform.server.State().DataMember("scanResults"))
      if (row["examCourseId"].asString() == "c-math")
        numbers.push_back(row["examNo"].asString());
    return numbers;
  }

  // A recognised paper: its row shows the number as the link that opens it.
  static _RESULT_NODE *LinkedPaper(const std::string &examNo, std::uint32_t mask = 0) {
    _RESULT_NODE *node = Paper(examNo, mask);
    node->answer.scanPlace = kRecogScanPlace;
    return node;
  }
  CListTextElementUI *RowOf(const _RESULT_NODE *paper) {
    for (int i = 0; i < rows->m_pListResult->GetCount(); ++i)
      if (auto *row = dynamic_cast<CListTextElementUI *>(rows->m_pListResult->GetItemAt(i));
          row && reinterpret_cast<_RESULT_NODE *>(row->GetTag()) == paper)
        return row;
    return nullptr;
  }
  // The paper's number link, as the operator opens it.
  void Open(const _RESULT_NODE *paper) { ClickRowLink(RowOf(paper), 1); }
  // A row's link clicked once the list is laid out, as the operator sees it.
  void ClickRowLink(CControlUI *row, int link) {
    Settle();
    ASSERT_TRUE(kit->ClickLink(row, link));
    Settle();
  }
  // Examinees the platform knows in the course, on the page as its archive lists them.
  void AddPlatformStudents() {
    for (const char *examNo : {"20240001", "20240002", "20240005"})
      AddStudent(examNo, std::string("考生") + examNo, "101");
  }

  pagetest::SignedInPlatform platform;
  SubmitProbe *probe = nullptr;
};

} // namespace scansubmittest
