/*
 * Checks a typed exam number against the platform and the open list, and saves or joins the
 * student that follows from the verdict. The platform calls go through RunServingMessages, which
 * moves them to a pool thread and keeps the calling thread's messages flowing. CheckScanStudent
 * validates the reply before its fields are used. DataLock and CheckOverlay tie the mutex and the
 * loading display to a scope, so early returns release them too.
 */
#include <content/result/examnocheck.h>

#include <content/contentbase.h>
#include <content/result/dlgstudentset.h>
#include <network/netwkserver.h>
#include <network/replyvalues.h>

#include <win/message_queue.h>
#include <win/sync.h>
#include <win/thread.h>
#include <win/thread_pool_system.h>

#include <json/reader.h>

#include <future>
#include <memory>
#include <optional>

namespace {

// Both codes are negative, so callers that test for a result below 0 treat a malformed reply like
// a failed call.
constexpr int kMissingMember = -1168;
constexpr int kWrongType = -11;

// A text member that is absent or null reads as empty; any other type is refused.
bool ReadText(const Json::Value &data, const char *key, bool isId, std::string &out) {
  const Json::Value *member = ReplyMember(data, key);
  if (member == nullptr || member->isNull())
    return true;
  const std::optional<std::string> text = isId ? ReplyIdText(data, key) : ReplyString(data, key);
  if (!text)
    return false;
  out = *text;
  return true;
}

int Refuse(std::string &message, int result) {
  message = kInvalidJsonText;
  return result;
}

} // namespace

ContentBase *EnclosingPage(DuiLib::CControlUI *control) {
  // The walk starts at the parent, so a page passed in as the control does not find itself.
  for (DuiLib::CControlUI *parent = control ? control->GetParent() : nullptr; parent;
       parent = parent->GetParent())
    if (auto *page = dynamic_cast<ContentBase *>(parent))
      return page;
  return nullptr;
}

DataLock::DataLock(HANDLE mutex) : m_mutex(mutex) {
  // The wait has no time limit, and a Win32 mutex must be released by the thread that took it, so
  // a lock should not span a wait for the operator.
  if (m_mutex)
    WaitForSingleObject(m_mutex, INFINITE);
}

DataLock::~DataLock() {
  if (m_mutex)
    ReleaseMutex(m_mutex);
}

CheckOverlay::CheckOverlay(ContentBase *page) : m_page(page) {
  if (m_page)
    m_page->ShowLoading(0, "正在校验考号，请稍候...");
}

CheckOverlay::~CheckOverlay() {
  if (m_page)
    m_page->ShowLoading(-1, nullptr);
}

bool HasDoubleByteText(const std::string &text) {
  // Comparing i + 1 with the size keeps empty and one-byte texts out of the loop. "1é" is 31 C3 A9
  // in UTF-8 and matches at i = 1.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  return false;
}

int RunServingMessages(const std::function<int()> &work) {
  // Shared with the pool thread, because the caller may see the result and return while that
  // thread is still finishing its set_value call.
  auto done = std::make_shared<std::promise<int>>();
  std::future<int> result = done->get_future();
  const DWORD thread = GetCurrentThreadId();
  const BOOL queued = QueueUserWorkItem([done, &work, thread] {
    int value = -1;
    try {
      value = work();
    } catch (...) {
      // The exception travels through the future and is thrown again on the calling thread by
      // result.get().
      done->set_exception(std::current_exception());
      ::PostThreadMessage(thread, WM_NULL, 0, 0);
      return;
    }
    // The value is set before the message is posted, so the loop that wakes up finds the future
    // ready.
    done->set_value(value);
    ::PostThreadMessage(thread, WM_NULL, 0, 0); // wakes the loop below
  });
  // Without a pool thread the work runs right here, and messages wait until it ends.
  if (!queued)
    return work();

  std::optional<int> quitCode;
  while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    MSG message;
    const BOOL got = GetMessage(&message, nullptr, 0, 0);
    // GetMessage gives 0 for WM_QUIT and a negative value on error. Both leave the loop and block
    // in result.get() without serving further messages.
    if (got == 0) {
      quitCode = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0)
      break;
    if (!CallMessageFilters(message)) {
      TranslateMessage(&message);
      DispatchMessage(&message);
    }
  }
  // The work may still use the caller's values: it ends before they go.
  const int value = result.get();
  if (quitCode)
    PostQuitMessage(*quitCode);
  return value;
}

