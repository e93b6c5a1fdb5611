// pagescreens OUT_DIR: renders every page of the main window, inside a window that holds
// them as the main window does, into OUT_DIR/<skin id>.png. The exam and course lists
// come from sample answers, so the pages show their combos with a choice made; the
// data-query page also with a generated paper open (604-paper.png), the disputed-paper page
// with one, the rescan page with its rows and a rescanned paper, the batch-recognition page
// with its rooms filled and a paper open, the scan progress page also by school with a detail
// open (613-detail.png).
#include <content/contentexcept.h>
#include <content/contentstatist.h>
#include <content/result/answertexts.h>
#include <content/result/contentpattern.h>
#include <content/result/contentquantity.h>
#include <content/result/contentrescan.h>
#include <content/testing/pagehost.h>
#include <globalblocks.h>
#include <globals.h>
#include <network/examareas.h>
#include <network/netwkserver.h>
#include <store/localdatabase.h>

#include <ui/list.h>
#include <ui/paint_manager.h>

#include <win/sync.h>

#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>

#include <opencv2/imgcodecs.hpp>
#include <twain/folder_source.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// These names also serve as school ids in the scan statistics, so a row's id and name are the same
// text.
constexpr const char *kSchools[] = {"第一中学", "实验中学", "育才中学"};
// The position matters: index 0 is course c1, 1 is c2 and 2 is c3, as in CourseIndex and
// Statistics.
constexpr const char *kCourses[] = {"语文", "数学", "英语"};

// The reverse of the id that Statistics builds from the index. An id other than c1 and c2, the
// empty one included, falls to index 2.
int CourseIndex(const std::string &courseId) {
  return courseId == "c1" ? 0 : courseId == "c2" ? 1 : 2;
}

// One course's figures at one school.
_SCAN_STATISTICS Statistics(int course, const std::string &school) {
  // The course must be 0, 1 or 2, since it indexes kCourses. The id counts from one, so course 1
  // becomes c2.
  _SCAN_STATISTICS row;
  row.examCourseId = "c" + std::to_string(course + 1);
  row.examCourseName = kCourses[course];
  row.schoolId = school;
  row.schoolName = school;
  row.countyId = "cty-1";
  row.countyName = "东城区";
  row.shouldScanTotal = 160;
  // The three courses show three states against the 160 expected papers: all scanned, 104 scanned,
  // and none scanned.
  row.scannedTotal = course == 0 ? 160 : course == 1 ? 104 : 0;
  row.absentNum = course == 2 ? 0 : 3;
  row.offenderNum = course == 1 ? 1 : 0;
  return row;
}

