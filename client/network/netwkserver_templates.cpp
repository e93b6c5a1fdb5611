// Exams, courses, templates and answer keys: not built yet; each answers "not available".
#include "netwkserver.h"

int NetwkServer::ListExams(std::string &errorText, bool, int, std::list<_EXAM_ITEM> &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListCourses(std::string &errorText, const char *, std::list<_EXAM_SUBJECT> &,
                             int) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListTemplateEditCourses(std::string &errorText, std::string, std::string, int &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindCourseStudentZipUrl(std::string &errorText, const char *, const char *,
                                         std::string &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::GetPaperTemplate(std::string &errorText, const char *, std::string *,
                                  std::list<_PAGE_IMAGE> *) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindByPaperTemplateId(std::string &errorText, const char *, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::SetPaperTemplateConfig(std::string &errorText, const char *, const std::string *,
                                        int, int) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ScanStandardAnswers(std::string &errorText, const char *,
                                     const _STANDARD_ANSWER &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListObjectiveQuestions(std::string &errorText, std::string, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::CreateObjectiveQuestions(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListSingleCourses(std::string &errorText, std::string, std::string, int &, int &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindConfigByPaperTemplateId(std::string &errorText, const char *, std::string *,
                                             std::list<_PAGE_IMAGE> *) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::ListLocationsForScan(std::string &errorText, std::string, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::BatchUpdateLocationsForScan(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::FindSecretArea(std::string &errorText, std::string, std::string, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::CreateOrModifySecretArea(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}
