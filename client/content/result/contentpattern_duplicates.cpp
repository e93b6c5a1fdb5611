// Exam numbers saved twice: the rows' numbers checked against the local store and the
// platform, a paper shown beside its saved twin in the duplicate editor, and the saved
// papers moved to another examinee or deleted. Store and platform work runs on the pool
// while the UI thread keeps serving its messages behind the page's overlay.
#include <content/result/contentpattern.h>

#include <applogger.h>
#include <content/paperimages.h>
#include <content/result/answertexts.h>
#include <content/result/examnocheck.h>
#include <content/result/examnoeditor.h>
#include <content/result/resultjson.h>
#include <filehelpers.h>
#include <globalblocks.h>
#include <jsontext.h>
#include <network/netwkserver.h>
#include <network/replyvalues.h>
#include <store/localdatabase.h>
#include <store/savedpapers.h>
#include <texthelpers.h>

#include <win/desktop.h>

#include <array>
#include <optional>
#include <stdexcept>

using namespace DuiLib;

namespace {

// One bit of a paper's errorMask, set by MarkSavedNumbers. The two methods that show a duplicate
// return at once for a paper without it.
constexpr std::uint32_t kSavedTwice = 0x80;
constexpr char kTakenText[] = "%d名考生试卷已存在，请确认是否存在考号错误。";
constexpr char kStudentLabel[] = "（考生：%s %s [%s]考场 [%s]号）";
constexpr char kErrorCaption[] = "错误";

// A row showing a recognised paper writes its number as a link.
bool IsLinkedNumber(const std::string &text) {
  // The length test asks for at least one character behind the tag, so a bare "<a>" does not count
  // as a number.
  return text.size() > 3 && text.rfind("<a>", 0) == 0;
}

// The course half of a split course ("arts:science") a paper of the category belongs to.
std::string CourseOfCategory(const std::string &courseId, int nCategory) {
  // For "arts:science", category 2 gives "science" and category 1 gives "arts". Category 0, or an
  // id without a colon, gives the id unchanged.
  if (nCategory <= 0 || courseId.find(':') == std::string::npos)
    return courseId;
  return GetColonPart2(courseId, nCategory == 2 ? 2 : 1);
}

// The array is taken by reference so that the caller's handles are cleared as well and no freed
// handle stays behind.
void FreeBlocks(HGLOBAL (&blocks)[2]) {
  for (HGLOBAL &block : blocks) {
    FreeHGlobal(block);
    block = nullptr;
  }
}

// The papers of the list's rows with a recognised number, in row order.
std::vector<_RESULT_NODE *> NumberedPapers(CListUI *list, HANDLE hmData) {
  std::vector<_RESULT_NODE *> papers;
  if (!list)
    return papers;
  const DataLock lock(hmData);
  // A row's tag holds the pointer to its paper, or zero for a placeholder. Placeholders and papers
  // without a recognised number are left out, so the result can be shorter than the list.
  for (int i = 0; i < list->GetCount(); ++i)
    if (auto *node = reinterpret_cast<_RESULT_NODE *>(list->GetItemAt(i)->GetTag());
        node && !node->answer.examNo.empty())
      papers.push_back(node);
  return papers;
}

} // namespace

// Returns 0 when no number is taken and -1 otherwise, with the text for the operator left in
// m_strMessage. The callers add -2 for a check that could not be made.
int ContentPattern::MarkSavedNumbers(const std::vector<std::string> &numbers) {
  if (numbers.empty())
    return 0;
  m_strMessage = FormatText(kTakenText, static_cast<int>(numbers.size()));
  if (!m_pListResult)
    return -1;
  const DataLock lock(m_hmData);
  for (const std::string &number : numbers)
    for (int i = 0; i < m_pListResult->GetCount(); ++i) {
      // Rows are found by their name, which is compared with the exam number. Rows of another
      // control type fail the cast and are passed over.
      auto *row = dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(i));
      if (!row || row->GetName() != number.c_str())
        continue;
      // A placeholder shows the number as plain text: counted, never marked.
      if (auto *node = reinterpret_cast<_RESULT_NODE *>(row->GetTag());
          node && IsLinkedNumber(row->GetText(2)))
        node->errorMask |= kSavedTwice;
      // The search for a number ends at the first row named after it, whether or not that row
      // could be marked.
      break;
    }
  RefreshMarkedRows();
  return -1;
}

