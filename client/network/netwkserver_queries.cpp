// Queries, students, rooms, statistics, rescan and version: not built yet; each answers "not
// available".
#include "netwkserver.h"

int NetwkServer::ScanResultPage(std::string &errorText, const std::string[2], std::string,
                                std::list<RESULT_DATA> *, int, int, int *, bool, bool, std::string,
                                std::string, std::string, int, int, int, bool) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindStudentPaper(std::string &errorText, std::string, std::string,
                                  std::list<std::string> *) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::MissScanResultPage(std::string &errorText, const std::string[3], std::string,
                                    std::list<RESULT_DATA> *, int, int, int *, std::string,
                                    std::string, std::string) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::DownloadMissScan(std::string &errorText, const std::string[3], std::string,
                                  std::string *, std::string, std::string) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindExamById(std::string &errorText, const char *, std::list<_EXAM_COUNTY> &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListSchools(std::string &errorText, const char *, std::list<_EXAM_SCHOOL> &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::StudentPage(std::string &errorText, const std::string &, std::string,
                             std::list<_STUDENT_LABEL> *, int, int, int *, int, std::string,
                             std::string) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindExamRoomList(std::string &errorText, const std::string &, std::string,
                                  std::list<std::string> *) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::DownloadUrl(std::string &errorText, std::string, std::string *) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindScanStatistics(std::string &errorText, const std::string[2], std::string,
                                    std::list<_SCAN_STATISTICS> *, int) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::CheckVersion(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindExamRoom(std::string &errorText, std::string, std::string, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ValidScanStudent(std::string &errorText, std::string, std::string, std::string,
                                  Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::GetClassStudents(std::string &errorText, std::string, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListClassesBySchool(std::string &errorText, std::string, std::string,
                                     Json::Value &, int) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::SaveSingleStudentForScan(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::AddJoinCourseByTemplateCourse(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListRescan(std::string &errorText, const char *, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FinishRescan(std::string &errorText, const char *, std::list<std::string>) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindScanCountDetail(std::string &errorText, const char *, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindScanCountDetailByParam(std::string &errorText, const char *, const char *,
                                            const char *, const char *, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::GetAllowScannerSignMissExam(std::string &errorText, const char *, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindPageSchoolScanStatistics(std::string &errorText, const char *, const char *,
                                              const char *, int, int, int *,
                                              std::list<_SCAN_STATISTICS> *) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::RemoveScanResultByParam(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindPageSchoolScanStudentPaper(std::string &errorText, std::string, std::string,
                                                int, int, int *, int *,
                                                std::vector<_ONLINE_PAPER> *) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}
