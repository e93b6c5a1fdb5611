// Before scanning: the course's template with its page images, and its examinees by exam
// number and by exam room.
#include <content/result/contentresult.h>

#include <content/result/contentrescan.h>
#include <content/result/studentarchive.h>
#include <content/result/templatedownload.h>
#include <content/result/templatefacts.h>
#include <globalblocks.h>
#include <globals.h>
#include <idtext.h>
#include <network/netwkserver.h>
#include <textconvert.h>
#include <texthelpers.h>
#include <windowmessages.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/sync.h>

#include <jsontext.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr char kTemplateStep[] = "(3/5)正在获取模板信息";
constexpr char kStudentsStep[] = "(4/5)正在获取考生信息";
constexpr char kProcessStep[] = "(5/5)正在处理考生信息";
constexpr char kUnzipFailed[] = "解压数据出错";
constexpr char kBadJson[] = "非法的json格式";
constexpr int kInvalidData = -13;

constexpr std::uint32_t kStudentMissingBit = 1u << 4;

// Whether an examinee or school of the exam is the user's to see: the exam is not held by
// an organisation, the user's area is that organisation, or the entry's own school is it.
struct AreaFilter {
  // An exam without an entry in m_mapExamOrg keeps this default, and then everyone passes.
  bool open = true;
  std::string organisation;
  bool Passes(const std::string &schoolId) const {
    return open || organisation == g_strAreaId || schoolId == g_strAreaId;
  }
};

} // namespace

// The queue, the upload list and the generation change under one hold of m_hmData, so a worker
// can't file a paper between these steps. m_csUpload is taken inside m_hmData, the same order as
// in FreeNode; keep it to avoid a deadlock.
int ContentResult::Reset(bool bReload, int nMode) {
  if (m_hmData)
    WaitForSingleObject(m_hmData, INFINITE);
  FreeQueuedSheets();
  {
    std::lock_guard lock(m_csUpload);
    m_lsUpload.clear();
    m_nPendingUploads = 0;
  }
  // Still under the mutex: a worker that took its sheet earlier carries the old generation, so its
  // result will be dropped.
  NewGeneration();
  if (m_hmData)
    ReleaseMutex(m_hmData);

  m_nFirstError = 0;
  m_nRecognised = 0;
  m_nQueued = 0;
  m_nUploadedImages = 0;
  ShowProgress(0, 0);

  if (bReload) {
    ShowLoading(0, kTemplateStep);
    // Reset returns before this work is done. The first function runs on the pool, and its result
    // goes to the second. Examinees come first, and a negative result there skips the template.
    RunAsync(
        0,
        [this, nMode](int) {
          const int result = LoadStudents(nMode);
          return result < 0 ? result : LoadTemplate(nMode);
        },
        [this](int, int result) {
          // The overlay goes before the message box, which blocks until it is closed.
          ShowLoading(-1, nullptr);
          if (result >= 0)
            OnTemplateLoaded(m_uPageFlags);
          else
            ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
        });
  }
  return 0;
}

