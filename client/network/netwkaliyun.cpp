/*
 * Moves whole objects between memory and the one store named by the settings, and converts between
 * object keys and URLs. Image and log puts build a key, go through PutObjectToBucket and hand out
 * a URL only after the store has answered 200. The URL getters work the other way: they cut a key,
 * and where needed a bucket, out of an address and end in GetObjectToBuffer. The settings come
 * from the virtual ObjectStorage and are fetched again when needed, so nothing is kept between
 * calls.
 */
#include "netwkaliyun.h"

#include "applogger.h"
#include "httprequest.h"
#include "idtext.h"
#include "storagerequest.h"

#include <win/guid.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

namespace {

constexpr int kResultStoreFailed = -1;
constexpr int kStoreNotConfigured = -87;

const std::map<std::string, std::string> kPutHeaders = {{"x-oss-meta-author", "oss"}};

void LogStoreFailure(const char *verb, const std::string &bucket, const net::HttpOutcome &outcome) {
  AppLogger::Instance()->Log(kLogWarn, "object store %s in %s failed (%d): %s", verb,
                             bucket.c_str(), outcome.status, outcome.error.c_str());
}

std::string LocalDateDigits() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills the caller's own struct, where localtime would share one buffer between
  // threads putting logs at once.
  localtime_r(&now, &parts);
  char text[16];
  // The string is built after strftime has filled the buffer, because the arguments are evaluated
  // first; 5 March 2024 gives "20240305".
  return std::string(text, std::strftime(text, sizeof text, "%Y%m%d", &parts));
}

// The file name's extension with its dot, or empty.
std::string ExtensionOf(const std::string &path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder: "a.b/run" gives nothing, "a.b/run.zip"
  // gives ".zip".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return {};
  return path.substr(dot);
}

// The store's bucket names: 3 to 63 lower-case letters, digits and inner dashes.
bool IsBucketName(const std::string &name) {
  // The length test comes first, so front() and back() are not called on an empty name.
  if (name.size() < 3 || name.size() > 63 || name.front() == '-' || name.back() == '-')
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

} // namespace

int NetwkAliyun::PutObjectFromBuffer(const char *key, const char *data, int length) {
  return PutObjectToBucket(key, kDefaultBucket, data, length);
}

int NetwkAliyun::PutObjectToBucket(const char *key, std::string bucket, const char *data,
                                   int length) {
  const StorageSettings storage = ObjectStorage();
  // Null data is accepted with length 0 and puts an empty object. A negative length must stop
  // here, since the cast to size_t below would make it huge.
  if (!storage.Configured() || key == nullptr || (data == nullptr && length > 0) || length < 0)
    return kStoreNotConfigured;
  const net::HttpOutcome outcome = net::Perform(SignedStorageCall(
      storage, "PUT", bucket, key, kPutHeaders,
      std::string(data == nullptr ? "" : data, static_cast<std::size_t>(length))));
  if (outcome.status != 200) {
    LogStoreFailure("put", bucket, outcome);
    return kResultStoreFailed;
  }
  return 0;
}

int NetwkAliyun::GetObjectToBuffer(const char *key, std::string *out, std::string bucket) {
  const StorageSettings storage = ObjectStorage();
  if (!storage.Configured() || key == nullptr || out == nullptr)
    return kStoreNotConfigured;
  if (bucket.empty())
    bucket = kDefaultBucket;
  net::HttpOutcome outcome = net::Perform(SignedStorageCall(storage, "GET", bucket, key, {}, {}));
  if (outcome.status != 200) {
    LogStoreFailure("get", bucket, outcome);
    return kResultStoreFailed;
  }
  *out = std::move(outcome.body);
  return static_cast<int>(out->size());
}

int NetwkAliyun::PutImage(std::string &url, const char *data, int length, std::string env,
                          std::string folder1, std::string folder2) {
  // A new GUID for each call keeps a page put twice from replacing its earlier image.
  GUID guid;
  CoCreateGuid(&guid);
  const std::string key = std::string(kImageKeyRoot) + "/" + env + "/" + folder1 + "/" + folder2 +
                          "/" + win::GuidToText(guid) + ".png";
  const int result = PutObjectFromBuffer(key.c_str(), data, length);
  if (result != 0)
    return result;
  // This is the path form that GetObjectByPath takes apart, so the two must change together.
  url = ObjectStorage().endpoint + "/" + kDefaultBucket + "/" + key;
  return length;
}

int NetwkAliyun::PutLogFile(std::string path, std::string bucket, std::string &url,
                            std::string folder, std::string name) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return -1;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad())
    return -4;
  if (name.empty()) {
    name = MakeUuidText();
    std::erase(name, '-');
  }
  // The extension comes from the local path even when a name is given: folder "log", name "run1"
  // and path "x/a.zip" give "log/20240305/run1.zip" on that day.
  const std::string key = folder + "/" + LocalDateDigits() + "/" + name + ExtensionOf(path);
  const int result =
      PutObjectToBucket(key.c_str(), bucket, bytes.data(), static_cast<int>(bytes.size()));
  if (result != 0)
    return result;
  url = ObjectStorage().endpoint + "/" + bucket + "/" + key;
  return static_cast<int>(bytes.size());
}

int NetwkAliyun::GetObjectByPath(std::string *out, const char *url) {
  const std::string text = url == nullptr ? "" : url;
  const std::string marker = std::string("/") + kDefaultBucket + "/";
  const std::size_t at = text.find(marker);
  if (text.find('/') == std::string::npos || at == std::string::npos)
    return kResultBadObjectUrl;
  std::string key = text.substr(at + marker.size());
  ToUtf8(key);
  return GetObjectToBuffer(key.c_str(), out, "");
}

int NetwkAliyun::GetObjectByUrl(std::string *out, const char *url) {
  const std::string text = url == nullptr ? "" : url;
  const std::size_t slashes = text.find("//");
  if (slashes == std::string::npos)
    return kResultBadObjectUrl;
  // The address's host must be a bucket of the configured store: the signed request goes to
  // that store only, whatever host the address names.
  const std::size_t hostStart = slashes + 2;
  const std::size_t keyStart = text.find('/', hostStart);
  if (keyStart == std::string::npos)
    return kResultBadObjectUrl;
  const std::string authority = text.substr(hostStart, keyStart - hostStart);
  // The leading dot makes the match end at a label border: for the endpoint host "store.test",
  // "pics.store.test" gives the bucket "pics" while "picsstore.test" is refused. Without an
  // endpoint host only the dot is left, which the size test below catches.
  const std::string storeHost = "." + EndpointHost(ObjectStorage().endpoint);
  if (storeHost.size() <= 1 || authority.size() <= storeHost.size() ||
      !authority.ends_with(storeHost))
    return kResultBadObjectUrl;
  const std::string bucket = authority.substr(0, authority.size() - storeHost.size());
  // This also refuses what else may stand before the host, such as a user name with "@" or a
  // further dotted label.
  if (!IsBucketName(bucket))
    return kResultBadObjectUrl;
  std::string key = text.substr(keyStart + 1);
  ToUtf8(key);
  return GetObjectToBuffer(key.c_str(), out, bucket);
}

int NetwkAliyun::GetObjectByAnyUrl(std::string *out, const char *url) {
  const int result = GetObjectByPath(out, url);
  // Only an address that cannot be taken apart gets the second try; a failed read of a path-form
  // address is returned as it is.
  return result == kResultBadObjectUrl ? GetObjectByUrl(out, url) : result;
}