// The marked rows take their colour and text and move to the top.
void ContentPattern::RefreshMarkedRows() { RefreshRows(0); }

// Collects the numbers first, asks the store for all of them in one job and marks the rows
// afterwards. The result is 0 for none taken, -1 for some taken and -2 when the store could not be
// asked.
int ContentPattern::CheckLocalDuplicates() {
  std::vector<std::string> numbers;
  for (const _RESULT_NODE *node : NumberedPapers(m_pListResult, m_hmData))
    numbers.push_back(node->answer.examNo);
  if (numbers.empty())
    return 0;

  std::vector<std::string> taken;
  std::string error;
  // The scan id is copied before the wait, because messages are still served meanwhile and the job
  // should keep to the scan the check began with.
  const std::int64_t scanId = m_llScanId;
  {
    const CheckOverlay overlay(this);
    const int asked = RunServingMessages([&] {
      // Store failures are caught inside the job and turned into a text and a code, so no
      // exception has to cross from the pool to the waiting thread.
      try {
        LocalDatabase db(GetLocalDatabasePath());
        taken = SavedNumbers(db, scanId, numbers);
      } catch (const std::exception &failure) {
        error = failure.what();
        return -1;
      }
      return 0;
    });
    if (asked < 0) {
      m_strMessage = "本地数据库验重失败: " + error;
      AppLogger::Instance()->Log(kLogError, "%s", m_strMessage.c_str());
      return -2;
    }
  }
  // The rows are marked and refreshed after the inner block has ended and the overlay is gone.
  return MarkSavedNumbers(taken);
}

// Works like the local check, with the same results, but needs up to three requests, because the
// halves of a split course are separate courses to the platform.
int ContentPattern::CheckServerDuplicates() {
  // Neither, arts, science: each category is asked under its own half of the course.
  std::array<Json::Value, 3> numbers{Json::Value(Json::arrayValue), Json::Value(Json::arrayValue),
                                     Json::Value(Json::arrayValue)};
  for (const _RESULT_NODE *node : NumberedPapers(m_pListResult, m_hmData)) {
    const int category = node->student.nCategory;
    // The category doubles as the array index: 1 and 2 have their own slot, and any other value,
    // such as 0 or 3, goes to slot 0.
    numbers[category == 1 || category == 2 ? category : 0].append(node->answer.examNo);
  }
  // The order must match that of the numbers: slot 0 asks under the whole course id, slots 1 and 2
  // under their halves.
  const std::array<std::string, 3> courses{m_strCourseId, CourseOfCategory(m_strCourseId, 1),
                                           CourseOfCategory(m_strCourseId, 2)};
  std::string error;
  {
    const CheckOverlay overlay(this);
    const int asked = RunServingMessages([&] {
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i].empty())
          continue;
        // The same array carries question and answer: what numbers[i] holds after the call is read
        // below as the numbers already taken.
        const int result = g_NetwkServer->CheckExist(error, courses[i].c_str(), numbers[i]);
        // One failed request gives up the whole check, so no rows are marked from a partial
        // answer.
        if (result < 0)
          return result;
      }
      return 0;
    });
    if (asked < 0) {
      m_strMessage = error.empty() ? std::string(kNetworkErrorText) : error;
      return -2;
    }
  }
  std::vector<std::string> taken;
  // A number may come back as a JSON string or as another kind, which is written out as compact
  // JSON. The three categories end up in one list because rows are marked by number alone.
  for (const Json::Value &category : numbers)
    for (const Json::Value &number : category)
      taken.push_back(number.isString() ? number.asString() : CompactJson(number));
  return MarkSavedNumbers(taken);
}