int ContentResult::LoadStudents(int nMode) {
  // Sent rather than posted, so the pool thread goes on only after the window has handled the step
  // text.
  SendMessage(m_hWnd, WM_UPLOAD_PROGRESS, 1, reinterpret_cast<LPARAM>(kStudentsStep));
  std::string urls[2];
  // In mode 3 the course id holds two parts, each with its own examinee archive. Other modes use
  // the whole id and only urls[0].
  if (nMode == 3) {
    for (int part = 0; part < 2; ++part) {
      const int result = g_NetwkServer->FindCourseStudentZipUrl(
          m_strMessage, m_strExamId.c_str(), GetColonPart2(m_strCourseId, part + 1).c_str(),
          urls[part]);
      if (result < 0)
        return result;
    }
  } else if (const int result = g_NetwkServer->FindCourseStudentZipUrl(
                 m_strMessage, m_strExamId.c_str(), m_strCourseId.c_str(), urls[0]);
             result < 0) {
    return result;
  }
  SendMessage(m_hWnd, WM_UPLOAD_PROGRESS, 1, reinterpret_cast<LPARAM>(kProcessStep));

  // A rescan page loads its lists every time. Other pages keep the present lists when both
  // addresses are unchanged, which also skips the school list and OnStudentsLoaded.
  const bool rescanPage = dynamic_cast<ContentRescan *>(this) != nullptr;
  if (!rescanPage && urls[0] == m_strStudentUrlA && urls[1] == m_strStudentUrlB)
    return 0;
  // Remembered only once the lists are complete, so a failed load is downloaded again.
  m_strStudentUrlA.clear();
  m_strStudentUrlB.clear();
  // The rooms go first because their lists point into m_mapStudents.
  m_mapRoomStudents.clear();
  m_mapStudents.clear();

  int result = ParseStudents(urls[0]);
  if (result >= 0 && nMode == 3)
    result = ParseStudents(urls[1]);
  if (result < 0)
    return result;

  AreaFilter filter;
  if (const auto held = m_mapExamOrg.find(m_strExamId); held != m_mapExamOrg.end()) {
    filter.open = false;
    filter.organisation = held->second;
  }
  std::list<_EXAM_SCHOOL> schools;
  if (const int listed = g_NetwkServer->ListSchools(m_strMessage, m_strExamId.c_str(), schools);
      listed < 0)
    return listed;
  // Schools from earlier loads stay in the map, and a school already listed keeps its first name.
  for (const _EXAM_SCHOOL &school : schools)
    if (!m_mapSchools.count(school.orgId) && filter.Passes(school.orgId))
      m_mapSchools.emplace(school.orgId, school.schoolName);

  // Pointers to the elements of an unordered_map stay valid when it grows, so rooms can refer to
  // examinees directly. Clearing m_mapStudents ends that, which is why the rooms are rebuilt with
  // it.
  for (auto &[examNo, student] : m_mapStudents) {
    if (const auto room = m_mapRoomStudents.find(student.examRoomNo);
        room != m_mapRoomStudents.end()) {
      room->second.students.push_back(&student);
      continue;
    }
    if (!filter.Passes(student.schoolId))
      continue;
    // The first examinee of a room number creates the room and gives the folder its school name.
    // The GUID keeps folders apart when school and room read the same.
    std::string guid;
    MakeGuidText(guid, nullptr);
    _ROOM_STUDENTS room;
    room.folder = RoomFolderName(student.schoolName, student.examRoomNo, guid);
    room.examRoomNo = student.examRoomNo;
    room.students.push_back(&student);
    m_mapRoomStudents.emplace(student.examRoomNo, std::move(room));
  }
  m_strStudentUrlA = urls[0];
  m_strStudentUrlB = urls[1];
  OnStudentsLoaded();
  return result;
}

int ContentResult::ParseStudents(const std::string &url) {
  std::string archive;
  if (const int result = g_NetwkServer->DownloadUrl(m_strMessage, url, &archive); result < 0)
    return result;

  // The failure text is set before the step it belongs to, so the early return needs no message of
  // its own. The JSON text below works likewise and also covers a root that isn't an array.
  m_strMessage = kUnzipFailed;
  const std::optional<std::string> entry = UnzipFirstEntry(archive);
  if (!entry)
    return kInvalidData;

  m_strMessage = kBadJson;
  const std::string text = Utf8ToAnsi(*entry);
  const std::optional<Json::Value> root = ParseJson(text);
  if (!root)
    return kInvalidData;
  if (!root->isArray())
    return -1;

  AreaFilter filter;
  if (const auto held = m_mapExamOrg.find(m_strExamId); held != m_mapExamOrg.end()) {
    filter.open = false;
    filter.organisation = held->second;
  }
  for (const Json::Value &element : *root) {
    // One unreadable element fails the whole load. Examinees added before it stay in the map, but
    // the remembered addresses are already cleared, so the next LoadStudents starts afresh.
    std::optional<_STUDENT_INFO> student = StudentOfElement(element);
    if (!student)
      return -1;
    // The first examinee of an exam number wins.
    if (filter.Passes(student->schoolId))
      m_mapStudents.emplace(student->examNo, std::move(*student));
  }
  // Counts the elements of the archive, not the examinees kept: 40 elements of which 10 are
  // filtered out still give 40.
  return static_cast<int>(root->size());
}

