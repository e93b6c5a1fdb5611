// The records that carry a sheet from the scanner to a saved paper, and the rows the
// platform lists (exams, courses, examinees, labels, scan statistics, results).
// Page images are movable global-memory blocks with exactly one owner at a time: copying a
// record copies the handles, never the blocks, and no record frees them by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <win/global_memory.h>

// One page image of a paper or a template as the platform lists it.
struct _PAGE_IMAGE {
  std::string volumeType;
  int pageNum = 0; // 1 or 2
  int width = 0;   // pixels; 0 when not known
  int height = 0;
  std::string md5;
  int size = 0; // bytes; 0 when not known
  std::string suffix;
  std::string url; // object-storage URL, or a path relative to the data folder
};

// One answer the recognition read (value of the answer maps).
struct _ANSWER_ITEM {
  std::string group; // elective group of a chosen question; empty for objective ones
  std::string value; // objective: marked option letters; chosen: "1" or "0"
  int flag = 0;      // mark level times 50: 0, 50 (doubtful) or 100
  // Box of a chosen question on the page image; not set for objective questions.
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// What the recognition read of one paper.
struct _RECOG_ANSWER {
  int notFound = 0; // 1: the exam number is not in the examinee list (paper is added)
  std::string examNo;
  std::string volumeType; // "A" or "B" as the template names it; empty when not read
  int isAbsent = 0;       // 1 filled, 0 not, -1 not judged
  int isOffender = 0;     // 1 filled, 0 not, -1 not judged
  std::string scanPlace;
  int statusFlag = 0; // non-zero: the result record's status becomes 1
  // Keys are question numbers ordered as text ("10" before "2").
  std::map<std::string, _ANSWER_ITEM> objectiveAnswers;
  std::map<std::string, _ANSWER_ITEM> recognisedAnswers; // as first read; only from saved results
  std::map<std::string, _ANSWER_ITEM> chosenAnswers;
};

// One examinee of the course list.
struct _STUDENT_INFO {
  int nCategory = 0; // 1 arts, 2 science, 0 unknown
  std::string examNo;
  std::string name;
  std::string schoolId;
  std::string schoolName;
  std::string examRoomNo; // "未关联考场" when the examinee has no room
  std::string seatNo;
  std::string classId;
  std::string className;
  std::string studentSecret;
};

// One paper the platform lists for batch recognition.
struct _ONLINE_PAPER {
  std::string examNo;
  std::string schoolId;
  std::string pageUrl1;
  std::string pageUrl2;
};

// One sheet (front and back) on its way into the recognition queue. A plain value: a copy
// shares the page-image handles, and exactly one copy owns them (the queued one, once
// handed over). Every word starts at 0, the names empty and the handles null.
struct _IMAGE_EVENT {
  int waitForPaper = 0;
  int intent = 0;
  int showSourceUI = 0;
  int duplex = 0;
  int iscolor = 0;
  int iscolorScan = 0;
  int fixedResolution = 0;
  int depth = 0;
  int optionA = 0;
  int optionB = 0;
  std::string frontName; // imported front file's path, or the online paper's page-1 URL
  std::string backName;  // the online paper's page-2 URL
  HGLOBAL pageImages[2] = {nullptr, nullptr};  // whole encoded image files
  std::function<int(_IMAGE_EVENT &)> onImages; // after every front/back pair; < 1 stops
  int incompleteSheet = 0; // after a scan: the first sheet (from 1) that lost a page, or 0
  bool online = false;
  bool keepLocal = false;
  bool cached = false; // its pages are in the temp cache already (written as scanned)
  std::vector<std::string> cacheFiles; // those temp-cache copies
};

// One recognised paper. Deleting it leaves the blocks in pageImages alone: whoever owns
// the paper frees them once written (or takes them over).
struct _RESULT_NODE {
  std::uint32_t errorMask = 0; // error-kind bits 0..23; bit 31: delete when its upload ends
  std::uint64_t recogTicks = 0;
  int uploading = 0;
  std::string imageName;
  _RECOG_ANSWER answer;
  std::string objectiveText; // "%s:%s&%d," per objective question
  std::string chosenText;    // "%s|%s:%s&%d," per chosen question
  int status = 0;
  _STUDENT_INFO student;
  std::vector<HGLOBAL> pageImages;
  std::vector<std::string> pagePaths;
  std::vector<std::string> pageUrls;
  std::vector<std::string> onlineUrls;
  bool online = false;
  bool keepLocal = false;
  _RESULT_NODE *duplicateOf = nullptr;
  // The sheet's temp-cache copies: they go with the paper, so a recovery never brings back
  // a paper the operator removed.
  std::vector<std::string> cacheFiles;
};

// Bit 31 of a paper's error mask: delete the paper when its running upload ends.
inline constexpr std::uint32_t kDeleteAfterUpload = 0x80000000u;

// One paper's result as stored locally and exchanged with the platform.
struct RESULT_DATA {
  std::string schoolId;
  std::string schoolName;
  std::string examNo;
  std::string examCourseName;
  std::string examCourseId;
  std::string paperTemplateId;
  std::string name;
  std::string examRoom;
  std::string seatNo;
  std::string volumeType;
  int isAbsent = 0;
  std::uint32_t isOffender = 0;
  std::string objectiveAnswerStr;
  std::string chooseQuestionNo;
  std::string originalValue;
  std::string originalChooseValue;
  std::string scanPlace;
  std::string scanAccountName;
  std::string scanAccountId;
  std::string classId;
  std::string className;
  int status = 0;
  std::uint32_t isAdd = 0;
  int nCategory = 0; // 0 not split, 1 arts, 2 science, 3 split by subject
  std::vector<_PAGE_IMAGE> images;
};

// One examinee row of label printing.
struct _STUDENT_LABEL {
  int artCategory = 0; // 1 arts, other non-zero science, 0 none
  std::string examNo;
  std::string name;
  std::string schoolName;
  std::string examRoomNo;
  std::string seatNo;
  std::string className;
  std::string subject;
};

// One row of scan progress.
struct _SCAN_STATISTICS {
  int absentNum = 0;
  std::string examCourseId;
  std::string examCourseName;
  int exceptionNum = 0;
  int offenderNum = 0;
  int scanAddNum = 0;
  std::string schoolId;
  std::string schoolName;
  std::string countyId;
  std::string countyName;
  int shouldScanTotal = 0;
  int scannedTotal = 0;
  int reserved = 0; // no reply fills it
};

// One exam of the user's exam list.
struct _EXAM_ITEM {
  bool hasSplit = false;
  bool isLevel4 = false; // "level" is 4 (a school-level exam)
  bool isLevel0 = false;
  bool isLevel1 = false;
  bool isLevel2 = false;
  std::string id;
  std::string name;
  std::string schoolCountText; // the school count followed by "所"
  int schoolCount = 0;
  std::string gradeName;
  std::string startTime;
  std::string orgId;
  int teachMode = 0;
};

// One course of an exam.
struct _EXAM_SUBJECT {
  bool isGroupCourse = false;
  bool hasSplit = false;
  int artCategory = 0;
  std::string courseId;
  std::string paperTemplateId;
  std::string courseName;
  std::string platformCourseId;
  int scanCount = 0;
  int uploadCount = 0;
  int totalCount = 0;
  int schoolScanCount = 0;
  int schoolTotalCount = 0;
  int rescanCount = 0;
  bool hasRelatedAnswerCard = false;
  bool hasSetTemplate = false;
  bool hasFrameSelect = false;
};

// Frees the event's two page images and clears the handles; for the event's owner.
void FreePageImages(_IMAGE_EVENT &event);
// Frees the paper's page images that are still held and clears them; for the paper's owner.
void FreePageImages(_RESULT_NODE &node);