// Last step of both duplicate displays, run after the editor's Show. It hands the editor the
// paper, the batch list and its lock, and then names the examinee; a school is selected only when
// the caller passed a school table.
void ContentPattern::ShowDuplicateOf(_RESULT_NODE *pNode, bool bSchools) {
  m_pExamNoEditor->SetContext(pNode, &m_lsResult, m_strCourseId, m_strExamId, m_hmData);
  const _STUDENT_INFO &student = pNode->student;
  m_pExamNoEditor->SetStudentLabel(FormatText(kStudentLabel, student.className.c_str(),
                                              student.name.c_str(), student.examRoomNo.c_str(),
                                              student.seatNo.c_str()));
  if (bSchools)
    m_pExamNoEditor->SelectSchool(student.schoolId);
}

// Editor and list take turns in the same page, so hiding one brings back the other. The failure
// paths call this too, so that the operator returns to the list.
void ContentPattern::HideDuplicateEditor() {
  if (CControlUI *container = FindSubControl("ExamNoEditor"))
    container->SetVisible(false);
  if (m_pListResult)
    m_pListResult->SetVisible(true);
}

// Loads the paper's pages and its saved twin in one job and then opens the editor with both. An
// unmarked paper is no error and returns 0; a missing editor, a store failure or a lost image
// returns -1.
int ContentPattern::ShowLocalDuplicate(_RESULT_NODE *pNode, const SchoolTable *pSchools) {
  if (!pNode || !(pNode->errorMask & kSavedTwice))
    return 0;
  if (!m_pExamNoEditor)
    return -1;
  // The job only reports which step failed; the text is chosen and the message box opened after
  // the wait, once the overlay is gone.
  enum Outcome { kShown = 0, kStoreFailed = -1, kNotOne = -2, kImageLost = -3 };
  HGLOBAL current[2] = {nullptr, nullptr};
  HGLOBAL saved[2] = {nullptr, nullptr};
  std::string savedJson, error;
  const std::string examNo = pNode->student.examNo;
  const std::int64_t scanId = m_llScanId;
  int outcome = kShown;
  {
    const CheckOverlay overlay(this);
    outcome = RunServingMessages([&] {
      ImageRead(pNode, 0, &current[0]);
      ImageRead(pNode, 1, &current[1]);
      std::vector<SavedPaper> rows;
      try {
        LocalDatabase db(GetLocalDatabasePath());
        rows = SavedPapersOf(db, scanId, {examNo});
      } catch (const std::exception &failure) {
        error = failure.what();
        return static_cast<int>(kStoreFailed);
      }
      // The editor compares exactly two papers, so no saved record, or more than one, is treated
      // as a failure.
      if (rows.size() != 1)
        return static_cast<int>(kNotOne);
      const SavedPaper &row = rows.front();
      // The first page's file must exist. The second is checked only when the record names one, so
      // a single-page paper passes with an empty second name.
      if (!FileExists(row.image1) || (!row.image2.empty() && !FileExists(row.image2)))
        return static_cast<int>(kImageLost);
      ReadFileByName(row.image1, &saved[0]);
      if (!row.image2.empty())
        ReadFileByName(row.image2, &saved[1]);
      savedJson = row.resultJson;
      return static_cast<int>(kShown);
    });
  }
  // The job may have stopped after loading some pages, so both pairs are released whatever the
  // failure was.
  if (outcome != kShown) {
    FreeBlocks(current);
    FreeBlocks(saved);
    HideDuplicateEditor();
    const std::string text = outcome == kStoreFailed ? "验重时查找重复数据失败: " + error
                             : outcome == kNotOne ? std::string("验重时查找重复数据失败")
                                                  : std::string("验重时查找图片已丢失");
    ::MessageBox(m_hWnd, text.c_str(), kErrorCaption, MB_ICONERROR);
    return -1;
  }

  // Saved text that does not parse becomes a null value here instead of ending the display.
  RESULT_DATA record;
  ResultDataFromJson(ParseJson(savedJson).value_or(Json::Value()), record);
  _RECOG_ANSWER savedAnswer;
  ResultDataToAnswer(savedAnswer, record);
  m_pExamNoEditor->Show(
      pNode->answer, savedAnswer, current, saved, true,
      [this](TNotifyUI &msg) { OnLocalDuplicateConfirm(msg); }, pSchools, &m_mapStudents);
  // The blocks still belong to this method and are released right after Show, so the editor must
  // not depend on them beyond that call.
  FreeBlocks(current);
  FreeBlocks(saved);
  ShowDuplicateOf(pNode, pSchools != nullptr);
  return 0;
}