// Stands in for the platform by overriding the calls with fixed rows, so the same pictures come
// out on each run and no sign-in is needed. The error string is left untouched throughout. Two
// kinds of result are in use and must be kept apart: the list calls return a number of rows, while
// FindExamRoom and FindScanCountDetailByParam return the status 200.
class SampleServer : public NetwkServer {
public:
  // Rows are appended to the caller's list without clearing it first.
  int ListExams(std::string &, bool, int, std::list<_EXAM_ITEM> &exams) override {
    for (auto [id, name] :
         {std::pair{"e1", "2024学年第一学期期中联考"}, std::pair{"e2", "高三第二次模拟考试"}}) {
      _EXAM_ITEM exam;
      exam.id = id;
      exam.name = name;
      // The flag is true for e1 only, and the grade, school count and start time below follow from
      // it, so the two exams differ in each column.
      exam.isLevel4 = exam.id == "e1";
      exam.gradeName = exam.isLevel4 ? "高一" : "高三";
      exam.schoolCountText = exam.isLevel4 ? "12所" : "3所";
      exam.startTime = exam.isLevel4 ? "2024-11-05 08:00:00" : "2025-03-20 08:00:00";
      exams.push_back(exam);
    }
    return static_cast<int>(exams.size());
  }
  // The same three courses are given for whatever exam is asked; main chooses c2, the one that is
  // partly scanned.
  int ListCourses(std::string &, const char *, std::list<_EXAM_SUBJECT> &courses, int) override {
    for (auto [id, name] :
         {std::pair{"c1", "语文"}, std::pair{"c2", "数学"}, std::pair{"c3", "英语"}}) {
      _EXAM_SUBJECT course;
      course.hasSplit = true;
      course.courseId = id;
      course.courseName = name;
      // The template id is the course id with a t before it, so c2 has tc2.
      course.paperTemplateId = std::string("t") + id;
      course.totalCount = 480;
      // Of 480 papers c1 has all, c2 has 312 and c3 none. The related answer card is set for c1
      // alone and the template for all but c3, which gives each course its own mix of states.
      course.scanCount = course.courseId == "c1" ? 480 : course.courseId == "c2" ? 312 : 0;
      course.schoolTotalCount = 40;
      course.schoolScanCount = course.courseId == "c3" ? 0 : 26;
      course.hasRelatedAnswerCard = course.courseId == "c1";
      course.hasSetTemplate = course.courseId != "c3";
      courses.push_back(course);
    }
    return static_cast<int>(courses.size());
  }
  // The label page's schools, rooms and examinees.
  int ListSchools(std::string &, const char *, std::list<_EXAM_SCHOOL> &schools) override {
    // The ids s1 and s2 belong to this list only; the scan statistics use the school's name as its
    // id.
    for (auto [id, name] : {std::pair{"s1", "第一中学"}, std::pair{"s2", "实验中学"}}) {
      _EXAM_SCHOOL school;
      school.orgId = id;
      school.schoolName = name;
      schools.push_back(school);
    }
    return static_cast<int>(schools.size());
  }
  // Offers three rooms and replaces what the list held. StudentPage seats its examinees in 01 and
  // 02 only, so 03 has nobody.
  int FindExamRoomList(std::string &, const std::string &, std::string,
                       std::list<std::string> *rooms) override {
    *rooms = {"01", "02", "03"};
    return 3;
  }
  // Room, school and paging arguments are ignored: the same forty examinees come back for any
  // request, and the total equals the number of rows.
  int StudentPage(std::string &, const std::string &, std::string, std::list<_STUDENT_LABEL> *out,
                  int, int, int *total, int, std::string, std::string) override {
    const char *names[] = {"张明", "李华", "王芳", "赵磊", "陈静", "刘洋", "杨帆", "黄蕾"};
    out->clear();
    for (int i = 0; i < 40; ++i) {
      _STUDENT_LABEL student;
      // The numbers run from 202501001 to 202501040, which fits an int.
      student.examNo = std::to_string(202501001 + i);
      student.name = names[i % 8];
      student.schoolName = "第一中学";
      // The first thirty sit in room 01 and the rest in 02, and the seat restarts with the room: i
      // = 29 is seat 30 in 01, i = 30 is seat 1 in 02.
      student.examRoomNo = i < 30 ? "01" : "02";
      student.seatNo = std::to_string(i % 30 + 1);
      student.className = "高一(" + std::to_string(i % 4 + 1) + ")班";
      // The category cycles through 0, 1 and 2, so all three values appear among the first rows.
      student.artCategory = i % 3;
      out->push_back(student);
    }
    *total = static_cast<int>(out->size());
    return *total;
  }
  // The data-query page's papers, counties, rooms and counts.
  int ScanResultPage(std::string &, const std::string[2], std::string, std::list<RESULT_DATA> *out,
                     int, int size, int *total, bool, bool, std::string, std::string, std::string,
                     int, int, int, bool) override {
    const char *names[] = {"张明", "李华", "王芳", "赵磊", "陈静", "刘洋", "杨帆", "黄蕾"};
    out->clear();
    // The caller's page size decides how many rows are made, whatever page is asked for. The total
    // is a fixed 1234, so the page has more results to count than rows to show.
    for (int i = 0; i < size; ++i) {
      RESULT_DATA paper;
      paper.examNo = std::to_string(202501001 + i);
      paper.name = names[i % 8];
      paper.schoolName = i < 12 ? "第一中学" : "实验中学";
      paper.examCourseName = "数学";
      // The room changes after ten rows and the school after twelve, so rows 10 and 11 are in room
      // 02 of the first school.
      paper.examRoom = i < 10 ? "01" : "02";
      paper.seatNo = std::to_string(i % 30 + 1);
      paper.className = "高一(" + std::to_string(i % 4 + 1) + ")班";
      // One row of each special kind: the fourth paper is absent and the seventh is an offender.
      paper.isAbsent = i == 3 ? 1 : 0;
      paper.isOffender = i == 6 ? 1 : 0;
      paper.volumeType = "A";
      // Entries are question:answer, each closed by a comma, also the last. The next string adds
      // an & and a number after the answer. Question 6 differs between the two: C here, but no
      // answer and a 1 after the & there.
      paper.objectiveAnswerStr = "1:A,2:B,3:C,4:D,5:AB,6:C,";
      paper.originalValue = "1:A&0,2:B&0,3:C&0,4:D&0,5:AB&0,6:&1,";
      paper.originalChooseValue = "1|21:1&0,1|22:0&0,";
      // Even rows name question 21 and odd rows 22, while the value string above is the same in
      // all rows.
      paper.chooseQuestionNo = i % 2 == 0 ? "21," : "22,";
      paper.scanAccountName = "张老师";
      out->push_back(paper);
    }
    *total = 1234;
    return static_cast<int>(out->size());
  }
  // The one county has the id and name that Statistics gives its rows, so the two agree.
  int FindExamById(std::string &, const char *, std::list<_EXAM_COUNTY> &out) override {
    _EXAM_COUNTY county;
    county.countyId = "cty-1";
    county.countyName = "东城区";
    out.push_back(county);
    return 1;
  }
  // The caller's value is replaced by an array. append returns a reference to the new element, so
  // the room number is written into the object already in the array.
  int FindExamRoom(std::string &, std::string, std::string, Json::Value &data) override {
    data = Json::Value(Json::arrayValue);
    for (const char *room : {"01", "02"})
      data.append(Json::Value(Json::objectValue))["examRoomNo"] = room;
    return 200;
  }
  // The scan progress page's figures: a course's schools (level 0), a school's courses
  // (level 1), and pages of schools.
  int FindScanStatistics(std::string &, const std::string ids[2], std::string id,
                         std::list<_SCAN_STATISTICS> *out, int level) override {
    out->clear();
    // With level 1 the id is a school and the loop runs over its courses; otherwise ids[1] names
    // the course and the loop runs over the schools. For c2 at level 0 this gives three schools
    // with 104 of 160 papers each.
    for (int i = 0; i < 3; ++i)
      out->push_back(level == 1 ? Statistics(i, id) : Statistics(CourseIndex(ids[1]), kSchools[i]));
    return 3;
  }
  // The course id must not be null, because its first character is read. A course gives that
  // course's figures at each school; an empty string gives sums over all courses. The paging
  // arguments are ignored and three rows are returned.
  int FindPageSchoolScanStatistics(std::string &, const char *, const char *courseId, const char *,
                                   int, int, int *total,
                                   std::list<_SCAN_STATISTICS> *out) override {
    out->clear();
    for (const char *school : kSchools) {
      if (*courseId) {
        out->push_back(Statistics(CourseIndex(courseId), school));
        continue;
      }
      // The sum starts as a copy of course 0 and the other two are added, so it keeps the id and
      // name of course 0. Each school comes to 480 expected, 264 scanned (160 + 104 + 0), 6 absent
      // and 1 offender.
      _SCAN_STATISTICS sum = Statistics(0, school); // every course of the exam
      for (int course : {1, 2}) {
        const _SCAN_STATISTICS more = Statistics(course, school);
        sum.shouldScanTotal += more.shouldScanTotal;
        sum.scannedTotal += more.scannedTotal;
        sum.absentNum += more.absentNum;
        sum.offenderNum += more.offenderNum;
      }
      out->push_back(sum);
    }
    *total = 3;
    return 3;
  }
  // The four figures are constants and are not the sums of the school rows above. Only these
  // members of the caller's value are set; others stay as they were.
  int FindScanCountDetailByParam(std::string &, const char *, const char *, const char *,
                                 const char *, Json::Value &out) override {
    out["shouldScanTotal"] = 1280;
    out["scannedTotal"] = 1234;
    out["absentNum"] = 18;
    out["offenderNum"] = 2;
    return 200;
  }
};