int CheckScanStudent(std::string &message, const std::string &courseId, const std::string &examNo,
                     const std::string &schoolId, ScanStudentCheck &check) {
  Json::Value data;
  const int result = RunServingMessages(
      [&] { return g_NetwkServer->ValidScanStudent(message, courseId, examNo, schoolId, data); });
  if (result < 0)
    return result;
  if (!data.isObject())
    return Refuse(message, kMissingMember);
  const Json::Value *type = ReplyMember(data, "validType");
  if (type == nullptr || type->isNull())
    return Refuse(message, kMissingMember);
  const std::optional<int> validType = ReplyInt32(data, "validType");
  if (!validType)
    return Refuse(message, kWrongType);
  // Cleared here because ReadText leaves its target alone for an absent member, and an old value
  // would otherwise survive. The fields count only when the result is not negative.
  check = ScanStudentCheck{};
  check.validType = *validType;
  const bool read = ReadText(data, "examStudentId", true, check.examStudentId) &&
                    ReadText(data, "schoolId", true, check.schoolId) &&
                    ReadText(data, "schoolName", false, check.schoolName) &&
                    ReadText(data, "classId", true, check.classId) &&
                    ReadText(data, "className", false, check.className) &&
                    ReadText(data, "name", false, check.name) &&
                    ReadText(data, "examRoomNo", true, check.examRoomNo) &&
                    ReadText(data, "examSeatNo", true, check.examSeatNo);
  if (!read)
    return Refuse(message, kWrongType);
  check.reply = data;
  return result;
}

Json::Value SaveStudentBody(const StudentSetResult &result, const std::string &courseId,
                            const std::string &examId) {
  Json::Value body(Json::objectValue);
  body["accountId"] = result.accountId;
  body["classId"] = result.classId;
  body["templateCourseId"] = courseId;
  body["examId"] = examId;
  body["examNo"] = result.examNo;
  body["examRoomNo"] = result.examRoomNo;
  if (!result.courseList.empty()) {
    Json::Value courses;
    // A course list that does not parse is left out of the body, and the save still goes ahead.
    if (Json::Reader().parse(result.courseList, courses))
      body["joinCourseNameList"] = courses;
  }
  if (!result.courseGroup.empty())
    body["courseChooseTrendStr"] = result.courseGroup;
  return body;
}

int SaveScanStudent(std::string &message, const Json::Value &body) {
  // The lambda may refer to this local copy because RunServingMessages does not return before the
  // work has ended.
  Json::Value sent = body;
  return RunServingMessages([&] { return g_NetwkServer->SaveSingleStudentForScan(message, sent); });
}

int JoinScanStudent(std::string &message, const std::string &examStudentId,
                    const std::string &courseId) {
  Json::Value body(Json::objectValue);
  body["examStudentId"] = examStudentId;
  body["templateCourseId"] = courseId;
  return RunServingMessages(
      [&] { return g_NetwkServer->AddJoinCourseByTemplateCourse(message, body); });
}

std::string MatchedStudentText(const std::string &examNo, const ScanStudentCheck &check,
                               const char *tail) {
  return "准考证号 " + examNo + " 在系统匹配考生为：\n" + check.className + " " + check.name +
         " \n考室：" + check.examRoomNo + "\n座位：" + check.examSeatNo + "\n" + tail;
}

std::string NumberInListText(const std::list<_RESULT_NODE *> *pNodes, const _RESULT_NODE *pNode,
                             const std::string &examNo) {
  if (!pNodes || !pNode)
    return {};
  // The paper itself is skipped by address, not by number. No lock is taken here, so the caller
  // holds the DataLock for the list.
  for (const _RESULT_NODE *other : *pNodes)
    if (other && other != pNode && !other->student.examNo.empty() &&
        other->student.examNo == examNo)
      return "识别出该考号(" + examNo + ")已在列表~";
  return {};
}
