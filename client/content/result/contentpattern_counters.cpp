// The paper-scan page's counters: sheets scanned and papers uploaded, the upload rate of the
// last minute, the course's scanned and expected counts and its objective-question types.
#include <content/result/contentpattern.h>

#include <content/combochoice.h>
#include <content/result/examnocheck.h>
#include <content/result/questiontypes.h>
#include <content/result/uploadrate.h>
#include <globals.h>
#include <network/netwkserver.h>

#include <win/sync.h>

#include <json/value.h>

#include <cstdio>
#include <memory>
#include <optional>

using namespace DuiLib;

namespace {

// Filled by the pool job and read by its completion, which share it through a shared_ptr. Both
// sums start at zero because several courses may be added.
struct CourseCounts {
  unsigned long done = 0;
  unsigned long total = 0;
};

// The chosen exam's id and the course text the platform's courses are matched against.
struct ChosenCourse {
  std::string examId;
  std::string courseText;
};

// Gives nothing when no exam is chosen, which callers take as a reason to ask the platform
// nothing.
std::optional<ChosenCourse> Chosen(CComboUI *exams, CComboUI *courses) {
  CControlUI *exam = ChosenItem(exams);
  if (!exam)
    return std::nullopt;
  return ChosenCourse{exam->GetUserData(), courses ? std::string(courses->GetText()) : ""};
}

} // namespace

// In mode 2 the scan label shows a fraction. With 12 sheets and m_nRoomTotal at 30 it reads
// "12/30"; with m_nRoomTotal at 0 and 28 rows it reads "12/28". Other modes show the sheet count
// alone.
int ContentPattern::ShowProgress(int nSheets, int nUploadedPapers) {
  const auto scanned = static_cast<unsigned>(nSheets);
  char text[64];
  if (m_nCheckMode == 2)
    std::snprintf(text, sizeof text, "%u/%u", scanned,
                  m_nRoomTotal != 0 ? static_cast<unsigned>(m_nRoomTotal)
                                    : static_cast<unsigned>(RowCount()));
  else
    std::snprintf(text, sizeof text, "%u", scanned);
  // Two zero counts only rewrite the labels; the rows are refreshed once there is something to
  // count.
  if (nSheets != 0 || nUploadedPapers != 0)
    RefreshRows(m_nCheckMode == 0 ? 1 : 0);
  if (m_pLabelScan)
    m_pLabelScan->SetText(text);
  if (m_pLabelUpload)
    m_pLabelUpload->SetText(std::to_string(static_cast<unsigned>(nUploadedPapers)).c_str());
  return 0;
}

LRESULT ContentPattern::OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  // Only the rate timer is handled here; other timer ids go on to the base class, which then
  // decides about bHandled.
  if (wParam != kRateTimer)
    return ContentBase::OnTimer(uMsg, wParam, lParam, bHandled);
  bHandled = TRUE;
  TickUploadRate(m_nRateTicks, m_pLabelKps, m_pLabelKpsView);
  return 0;
}

// Returns at once and fills the label when the platform answers. Without a chosen exam, or after a
// failed request, the label keeps its earlier text.
void ContentPattern::UpdateDoneAndTotal() {
  const std::optional<ChosenCourse> chosen = Chosen(m_pComboExam, m_pComboCourse);
  if (!chosen)
    return;
  const std::string &examId = chosen->examId;
  const std::string &courseText = chosen->courseText;
  // Another organisation's school-level exam counts this school's papers only.
  const auto organisation = m_mapExamOrg.find(examId);
  // An exam missing from m_mapExamOrg counts as the own organisation's, so it uses the full
  // counts.
  const bool schoolCounts =
      organisation != m_mapExamOrg.end() && organisation->second != g_strAreaId;
  auto counts = std::make_shared<CourseCounts>();
  // Each call takes a higher number and the completion compares it with the latest. If calls 4 and
  // 5 overlap and 4 answers last, its counts are dropped instead of covering those of the newer
  // choice.
  const unsigned query = ++m_nDoneQuery;
  RunAsync(
      0,
      [counts, examId, courseText, schoolCounts](int) {
        std::string message;
        std::list<_EXAM_SUBJECT> courses;
        if (g_NetwkServer->ListCourses(message, examId.c_str(), courses, 0) < 0)
          return -1;
        for (const _EXAM_SUBJECT &course : courses) {
          if (course.courseName.find(courseText) == std::string::npos)
            continue;
          // Every course whose name contains the chosen text is added up: two matches with 100 of
          // 300 and 50 of 200 scanned show as "150/500".
          counts->done +=
              static_cast<unsigned long>(schoolCounts ? course.schoolScanCount : course.scanCount);
          counts->total += static_cast<unsigned long>(schoolCounts ? course.schoolTotalCount
                                                                   : course.totalCount);
        }
        return 0;
      },
      [this, counts, query](int, int result) {
        if (query != m_nDoneQuery || result < 0 || !m_pLabelDoneAndTotal)
          return;
        char text[48];
        // Even two 20-digit counts with the slash and the terminator take 42 bytes, so the text
        // fits.
        std::snprintf(text, sizeof text, "%lu/%lu", counts->done, counts->total);
        m_pLabelDoneAndTotal->SetText(text);
      });
}

void ContentPattern::LoadObjectiveQuestions() {
  {
    const DataLock lock(m_hmData);
    // The old types go before the new ones are requested, so a paper handled in between cannot be
    // judged by the previous course's questions.
    m_mapQuestionTypes.clear();
  }
  const std::optional<ChosenCourse> chosen = Chosen(m_pComboExam, m_pComboCourse);
  if (!chosen)
    return;
  // The found flag is kept apart from the job's result because the course may be found while
  // fetching its questions fails.
  struct Loaded {
    bool found = false;
    bool hasRelatedAnswerCard = false;
    std::map<std::string, int> types;
  };
  auto loaded = std::make_shared<Loaded>();
  const unsigned query = ++m_nTypesQuery;
  RunAsync(
      0,
      [loaded, examId = chosen->examId, courseText = chosen->courseText](int) {
        std::string message;
        std::list<_EXAM_SUBJECT> courses;
        if (g_NetwkServer->ListCourses(message, examId.c_str(), courses, 0) < 0)
          return -1;
        // The first course whose name contains the text settles the result, unlike
        // UpdateDoneAndTotal, which sums all matches.
        for (const _EXAM_SUBJECT &course : courses) {
          if (course.courseName.find(courseText) == std::string::npos)
            continue;
          loaded->found = true;
          loaded->hasRelatedAnswerCard = course.hasRelatedAnswerCard;
          Json::Value questions;
          if (g_NetwkServer->ListObjectiveQuestions(message, course.paperTemplateId, questions) < 0)
            return -1;
          loaded->types = QuestionTypesOf(questions);
          return 0;
        }
        return -1;
      },
      [this, loaded, query](int, int result) {
        if (query != m_nTypesQuery)
          return;
        // The button follows the course even when the questions could not be loaded; if no course
        // matched, it is left as it was.
        if (loaded->found && m_pButtonCheckTemplate)
          m_pButtonCheckTemplate->SetVisible(loaded->hasRelatedAnswerCard);
        if (result < 0)
          return;
        // The types are moved in under the same lock that guarded the clearing, and only after a
        // complete load, so a failure leaves the map empty.
        const DataLock lock(m_hmData);
        m_mapQuestionTypes = std::move(loaded->types);
      });
}