// The string between the encoder and the block only carries bytes, so zero bytes inside the PNG
// are kept.
HGLOBAL PngBlock(const cv::Mat &image) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", image, bytes);
  return HGlobalFromBytes(std::string(bytes.begin(), bytes.end()));
}

// The two pages of a generated paper.
std::vector<SharedBitmap> SamplePaperPages() {
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  const sheetgen::GeneratedSheet filled = sheetgen::MakeSheet(
      sheet, sheetgen::RenderTemplatePages(sheet), *sheetgen::FindProfile("clean"), 1, 0);
  std::vector<SharedBitmap> pages;
  // The front page comes first, whichever scan it is: with frontScan 1 the order is scan 1, then
  // scan 0. A page joins the list only when the loader reports 0, so the result can hold fewer
  // than two pages.
  for (int page : {filled.truth.frontScan, 1 - filled.truth.frontScan}) {
    HGLOBAL block = PngBlock(filled.scans[static_cast<std::size_t>(page)]);
    SharedBitmap image;
    if (LoadBitmapFromHGlobal(image, &block, TRUE) == 0)
      pages.push_back(image);
  }
  return pages;
}

// The data-query page with a generated paper open in its editor.
class StatistScreen : public ContentStatist {
public:
  using ContentStatist::ContentStatist;
  // Must run after the page has loaded its rows, since the paper's data come from the first of
  // them; with no rows it does nothing. As a subclass, the screen can set the page's own members
  // without going through the server.
  void OpenSamplePaper() {
    if (m_lsRows.empty())
      return;
    m_vecPaperImages = SamplePaperPages();
    // The answer starts afresh before it is filled, so nothing of a paper shown earlier stays in
    // it. Images and answer are both in place before ShowPaperImages draws them.
    m_answerShown = _RECOG_ANSWER();
    ResultDataToAnswer(m_answerShown, m_lsRows.front());
    ShowPaperImages();
  }
};