// The platform's counterpart of ShowLocalDuplicate. It also keeps the fetched record in
// m_lsServerPapers, because ConfirmServerPair later builds the corrected record from it.
int ContentPattern::ShowServerDuplicate(_RESULT_NODE *pNode, const SchoolTable *pSchools) {
  if (!pNode || !(pNode->errorMask & kSavedTwice))
    return 0;
  if (!m_pExamNoEditor)
    return -1;
  // The examinee is copied before the wait, so the job, the course and the request all use the
  // same values while messages are served.
  const _STUDENT_INFO student = pNode->student;
  const std::string courseId = CourseOfCategory(m_strCourseId, student.nCategory);
  const std::string ids[2] = {m_strExamId, courseId};
  HGLOBAL current[2] = {nullptr, nullptr};
  std::list<RESULT_DATA> papers;
  PaperImageFiles pages;
  std::string message;
  int listed = 0;
  {
    const CheckOverlay overlay(this);
    listed = RunServingMessages([&] {
      ImageRead(pNode, 0, &current[0]);
      ImageRead(pNode, 1, &current[1]);
      int total = 0;
      const int result =
          g_NetwkServer->ScanResultPage(message, ids, student.examNo, &papers, 1, 1, &total, false,
                                        false, "", student.schoolId, "", 0, 1, 2, false);
      // The pages are fetched only when there is a record to show. An empty list can come with a
      // result that is not negative, so it is tested separately here and after the job.
      if (result < 0 || papers.empty())
        return result;
      // A paper whose pages cannot be listed or fetched is shown without them.
      pages = FetchPaperImageFiles(courseId, student.examNo);
      return result;
    });
  }
  // Only the paper's own pages have been loaded at this point; the twin's blocks are made further
  // down. A failed request shows the platform's message, an empty answer a fixed text.
  if (listed < 0 || papers.empty()) {
    FreeBlocks(current);
    HideDuplicateEditor();
    const std::string text = listed < 0 ? message : std::string("拉取服务器考生数据失败");
    ::MessageBox(m_hWnd, text.c_str(), kErrorCaption, MB_ICONERROR);
    return -1;
  }

  m_lsServerPapers = std::move(papers);
  RESULT_DATA &kept = m_lsServerPapers.front();
  HGLOBAL twin[2] = {nullptr, nullptr};
  // At most two pages are taken, numbered from 1, so file 0 becomes page 1. The urls are read by
  // the index of the files, so both lists must run in step.
  for (std::size_t i = 0; i < pages.files.size() && i < 2; ++i) {
    _PAGE_IMAGE page;
    page.pageNum = static_cast<int>(i) + 1;
    page.url = pages.urls[i];
    kept.images.push_back(page);
    twin[i] = HGlobalFromBytes(pages.files[i]);
  }
  // A single page fills both sides. It is copied rather than shared, because FreeBlocks releases
  // each entry and would otherwise free the same block twice.
  if (pages.urls.size() == 1 && twin[0])
    twin[1] = CopyHGlobal(twin[0]);
  _RECOG_ANSWER twinAnswer;
  ResultDataToAnswer(twinAnswer, kept);
  m_pExamNoEditor->Show(
      pNode->answer, twinAnswer, current, twin, true,
      [this](TNotifyUI &msg) { OnServerDuplicateConfirm(msg); }, pSchools, &m_mapStudents);
  FreeBlocks(current);
  FreeBlocks(twin);
  ShowDuplicateOf(pNode, pSchools != nullptr);
  return 0;
}

