// The scanning client's REST client of the marking platform. One instance serves every
// page, dialog and worker thread: reach it through g_NetwkServer. Every operation takes the
// failure text first and returns an int, negative on failure; texts cross the platform in
// UTF-8 (the client's own code page).
//
// Tests script operations by subclassing NetwkServer and installing the subclass with
// ScopedNetwkServer; callers always go through g_NetwkServer->Operation(...). A subclass
// that signs in for real calls StopRefreshThread() in its destructor, since the refresh
// thread calls the virtual RefreshToken.
#pragma once

#include "examareas.h"
#include "netwkaliyun.h"
#include "platformsettings.h"
#include "records.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

// Rows of the endpoints that define them.
struct _STANDARD_ANSWER;

// Shown for every transport failure.
inline constexpr char kNetworkErrorText[] = "网络异常，请重试";
inline constexpr char kReplyTooLargeText[] = "服务器返回的数据过大，已拒绝接收";
inline constexpr char kInvalidJsonText[] = "invalid json format";
inline constexpr char kWeakPasswordText[] =
    "当前账号登录密码安全等级过低，请前往修改密码。\r\n取消则退出系统登录，确定则为您跳转至"
    "修改密码页面。";
// An operation whose service address (or key) is not set in the settings.
inline constexpr char kNotConfiguredText[] = "服务器地址未配置";
// A launch asked for a server set that is not configured.
inline constexpr char kUnknownEnvText[] = "未配置的服务器环境";

// A launch's token or refresh token holds a control character.
inline constexpr char kBadLaunchTokenText[] = "登录凭证无效";

inline constexpr int kResultNotConfigured = -87;
inline constexpr int kResultBadLaunchToken = -13;
inline constexpr int kResultWeakPassword = -100;
inline constexpr unsigned kCodeSuccess = 200;
inline constexpr unsigned kCodeTokenInvalid = 8801;

// Request kinds of NetwkServer::Request.
inline constexpr int kRequestGet = 0;
inline constexpr int kRequestPost = 1;
inline constexpr int kRequestPut = 2;

class NetwkServer : public NetwkAliyun {
public:
  NetwkServer();
  // Stops and joins the refresh thread.
  ~NetwkServer() override;

  // Sign-in.
  virtual int Login(std::string &errorText, std::string &userName, std::string &roleCode,
                    std::string &regionId, std::string &areaId, const char *account,
                    const char *password);
  virtual int Reserved(int unused);
  virtual int LoginByToken(std::string &errorText, std::string &env, std::string token,
                           std::string refreshToken, std::string examId, std::string courseId,
                           std::string &userName, std::string &roleCode, std::string &regionId,
                           std::string &areaId);
  virtual int RefreshToken(std::string &errorText);
  virtual int ModifyPassword(std::string &errorText, const char *newPassword,
                             const char *oldPassword, Json::Value &body);