// The paper-scan page in room mode with a paper of every row colour among the room's
// placeholders; the first paper's objective answers are too long for their column.
class PatternRowsScreen : public ContentPattern {
public:
  using ContentPattern::ContentPattern;
  // Sets up the page's own maps, has it lay out the room's rows, and then passes papers one at a
  // time through AddResultRow. Call it once the page's loading tasks are done, and call
  // ClearResults before the page is closed.
  void ShowSampleRows() {
    // The mode and the combo are set separately and have to agree: mode 2 goes with the combo's
    // second entry.
    m_nCheckMode = 2;
    m_pComboCheck->SelectItem(1, false, false);
    const char *names[] = {"李明", "王芳", "张伟", "刘洋", "陈静", "杨帆"};
    _ROOM_STUDENTS &room = m_mapRoomStudents["301"];
    room.examRoomNo = "301";
    for (int i = 0; i < 6; ++i) {
      _STUDENT_INFO student;
      student.examNo = "2024030" + std::to_string(i + 1);
      student.name = names[i];
      student.examRoomNo = "301";
      student.className = "高三(2)班";
      student.seatNo = std::to_string(i + 1);
      // The assignment yields the entry inside m_mapStudents, and the room keeps a pointer to that
      // entry, not to the local copy that dies at the end of the round. The entry must therefore
      // stay in the map as long as the room refers to it.
      room.students.push_back(&(m_mapStudents[student.examNo] = student));
    }
    // The six placeholders are laid out before any paper is added, so that the papers have rows to
    // go among.
    FillRoomRows("301");
    m_strRoomNo = "301";
    // Four papers with a different mask each. The first three belong to examinees of room 301;
    // 20249901 is not among the students and is given room 302.
    const struct {
      const char *examNo;
      std::uint32_t mask;
      const char *room;
    } papers[] = {{"20240301", 0, "301"},
                  {"20240302", 0x20000, "301"},
                  {"20240303", 0x40, "301"},
                  {"20249901", 0x20, "302"}};
    // The loop variable must stay a reference: the first paper is recognised by its address, and a
    // copy would never equal &papers[0].
    for (const auto &paper : papers) {
      auto *node = new _RESULT_NODE;
      node->answer.examNo = paper.examNo;
      // All papers answer questions 1 and 2. The first one goes on to question 40 with a letter
      // picked by q % 4: question 3 gets D, question 4 gets A and question 5 gets B.
      node->answer.objectiveAnswers["1"].value = "A";
      node->answer.objectiveAnswers["2"].value = "BD";
      if (&paper == &papers[0])
        for (int q = 3; q <= 40; ++q)
          node->answer.objectiveAnswers[std::to_string(q)].value = std::string(1, "ABCD"[q % 4]);
      node->errorMask = paper.mask;
      // A number unknown to the map leaves the student empty apart from the room. The room is
      // written after this copy, which would otherwise overwrite it.
      if (const auto found = m_mapStudents.find(paper.examNo); found != m_mapStudents.end())
        node->student = found->second;
      node->student.examRoomNo = paper.room;
      // The result list is changed only while the m_hmData mutex is held, and the mutex is
      // released before the row is added. The list and the row then refer to the same node.
      WaitForSingleObject(m_hmData, INFINITE);
      m_lsResult.push_back(node);
      ReleaseMutex(m_hmData);
      AddResultRow(node, 2, 1, 0);
    }
    // Four papers for the six examinees of the room.
    m_pLabelScan->SetText("4/6");
  }
};

