/*
 * Picks the course folder from a course id and sends one page block to storage through
 * g_NetwkServer, keeping the block locked until the put returns.
 */
#include "pageupload.h"

#include <globals.h>
#include <network/netwkserver.h>
#include <texthelpers.h>

#include <win/error_codes.h>

std::string UploadCourseFolder(const std::string &courseId, int nCategory) {
  if (nCategory <= 0 || courseId.find(':') == std::string::npos)
    return courseId;
  // With the id "12:34", category 2 takes part 2, while categories 1 and 3 take part 1.
  return GetColonPart2(courseId, nCategory == 2 ? 2 : 1);
}

int PutPageBlock(HGLOBAL block, const std::string &examId, const std::string &courseId,
                 std::string &url) {
  win::GlobalLockGuard lock(block);
  if (lock.data() == nullptr)
    return win::Negated(GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_HANDLE);
  std::string env;
  g_NetwkServer->GetEnvName(env);
  const int length = static_cast<int>(lock.size());
  const int result = g_NetwkServer->PutImage(url, static_cast<const char *>(lock.data()), length,
                                             env, examId, courseId);
  if (result >= 0)
    g_nUploadedBytes += length;
  return result;
}
