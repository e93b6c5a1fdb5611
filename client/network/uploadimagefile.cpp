// A page image put from a file.
#include "globals.h"
#include "netwkserver.h"

#include <fstream>
#include <iterator>

int NetwkServer::UploadImageFile(const char *path, std::string folder1, std::string folder2,
                                 std::string *url) {
  if (path == nullptr || url == nullptr)
    return -1;
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return -1;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    return -1;
  std::string env;
  GetEnvName(env);
  const int result = PutImage(*url, bytes.data(), static_cast<int>(bytes.size()), env,
                              std::move(folder1), std::move(folder2));
  if (result >= 0)
    g_nUploadedBytes += static_cast<std::int32_t>(bytes.size());
  return result;
}
