// Student papers and scan results: not built yet; each answers "not available".
#include "netwkserver.h"

int NetwkServer::CheckExist(std::string &errorText, const char *, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::CreateScanResultBatch(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::CreateScanResultBatch2(std::string &errorText, std::string) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::SubmitScanResults(std::string &errorText, const std::string[3],
                                   std::list<RESULT_DATA> &, bool, bool, bool, bool) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::UploadStudentPapers(std::string &errorText, const Json::Value &,
                                     std::vector<std::string>, std::string, std::string,
                                     std::string[2]) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::UploadStudentPapers2(std::string &errorText, std::string, std::vector<std::string>,
                                      std::string, std::string, std::string[2], bool) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::UploadPaperImages(std::string &errorText, const Json::Value &,
                                   std::vector<std::string>, std::string, std::string,
                                   std::string[2]) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::CreateStudentPapersBatch(std::string &errorText, Json::Value &) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}

int NetwkServer::CreateStudentPapersBatch2(std::string &errorText, const Json::Value &, std::string,
                                           std::string, std::vector<std::string>) {
  errorText = kNotAvailableText;
  return kResultNotAvailable;
}