// Moves the saved paper from oldNo to the given examinee by rewriting its JSON and handing it to
// the store. It shows its own error box and returns 0 or the negative outcome.
int ContentPattern::RenumberLocalPaper(std::int64_t llScanId, const std::string &oldNo,
                                       const _STUDENT_INFO &student) {
  enum Outcome { kMoved = 0, kStoreFailed = -1, kNoPaper = -2, kWriteFailed = -3 };
  std::string error;
  int outcome = kMoved;
  {
    const CheckOverlay overlay(this);
    outcome = RunServingMessages([&] {
      // The optional lets the database be opened inside the try block and still be there for the
      // write further down.
      std::optional<LocalDatabase> db;
      std::vector<SavedPaper> rows;
      try {
        db.emplace(GetLocalDatabasePath());
        // One query fetches the paper to move and whatever is already saved under the new number.
        // Moving 1001 to 1002 makes the row of 1001 the source and a row of 1002, if there is one,
        // the target.
        rows = SavedPapersOf(*db, llScanId, {oldNo, student.examNo});
      } catch (const std::exception &failure) {
        error = failure.what();
        return static_cast<int>(kStoreFailed);
      }
      std::optional<SavedPaper> source, target;
      for (SavedPaper &row : rows)
        (row.examNo == oldNo ? source : target) = std::move(row);
      if (!source)
        return static_cast<int>(kNoPaper);

      // The members set below need a JSON object, so any other saved text ends the move before
      // anything is written.
      std::optional<Json::Value> json = ParseJson(source->resultJson);
      if (!json || !json->isObject()) {
        error = kInvalidJsonText;
        return static_cast<int>(kWriteFailed);
      }
      (*json)["examNo"] = student.examNo;
      (*json)["name"] = student.name;
      (*json)["schoolId"] = student.schoolId;
      (*json)["schoolName"] = student.schoolName;
      (*json)["className"] = student.className;
      (*json)["classId"] = student.classId;
      (*json)["nCategory"] = student.nCategory;
      (*json)["examRoom"] = student.examRoomNo;
      (*json)["seatNo"] = student.seatNo;
      try {
        // Number, name and room are passed both as separate values and inside the JSON text, so a
        // change to one has to be made to the other. The target may be empty when the new number
        // was free.
        WriteMovedPaper(*db, llScanId, *source, target,
                        {student.examNo, student.name, student.examRoomNo, CompactJson(*json)});
      } catch (const std::exception &failure) {
        error = failure.what();
        return static_cast<int>(kWriteFailed);
      }
      return static_cast<int>(kMoved);
    });
  }
  switch (outcome) {
  case kMoved:
    return 0;
  case kStoreFailed:
    ::MessageBox(m_hWnd, ("本地数据库查找重复数据: " + error).c_str(), kErrorCaption, MB_ICONERROR);
    break;
  case kNoPaper:
    ::MessageBox(m_hWnd, "本地数据库查找重复数据失败", kErrorCaption, MB_ICONERROR);
    break;
  // The remaining outcome is kWriteFailed, which covers unusable JSON as well as a failed write;
  // the error text tells them apart.
  default:
    ::MessageBox(m_hWnd, ("更新扫描失败: " + error).c_str(), kErrorCaption, MB_ICONERROR);
    break;
  }
  return outcome;
}

// Looks the paper up before deleting it and returns -1 for a failed lookup or -2 for a failed
// deletion. It opens no message box: the text stays in m_strMessage for the caller to show.
int ContentPattern::DeleteLocalPaper(std::int64_t llScanId, const std::string &examNo) {
  std::string error;
  int result = 0;
  {
    const CheckOverlay overlay(this);
    result = RunServingMessages([&] {
      std::optional<LocalDatabase> db;
      std::vector<SavedPaper> rows;
      try {
        db.emplace(GetLocalDatabasePath());
        rows = SavedPapersOf(*db, llScanId, {examNo});
      } catch (const std::exception &failure) {
        error = std::string("查询原有扫描失败: ") + failure.what();
        return -1;
      }
      // The deletion needs the uploaded value of the one saved record, so it goes ahead only when
      // the lookup gives exactly one row.
      if (rows.size() != 1) {
        error = "查询原有扫描失败";
        return -1;
      }
      try {
        DeleteSavedPaper(*db, llScanId, examNo, rows.front().uploaded);
      } catch (const std::exception &failure) {
        error = std::string("删除原有扫描失败: ") + failure.what();
        return -2;
      }
      return 0;
    });
  }
  // The job writes to a local text, and the member is set only after it has ended, so the pool
  // never touches m_strMessage here.
  if (result < 0) {
    m_strMessage = error;
    AppLogger::Instance()->Log(kLogError, "DeleteLocalPaper: %s", error.c_str());
  }
  return result;
}