  // Exams, courses, templates and answer keys.
  virtual int ListExams(std::string &errorText, bool applyViewCheck, int unused,
                        std::list<_EXAM_ITEM> &out);
  virtual int ListCourses(std::string &errorText, const char *examId, std::list<_EXAM_SUBJECT> &out,
                          int kind);
  virtual int ListTemplateEditCourses(std::string &errorText, std::string examId,
                                      std::string courseId, int &status);
  virtual int FindCourseStudentZipUrl(std::string &errorText, const char *examId,
                                      const char *courseId, std::string &url);
  // Student papers and scan results.
  virtual int CheckExist(std::string &errorText, const char *examCourseId, Json::Value &body);
  virtual int GetPaperTemplate(std::string &errorText, const char *paperTemplateId,
                               std::string *config, std::list<_PAGE_IMAGE> *attachments);
  virtual int FindByPaperTemplateId(std::string &errorText, const char *paperTemplateId,
                                    Json::Value &data);
  virtual int SetPaperTemplateConfig(std::string &errorText, const char *paperTemplateId,
                                     const std::string *config, int unused1 = 0, int unused2 = 0);
  virtual int ScanStandardAnswers(std::string &errorText, const char *examCourseId,
                                  const _STANDARD_ANSWER &answer);
  virtual int CreateScanResultBatch(std::string &errorText, Json::Value &rows);
  virtual int CreateScanResultBatch2(std::string &errorText, std::string rowText);
  virtual int SubmitScanResults(std::string &errorOrText, const std::string examIds[3],
                                std::list<RESULT_DATA> &papers, bool localOnly, bool frontOnly,
                                bool templateForBlank, bool templateForBlank2);
  virtual int UploadStudentPapers(std::string &errorText, const Json::Value &paper,
                                  std::vector<std::string> files, std::string examId,
                                  std::string folder2, std::string urls[2]);
  virtual int UploadStudentPapers2(std::string &errorText, std::string paperText,
                                   std::vector<std::string> files, std::string examId,
                                   std::string folder2, std::string urls[2], bool singleSided);
  virtual int UploadPaperImages(std::string &errorText, const Json::Value &paper,
                                std::vector<std::string> files, std::string folder1,
                                std::string folder2, std::string urls[2]);
  virtual int CreateStudentPapersBatch(std::string &errorText, Json::Value &rows);
  virtual int CreateStudentPapersBatch2(std::string &errorText, const Json::Value &paper,
                                        std::string examId, std::string unused,
                                        std::vector<std::string> urls);
  // Queries, students, rooms, statistics, rescan and version.
  virtual int ScanResultPage(std::string &errorText, const std::string examIds[2],
                             std::string examNo, std::list<RESULT_DATA> *out, int page, int size,
                             int *totalCount, bool absentOnly, bool offenderOnly,
                             std::string countyId, std::string schoolId, std::string examRoom,
                             int status1, int status2, int status3, bool allCourses);
  virtual int FindStudentPaper(std::string &errorText, std::string examCourseId, std::string examNo,
                               std::list<std::string> *urls);
  virtual int MissScanResultPage(std::string &errorText, const std::string examIds[3],
                                 std::string examNo, std::list<RESULT_DATA> *out, int page,
                                 int size, int *totalCount, std::string countyId,
                                 std::string schoolId, std::string examRoomNo);
  virtual int DownloadMissScan(std::string &errorText, const std::string examIds[3],
                               std::string examNo, std::string *url, std::string countyId,
                               std::string schoolId);
  virtual int FindExamById(std::string &errorText, const char *examId,
                           std::list<_EXAM_COUNTY> &out);
  virtual int ListSchools(std::string &errorText, const char *examId, std::list<_EXAM_SCHOOL> &out);
  virtual int StudentPage(std::string &errorText, const std::string &examId, std::string examNo,
                          std::list<_STUDENT_LABEL> *out, int page, int size, int *totalCount,
                          int artCategory, std::string schoolId, std::string examRoomNo);
  virtual int FindExamRoomList(std::string &errorText, const std::string &examId,
                               std::string schoolId, std::list<std::string> *rooms);
  virtual int DownloadUrl(std::string &errorText, std::string url, std::string *bytes);
  virtual int FindScanStatistics(std::string &errorText, const std::string examIds[2],
                                 std::string id, std::list<_SCAN_STATISTICS> *out, int level);
  virtual int CheckVersion(std::string &errorText, Json::Value &body);
  virtual int ListObjectiveQuestions(std::string &errorText, std::string paperTemplateId,
                                     Json::Value &data);
  virtual int CreateObjectiveQuestions(std::string &errorText, Json::Value &body);
  virtual int FindExamRoom(std::string &errorText, std::string examCourseId, std::string schoolId,
                           Json::Value &data);
  virtual int ListSingleCourses(std::string &errorText, std::string id, std::string courseId,
                                int &yueJuanState, int &objectiveCalculateState);
  virtual int ValidScanStudent(std::string &errorText, std::string examCourseId, std::string examNo,
                               std::string schoolId, Json::Value &data);
  virtual int GetClassStudents(std::string &errorText, std::string classId, Json::Value &data);
  virtual int ListClassesBySchool(std::string &errorText, std::string schoolId, std::string examId,
                                  Json::Value &data, int artCategory);
  virtual int SaveSingleStudentForScan(std::string &errorText, Json::Value &body);
  virtual int AddJoinCourseByTemplateCourse(std::string &errorText, Json::Value &body);
  virtual int ListRescan(std::string &errorText, const char *templateCourseId, Json::Value &data);
  virtual int FinishRescan(std::string &errorText, const char *templateCourseId,
                           std::list<std::string> items);
  virtual int FindScanCountDetail(std::string &errorText, const char *examCourseId,
                                  Json::Value &data);
  virtual int FindScanCountDetailByParam(std::string &errorText, const char *examCourseId,
                                         const char *countyId, const char *schoolId,
                                         const char *roomId, Json::Value &out);
  virtual int GetAllowScannerSignMissExam(std::string &errorText, const char *id,
                                          Json::Value &data);
  virtual int FindPageSchoolScanStatistics(std::string &errorText, const char *examId,
                                           const char *examCourseId, const char *schoolId, int page,
                                           int size, int *totalCount,
                                           std::list<_SCAN_STATISTICS> *out);
  virtual int FindConfigByPaperTemplateId(std::string &errorText, const char *paperTemplateId,
                                          std::string *objectiveInfoPoint,
                                          std::list<_PAGE_IMAGE> *templatePages);
  virtual int RemoveScanResultByParam(std::string &errorText, Json::Value &body);