// The batch-recognition page with two exam rooms filled, some exceptions, and a paper of
// room 301 open in the editor.
class QuantityScreen : public ContentQuantity {
public:
  using ContentQuantity::ContentQuantity;
  // Works in three stages: examinees and rooms go into the page's maps, six papers are filed under
  // a room or as exceptions and reported through OnResultNode, and then room 301 and one of its
  // papers are selected. The caller must run ResetPapers before the page closes.
  void ShowSampleRooms() {
    const char *names[] = {"李明", "王芳", "张伟", "刘洋", "陈静", "杨帆", "赵磊", "周敏"};
    for (int i = 0; i < 8; ++i) {
      // The first five examinees go to 301 and the other three to 302. The last digit keeps
      // counting across the rooms: 20243011 to 20243015, then 20243026 to 20243028.
      const std::string roomNo = i < 5 ? "301" : "302";
      _ROOM_STUDENTS &room = m_mapRoomStudents[roomNo];
      room.examRoomNo = roomNo;
      _STUDENT_INFO student;
      student.examNo = "2024" + roomNo + std::to_string(i + 1);
      student.name = names[i];
      student.examRoomNo = roomNo;
      student.schoolId = "s1";
      // The room holds pointers to the entries of m_mapStudents, so those entries have to outlive
      // the room's list.
      room.students.push_back(&(m_mapStudents[student.examNo] = student));
    }
    // Comes before any paper is made, so the batch begins without papers.
    ResetPapers(false);
    const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    // One generated sheet supplies the images of all six papers; only the numbers, masks and times
    // differ.
    const sheetgen::GeneratedSheet filled = sheetgen::MakeSheet(
        sheet, sheetgen::RenderTemplatePages(sheet), *sheetgen::FindProfile("clean"), 1, 0);
    // Filed papers need a number from the examinees above, because the room they are filed under
    // is taken from there. 20243013 and 20243015 are left without a paper, so room 301 is only
    // partly scanned. The other two papers, one with a strange number and one with none, become
    // exceptions.
    const struct {
      const char *examNo;
      std::uint32_t mask;
      bool filed;
    } papers[] = {{"20243011", 0, true}, {"20243012", 0x20000, true}, {"20243014", 0, true},
                  {"20243026", 0, true}, {"20249901", 0x10, false},   {"", 0x2, false}};
    int ticks = 820;
    for (const auto &paper : papers) {
      auto *node = new _RESULT_NODE;
      node->answer.examNo = paper.examNo;
      node->errorMask = paper.mask;
      // The time grows by 37 before it is used, so the papers get 857, 894 and so on up to 1042.
      node->recogTicks = static_cast<std::uint64_t>(ticks += 37);
      // The paper without a number is named scan_007_1.png; the others take their number, as in
      // 20243011_1.png.
      node->imageName = std::string("/home/扫描/批次一/") +
                        (*paper.examNo ? paper.examNo : "scan_007") + "_1.png";
      // The pages are encoded anew for each node, so no two nodes share a memory block.
      for (int page : {filled.truth.frontScan, 1 - filled.truth.frontScan})
        node->pageImages.push_back(PngBlock(filled.scans[static_cast<std::size_t>(page)]));
      // Paths and URLs get one empty entry per page, to keep the three lists the same length.
      node->pagePaths.assign(2, std::string());
      node->pageUrls.assign(2, std::string());
      // Has to come before the filing below, which reads the room from the copied student.
      if (const auto found = m_mapStudents.find(paper.examNo); found != m_mapStudents.end())
        node->student = found->second;
      // The room map and the exception list are changed under the mutex; OnResultNode is called
      // only after its release, with 1 for a filed paper and 0 for an exception.
      WaitForSingleObject(m_hmData, INFINITE);
      if (paper.filed) {
        m_mapRoomNodes[node->student.examRoomNo][paper.examNo] = node;
      } else {
        node->answer.notFound = 1;
        m_lsExceptNodes.push_back(node);
      }
      ReleaseMutex(m_hmData);
      OnResultNode(node, paper.filed ? 1 : 0);
    }
    // Entries are found by name, so their position in the combo does not matter.
    for (int i = 0; i < m_pComboRoom->GetCount(); ++i)
      if (m_pComboRoom->GetItemAt(i)->GetName() == "301")
        m_pComboRoom->SelectItem(i, false, false);
    // The selection handlers are called directly with an empty notification, the room's first and
    // the list's last, because the paper is looked for among the rows of the chosen room.
    DuiLib::TNotifyUI none;
    OnRoomSelect(none);
    for (int i = 0; i < m_pListResult->GetCount(); ++i)
      if (m_pListResult->GetItemAt(i)->GetName() == "20243011")
        m_pListResult->SelectItem(i, false, false);
    OnListSelect(none);
  }
};