int ContentResult::LoadTemplate(int nMode) {
  // The flags stay 0 until the last step, so a load that fails on the way leaves none of the
  // previous template's flags.
  m_uPageFlags = 0;
  const std::string templateId = nMode == 3 ? GetColonPart2(m_strTemplateId, 1) : m_strTemplateId;
  std::string text;
  std::list<_PAGE_IMAGE> attachments;
  if (const int result =
          g_NetwkServer->GetPaperTemplate(m_strMessage, templateId.c_str(), &text, &attachments);
      result < 0)
    return result;
  m_strTemplate = text;
  const std::optional<TemplateFacts> facts = ReadTemplateFacts(text);
  if (!facts)
    return -1;
  SetSingleSided(facts->single);
  m_bBarcodeExamNo = facts->barcodeExamNo;

  // The pages are replaced together once every one has arrived.
  TemplatePageBlocks downloaded;
  if (const int result = DownloadTemplatePages(std::move(attachments), downloaded); result < 0)
    return result;
  // From release on, the raw handles have no owner until ReplaceTemplatePages stores them, so
  // nothing that can fail belongs in between.
  HGLOBAL blocks[4];
  for (int i = 0; i < 4; ++i)
    blocks[i] = downloaded.pages[i].release();
  ReplaceTemplatePages(blocks);
  m_vecTemplateUrls = std::move(downloaded.urls);
  m_nTemplatePages = static_cast<int>(m_vecTemplateUrls.size());
  m_uPageFlags = facts->pageFlags;
  return 0;
}

void ContentResult::ReplaceTemplatePages(const HGLOBAL blocks[4]) {
  for (int i = 0; i < 4; ++i) {
    // A block passed in again for its own slot is kept; freeing it would leave the slot with a
    // dead handle.
    if (m_hTemplatePages[i] != blocks[i])
      FreeHGlobal(m_hTemplatePages[i]);
    m_hTemplatePages[i] = blocks[i];
  }
}

int ContentResult::MatchStudent(_RESULT_NODE *pNode) {
  const auto found = m_mapStudents.find(pNode->answer.examNo);
  if (found == m_mapStudents.end()) {
    pNode->errorMask |= kStudentMissingBit;
    return -1;
  }
  // The paper gets a copy, so it keeps its examinee when the lists are rebuilt.
  pNode->student = found->second;
  // A paper matched again after its exam number was changed loses the mark of the earlier miss.
  pNode->errorMask &= ~kStudentMissingBit;
  return 0;
}

LRESULT ContentResult::OnTemplateConfig(UINT, WPARAM wParam, LPARAM lParam, BOOL &bHandled) {
  bHandled = TRUE;
  auto *images = reinterpret_cast<std::map<int, HGLOBAL> *>(wParam);
  const auto *text = reinterpret_cast<const std::string *>(lParam);
  // Anything but exactly two images is ignored, and the blocks stay in the sender's map.
  if (!images || !text || images->size() != 2)
    return 0;
  // The two blocks are the page's from here on, whether the template is taken or not.
  HGLOBAL blocks[4] = {images->begin()->second, std::next(images->begin())->second, nullptr,
                       nullptr};
  // Nulled so that the sender, going through its map afterwards, finds no handle that the page now
  // owns.
  for (auto &entry : *images)
    entry.second = nullptr;
  const std::optional<TemplateFacts> facts = ReadTemplateFacts(*text);
  if (!facts) {
    // A text that can't be read leaves the current template in place; only the new blocks are
    // freed.
    FreeHGlobal(blocks[0]);
    FreeHGlobal(blocks[1]);
    return -1;
  }
  ReplaceTemplatePages(blocks);
  m_nTemplatePages = 2;
  m_strTemplate = *text;
  m_uPageFlags = facts->pageFlags;
  SetSingleSided(facts->single);
  m_bBarcodeExamNo = facts->barcodeExamNo;
  m_bColorTemplate = (m_uPageFlags & kPageFlagColor) != 0;
  m_bColorScan = (m_uPageFlags & kPageFlagColorScan) != 0;
  return 0;
}