  // Not virtual.
  int ListLocationsForScan(std::string &errorText, std::string paperTemplateId, Json::Value &data);
  int BatchUpdateLocationsForScan(std::string &errorText, Json::Value &body);
  int FindSecretArea(std::string &errorText, std::string paperTemplateId, std::string volumeType,
                     Json::Value &data);
  int CreateOrModifySecretArea(std::string &errorText, Json::Value &body);
  int FindPageSchoolScanStudentPaper(std::string &errorText, std::string examCourseId,
                                     std::string schoolId, int page, int size, int *totalCount,
                                     int *totalPage, std::vector<_ONLINE_PAPER> *out);

  // The one request routine of every endpoint. body: the request body on entry (ignored
  // for GET), the reply's `data` on success. kind: kRequestPost, kRequestPut, else GET.
  // 200 on success when checkCode, 1 when not; negative otherwise.
  int Request(std::string &errorText, Json::Value &body, std::string url, int kind,
              bool useRefreshToken, bool checkCode);

  // The base addresses followed by the path; a service without an address gives the bare
  // path, which the transport refuses as not configured.
  std::string PassportUrl(std::string path) const;
  std::string PlatformUrl(std::string path) const;
  std::string MarkUrl(std::string path) const;
  std::string ExamUrl(std::string path) const;
  std::string BusinessLogUrl(std::string path) const;

  // Puts an image file as a page image (env of GetEnvName): the put's result, -1 when the
  // file cannot be read. Only the bytes of a successful put count as uploaded.
  int UploadImageFile(const char *path, std::string folder1, std::string folder2, std::string *url);

  // The environment word of object keys: "prd", a test environment's word, or "unknown".
  void GetEnvName(std::string &out) const;

  // Hands the message to the UI thread, which shows it once and ends the program through
  // the exit provider (in the program, its normal shut-down: EndProgram). Called from any thread;
  // returns only where the program goes on (a test's exit provider, or another thread already
  // ending it).
  void OnTokenInvalid(const std::string &message);