// The rescan page with its rescan items and one rescanned paper in its examinee's row.
class RescanRowsScreen : public ContentRescan {
public:
  using ContentRescan::ContentRescan;
  // The entries go into the page's rescan list and its rows are built from them; after that one
  // paper is added to the row of its examinee. Run it when loading has finished, and clear the
  // batch with ClearResults before the page closes.
  void ShowSampleRows() {
    // The last entry has a name but no exam number, so the list also shows a row of that kind.
    const struct {
      const char *examNo;
      const char *name;
    } items[] = {{"20240305", "陈静"}, {"20240112", "周杰"}, {"20240301", "李明"}, {"", "王芳"}};
    for (const auto &item : items) {
      _STUDENT_INFO entry;
      entry.examNo = item.examNo;
      entry.name = item.name;
      entry.examRoomNo = "301";
      entry.className = "高三(2)班";
      m_lsRescan.push_back(entry);
    }
    FillRescanRows();
    m_nCheckMode = 2;
    auto *node = new _RESULT_NODE;
    node->answer.examNo = "20240301";
    node->answer.objectiveAnswers["1"].value = "A";
    node->answer.objectiveAnswers["2"].value = "BD";
    // The first entry lends its room and class; number, name and seat are then overwritten. The
    // result is the examinee of the third entry, 20240301, in seat 1.
    node->student = m_lsRescan.front();
    node->student.examNo = "20240301";
    node->student.name = "李明";
    node->student.seatNo = "1";
    WaitForSingleObject(m_hmData, INFINITE);
    // Papers are keyed by exam number here, and the map is changed only with the mutex held.
    m_mapRoomPapers[node->answer.examNo] = node;
    ReleaseMutex(m_hmData);
    AddResultRow(node);
    // One paper rescanned out of the four entries.
    m_pLabelScan->SetText("1/4");
  }
};

// The disputed-paper page with its first paper shown (the sample platform has no images).
class ExceptScreen : public ContentExcept {
public:
  using ContentExcept::ContentExcept;
  // Needs the page's result list to be loaded and does nothing when it is empty. Its answers come
  // from the first result and its images from a generated paper.
  void OpenSamplePaper() {
    if (m_lsResult.empty())
      return;
    m_vecImages = SamplePaperPages();
    m_answer = _RECOG_ANSWER();
    ResultDataToAnswer(m_answer, m_lsResult.front());
    // The count is taken from the pages that could be loaded, not assumed to be two.
    ShowImages(static_cast<int>(m_vecImages.size()));
  }
};

// Scans kept on this computer for the local-upload page's list, the exam list's link and the
// paper-scan page's notice of scans not uploaded yet.
void SeedLocalScans() {
  // The signed-in user is set by hand, as no login takes place; u-1 matches two of the three scans
  // below and u-2 is somebody else.
  g_strUserId = "u-1";
  g_strUserName = "张老师";
  g_strUserRoles = "XXJS,XXGLY";
  // The database's folder may not exist on a fresh machine, so it is made before the file is
  // opened.
  std::filesystem::create_directories(
      std::filesystem::path(ContentBase::GetLocalDatabasePath()).parent_path());
  LocalDatabase db(ContentBase::GetLocalDatabasePath());
  // What is still to upload is computed as amount less uploaded: 20, 58 and 45. The exam is fixed
  // in the statement, and the seven bound values follow the column order, in which the user's name
  // comes before the id.
  const struct {
    const char *user, *userName, *course, *courseName;
    std::int64_t amount, uploaded;
  } scans[] = {{"u-1", "张老师", "c2", "数学", 120, 100},
               {"u-1", "张老师", "c1", "语文", 118, 60},
               {"u-2", "李老师", "c3", "英语", 45, 0}};
  for (const auto &scan : scans)
    db.Exec({{"INSERT INTO scans (user_name, user_id, exam_id, exam_name, course_id, "
              "course_name, scan_amount, result_uploaded, tobe_uploaded) VALUES (?, ?, 'e1', "
              "'2024学年第一学期期中联考', ?, ?, ?, ?, ?)",
              {std::string(scan.userName), std::string(scan.user), std::string(scan.course),
               std::string(scan.courseName), scan.amount, scan.uploaded,
               scan.amount - scan.uploaded}}});
}

