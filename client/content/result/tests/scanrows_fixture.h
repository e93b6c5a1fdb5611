// The paper-scan page with papers of its own making: examinees of two rooms, papers handed
// to the page's own steps as the pipeline does (filed on the caller's thread under the
// page's mutex, then shown on the UI thread), and the rows read back.
#pragma once

#include "scanpage_fixture.h"

#include <content/result/rowcolours.h>

namespace scanrowstest {

using namespace scanpagetest;

class RowsProbe : public PatternProbe {
public:
  using ContentBase::m_bNetwkLocal;
  using ContentBase::m_pLoading;
  using ContentBase::m_strDataDir;
  using ContentBase::m_strLocalDir;
  using ContentPattern::m_nRateTicks;
  using ContentPattern::m_nRoomTotal;
  using ContentPattern::m_pCheckAuto;
  using ContentPattern::m_pListResult;
  using ContentPattern::m_strBatchFolder;
  using ContentPattern::m_strRoomNo;
  using ContentResult::m_lsUpload;
  using ContentResult::m_mapQuestionTypes;
  using ContentResult::m_mapRoomStudents;
  using ContentResult::m_mapStudents;
  using ContentResult::m_nPendingUploads;
  using ContentResult::m_nQueued;
  using ContentResult::m_nRecognised;
  using PatternProbe::PatternProbe;

  // ButtonUpload's clicks with their lParam (1: the silent submit), kept from the submit.
  std::vector<LPARAM> uploadClicks;
  void Notify(DuiLib::TNotifyUI &msg) override {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "ButtonUpload") {
      uploadClicks.push_back(msg.lParam);
      return;
    }
    PatternProbe::Notify(msg);
  }
};

class ScanRowsTest : public ScanPageTest {
public:
  // A page with its template in, examinees 1001..1003 in room 101 and 2001 in room 102.
  template <class Probe = RowsProbe> Probe *OpenRows() {
    auto *probe = new Probe(&host->Task());
    rows = probe;
    page = rows;
    host->Adopt(rows);
    Settle();
    ReadyToScan();
    rows->OnTemplateLoaded(0);
    rows->m_bNetwkLocal = 0;
    for (const auto &[examNo, name, room] :
         {std::tuple{"1001", "张一", "101"}, std::tuple{"1002", "张二", "101"},
          std::tuple{"1003", "张三", "101"}, std::tuple{"2001", "李一", "102"}})
      AddStudent(examNo, name, room);
    return probe;
  }
  void AddStudent(const std::string &examNo, const std::string &name, const std::string &room) {
    _STUDENT_INFO student;
    student.examNo = examNo;
    student.name = name;
    student.examRoomNo = room;
    student.className = "高三1班";
    student.seatNo = examNo.substr(2);
    student.schoolId = "s-1";
    _STUDENT_INFO &kept = rows->m_mapStudents[examNo] = student;
    _ROOM_STUDENTS &listed = rows->m_mapRoomStudents[room];
    listed.examRoomNo = room;
    listed.students.push_back(&kept);
  }
  // Room mode as a scan in it sets it.
  void RoomMode(bool repeatCheck = false) {
    Choose("ComboCheck", 1);
    rows->m_nCheckMode = 2;
    rows->m_bRepeatCheck = repeatCheck;
  }

  // A recognised paper with two small pages.
  static _RESULT_NODE *Paper(const std::string &examNo, std::uint32_t mask = 0) {
    auto *node = new _RESULT_NODE;
    node->pageImages = {pipelinetest::TinyPng(40), pipelinetest::TinyPng(41)};
    node->pagePaths.assign(2, std::string());
    node->pageUrls.assign(2, std::string());
    node->answer.examNo = examNo;
    node->errorMask = mask;
    return node;
  }
  // The paper through the page's steps as one recognised sheet: slot 117's result.
  int Recognise(_RESULT_NODE *node, _IMAGE_EVENT *event = nullptr, int recognition = 0) {
    WaitForSingleObject(rows->m_hmData, INFINITE);
    ++rows->m_nQueued;
    const int result = rows->OnImageMatchT(node, recognition, event);
    ++rows->m_nRecognised;
    ReleaseMutex(rows->m_hmData);
    rows->OnResultNode(node, result);
    rows->ShowProgress(rows->m_nQueued, 0);
    return result;
  }

  struct Row {
    std::string name;
    std::string examNo;
    std::string status;
    DWORD colour;
    _RESULT_NODE *paper;
    std::string serial;
    std::string absent;
  };
  std::vector<Row> Rows() const {
    std::vector<Row> out;
    CListUI *list = rows->m_pListResult;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto *row = dynamic_cast<CListTextElementUI *>(list->GetItemAt(i));
      out.push_back({std::string(row->GetName()), std::string(row->GetText(2)),
                     std::string(row->GetText(5)), row->GetBkColor(),
                     reinterpret_cast<_RESULT_NODE *>(row->GetTag()), std::string(row->GetText(1)),
                     std::string(row->GetText(6))});
    }
    return out;
  }
  std::vector<std::string> ExamNumbers() const {
    std::vector<std::string> numbers;
    for (const Row &row : Rows())
      numbers.push_back(row.examNo);
    return numbers;
  }
  std::string LabelText(const char *name) { return Find<CLabelUI>(page, name)->GetText(); }

  RowsProbe *rows = nullptr;
};

} // namespace scanrowstest