  // Tracking logs and the chat-robot notice.
  void TrackRequest(const std::string &url, const Json::Value &requestBody, int result);
  int SendAuthTrackingLog(std::string account, std::string page, std::string bz, int bt,
                          bool succeeded, std::string desc, const Json::Value &sapi,
                          std::string &errorText);
  int SendBizTrackingLog(std::string page, std::string bz, int bt, bool succeeded, std::string desc,
                         const Json::Value &sapi, std::string &errorText);
  int PostRobotMessage(const char *webhookUrl, std::string title, std::string text);

  // Settings used from now on instead of the ini file and the environment (tests, demos).
  void UseSettings(PlatformSettings settings);
  PlatformSettings Settings() const;

  // Ends the refresh thread and waits for it (the shell's shut-down; the destructor too).
  void StopRefreshThread();
  // The access token in force (empty before sign-in).
  std::string CurrentToken() const;

  // The base addresses in force from now on (sign-in sets them).
  void SetBaseUrls(const ServerSet &set);

protected:
  StorageSettings ObjectStorage() const override { return Settings().storage; }

private:
  // Steps shared by both sign-ins: current user, roles, then the refresh thread.
  int FinishSignIn(std::string &errorText, std::string &userName, std::string &roleCode,
                   std::string &regionId, std::string &areaId);
  void StartRefreshThread();
  void RefreshLoop();
  // Applies the transport part of the settings before a sign-in.
  void ConfigureTransport(const PlatformSettings &settings) const;

  mutable std::mutex m_settingsMutex;
  std::optional<PlatformSettings> m_settingsOverride;

  std::string m_strPassportUrl;
  std::string m_strPlatformUrl;
  std::string m_strMarkUrl;
  std::string m_strExamUrl;
  std::thread m_hRefreshThread;
  std::condition_variable m_hWakeEvent;
  bool m_bStopRefresh = false;
  // Guards the base addresses, the tokens and the lifetimes.
  mutable std::mutex m_hTokenMutex;
  std::string m_strToken;
  std::string m_strRefreshToken;
  std::uint32_t m_nTokenExpiry = 0;
  std::uint32_t m_nRefreshTokenExpiry = 0;
  // Bumped by a sign-in so that a waiting refresh thread starts its wait anew.
  std::uint64_t m_nSignInCount = 0;
};

// The platform client the program and its pages call. It forwards to the process's own
// NetwkServer unless a test installed another one.
class NetwkServerHandle {
public:
  NetwkServer *operator->() const;
  NetwkServer &operator*() const { return *operator->(); }
  // The process's own instance, whatever is installed.
  static NetwkServer &Default();
  // Installs `server` (null: the default again); returns the one installed before.
  NetwkServer *Install(NetwkServer *server);

private:
  std::atomic<NetwkServer *> m_installed{nullptr};
};

extern NetwkServerHandle g_NetwkServer;

// Installs a server (usually a scripted subclass) for its lifetime.
class ScopedNetwkServer {
public:
  explicit ScopedNetwkServer(NetwkServer &server) : m_previous(g_NetwkServer.Install(&server)) {}
  ~ScopedNetwkServer() { g_NetwkServer.Install(m_previous); }
  ScopedNetwkServer(const ScopedNetwkServer &) = delete;
  ScopedNetwkServer &operator=(const ScopedNetwkServer &) = delete;

private:
  NetwkServer *m_previous;
};

// How long the refresh thread waits: half the token's lifetime, at least a second and
// at most about 24 days.
std::chrono::milliseconds RefreshWaitFor(std::uint32_t tokenLifetimeSeconds);

// Lets the token-invalid notice be shown again (tests).
void ResetTokenInvalidNoticeForTests();

// "v2.8.8", the client's version text.
void GetAppVersionText(std::string &out);

// The request's path from "/api" on, or empty (tracking).
std::string TrackedPath(const std::string &url);

// Which page is current, for tracking: the page framework installs a reader that answers
// the current page's id, or -1 when there is none. Without a reader there is no page.
void SetCurrentPageIdReader(int (*reader)());
int CurrentPageId();