// The paper-scan page lists one scanner: a folder source, and no SANE backend to probe.
void ListOneScanner(const std::filesystem::path &folder) {
  // The variable names the folder where SANE looks for dll.conf, so file and variable have to be
  // in place before SANE is first used. An empty list names no backend.
  std::filesystem::create_directories(folder / "sane");
  std::ofstream(folder / "sane" / "dll.conf") << "";
  ::setenv("SANE_CONFIG_DIR", (folder / "sane").c_str(), 1);
  // The feeder folder stays empty: the scanner is there to be listed, not to deliver paper.
  std::filesystem::create_directories(folder / "feeder");
  twain::AddFolderSource(folder / "feeder", "Desk Scanner 600");
}

// The page id opens the page; the skin id only names the picture's file.
struct Shot {
  int pageId;
  int skinId;
};

// The answer-key page (609) is rendered with a scanned key by answerscreens, the template
// page (606) with a stored template by templatescreens.
constexpr Shot kShots[] = {{1, 2001}, {4, 611}, {5, 608},  {6, 613},  {7, 604},
                           {8, 617},  {9, 612}, {10, 610}, {11, 631}, {12, 603}};

} // namespace

// Each page goes through the same round: choose exam and course, open, wait for its tasks, save
// the plain picture, and for some pages bring up a fuller state and save again. A picture that
// cannot be saved is counted and the run goes on, so one failure does not hold back the other
// pages.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pagescreens OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  uitest::EnsureApplication();
  DuiLib::CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  SampleServer server;
  // The sample server is installed before the host opens a page, so the first lists already come
  // from it. Declared earlier, it outlives this guard.
  ScopedNetwkServer installed(server);
  uitest::UiTestKit kit;
  auto host = pagetest::OpenHost(kit);
  int failures = 0;
  // The stored scans must be in the database before the pages that list them are opened.
  SeedLocalScans();
  ListOneScanner(std::filesystem::temp_directory_path() /
                 ("pagescreens-" + std::to_string(::getpid())));
  for (const Shot &shot : kShots) {
    // Set again for each page, so that a choice changed by one page does not carry over to the
    // next.
    g_strChosenIds[0] = "e1";
    g_strChosenIds[1] = "c2";
    // The exam list at the main window's width: its course rows are laid out for it.
    host->ResizeClient(shot.pageId == 1 ? 1280 : 1100, shot.pageId == 1 ? 760 : 700);
    // Pages 7, 5 and 9 are adopted as the subclasses above, which is what makes the static casts
    // further down valid. Pages 4 and 8 are opened plainly first and replaced by their subclass
    // later in the round.
    if (shot.pageId == 7)
      host->Adopt(new StatistScreen(&host->Task()));
    else if (shot.pageId == 5)
      host->Adopt(new ExceptScreen(&host->Task()));
    else if (shot.pageId == 9)
      host->Adopt(new QuantityScreen(&host->Task()));
    else
      host->OpenPage(shot.pageId);
    pagetest::PumpUntilTasksDone(kit, *host);
    // This page's rows arrive through a web view, so finished tasks alone are not enough to wait
    // for.
    if (shot.pageId == 11)
      pagetest::WaitForWebRows(kit, host->Page());
    const std::filesystem::path file = out / (std::to_string(shot.skinId) + ".png");
    // For pages 5, 7, 8, 9 and 10 this first picture is written over below by one with more on the
    // page.
    if (!kit.Grab(*host).save(QString::fromStdString(file.string()))) {
      std::fprintf(stderr, "pagescreens: cannot write %s\n", file.c_str());
      ++failures;
    }
    // The paper-scan page also with its loading overlay up.
    if (shot.pageId == 4) {
      // A position of 0 with a text puts the overlay up and -1 takes it down. It is removed before
      // the page closes.
      host->Page()->ShowLoading(0, "(2/4)正在获取科目");
      const std::filesystem::path loading = out / "611-loading.png";
      if (!kit.Grab(*host).save(QString::fromStdString(loading.string())))
        ++failures;
      host->Page()->ShowLoading(-1, nullptr);
      host->ClosePage();
      // And with the rows of a room batch; the batch goes before the next page.
      auto *rows = new PatternRowsScreen(&host->Task());
      host->Adopt(rows);
      // The page's own loading has to end before the sample rows go in, or its results could
      // arrive on top of them. The second wait lets the new rows settle before the picture.
      pagetest::PumpUntilTasksDone(kit, *host);
      rows->ShowSampleRows();
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString((out / "611-rows.png").string())))
        ++failures;
      // The page must still be open here; it is closed at the end of the round.
      rows->ClearResults(0, 0);
    }
    // The batch-recognition page with its rooms filled and a paper in the editor; its papers
    // go before the page does.
    if (shot.pageId == 9) {
      auto *quantity = static_cast<QuantityScreen *>(host->Page());
      quantity->ShowSampleRooms();
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString(file.string())))
        ++failures;
      // Runs after the picture is saved and while the page is still alive, since the papers belong
      // to its maps and lists.
      quantity->ResetPapers(false);
    }
    // The rescan page with its rows and a rescanned paper; the batch goes before the next page.
    if (shot.pageId == 8) {
      // The plain page gives way to the subclass, because ShowSampleRows needs a RescanRowsScreen.
      host->ClosePage();
      auto *rescan = new RescanRowsScreen(&host->Task());
      host->Adopt(rescan);
      pagetest::PumpUntilTasksDone(kit, *host);
      rescan->ShowSampleRows();
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString(file.string())))
        ++failures;
      rescan->ClearResults(0, 0);
    }
    // The label page with some rows ticked.
    if (shot.pageId == 10) {
      // A list that is not found, or a row beyond its end, leaves the item null and the click is
      // skipped; the picture is taken all the same.
      auto *list = dynamic_cast<DuiLib::CListUI *>(host->Page()->FindSubControl("ListResult"));
      for (int row : {1, 2, 5})
        if (auto *item =
                dynamic_cast<DuiLib::CListTextElementUI *>(list ? list->GetItemAt(row) : nullptr))
          kit.ClickLink(item, 0);
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString(file.string())))
        ++failures;
    }
    // The data-query page with its rows ticked, then with a paper open.
    if (shot.pageId == 7) {
      // The first and third rows are ticked. Picture 604.png is written over with them, and only
      // then is the paper opened for 604-paper.png.
      auto *list = dynamic_cast<DuiLib::CListUI *>(host->Page()->FindSubControl("ListResult"));
      for (int row : {0, 2})
        if (auto *item =
                dynamic_cast<DuiLib::CListTextElementUI *>(list ? list->GetItemAt(row) : nullptr))
          kit.ClickLink(item, 0);
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString(file.string())))
        ++failures;
      static_cast<StatistScreen *>(host->Page())->OpenSamplePaper();
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString((out / "604-paper.png").string())))
        ++failures;
    }
    // The disputed-paper page with its first paper open.
    if (shot.pageId == 5) {
      // The result list is filled by the tasks waited for above, and the paper is opened from its
      // first entry.
      static_cast<ExceptScreen *>(host->Page())->OpenSamplePaper();
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString(file.string())))
        ++failures;
    }
    // The scan progress page by school with the first school's detail open.
    if (shot.pageId == 6) {
      // The change of condition reloads the list, so the wait below has to end before the first
      // row is looked up.
      if (auto *condition =
              dynamic_cast<DuiLib::CComboUI *>(host->Page()->FindSubControl("ComboCondition")))
        condition->SelectItem(1);
      pagetest::PumpUntilTasksDone(kit, *host);
      auto *list = dynamic_cast<DuiLib::CListUI *>(host->Page()->FindSubControl("ListItem"));
      // The button is searched inside the row, because each row may have one of the same name.
      if (auto *row = dynamic_cast<DuiLib::CContainerUI *>(list ? list->GetItemAt(0) : nullptr))
        kit.Click(row->FindSubControl("btnDetail"));
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString((out / "613-detail.png").string())))
        ++failures;
    }
    // The settings page also on its label-printer tab.
    if (shot.pageId == 12) {
      if (auto *tabs = dynamic_cast<DuiLib::CListUI *>(host->Page()->FindSubControl("ListPage")))
        tabs->SelectItem(1);
      pagetest::PumpUntilTasksDone(kit, *host);
      if (!kit.Grab(*host).save(QString::fromStdString((out / "603-labels.png").string())))
        ++failures;
    }
    // Closes whichever page is open by now; for pages 4 and 8 that is the subclass adopted during
    // the round.
    host->ClosePage();
  }
  // Builds the same path as the one given to ListOneScanner; the process id does not change during
  // the run.
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("pagescreens-" + std::to_string(::getpid())));
  return failures == 0 ? 0 : 1;
}
