// Object storage: the base of the platform client. Puts page images, template page images
// and zipped logs into the object store and reads objects back, each request signed with
// the storage settings. Keeps no state: any number of threads may put and get at once.
#pragma once

#include "platformsettings.h"

#include <string>

inline constexpr char kDefaultBucket[] = "varn-dev";
inline constexpr char kImageKeyRoot[] = "varn-mark-v2";
// The folder of the log upload (its bucket is a setting).
inline constexpr char kLogFolder[] = "log";
// A URL the getters cannot take apart.
inline constexpr int kResultBadObjectUrl = -160;

class NetwkAliyun {
public:
  NetwkAliyun() = default;
  virtual ~NetwkAliyun() = default;
  NetwkAliyun(const NetwkAliyun &) = delete;
  NetwkAliyun &operator=(const NetwkAliyun &) = delete;

  // 0, or negative: -1 the store refused or could not be reached, -87 not configured.
  int PutObjectFromBuffer(const char *key, const char *data, int length);
  int PutObjectToBucket(const char *key, std::string bucket, const char *data, int length);
  // The object's bytes into `out`: the byte count, or negative. An empty bucket is the
  // default one.
  int GetObjectToBuffer(const char *key, std::string *out, std::string bucket);

  // Puts a page image under "varn-mark-v2/env/folder1/folder2/GUID.png": `length` and the
  // image's URL, or negative with `url` unchanged.
  int PutImage(std::string &url, const char *data, int length, std::string env, std::string folder1,
               std::string folder2);
  // Puts a file under "folder/YYYYMMDD/name.ext" (local date; an empty name is a new
  // dash-less UUID): the bytes put, or -1 cannot open, -4 cannot read, or the put's result.
  int PutLogFile(std::string path, std::string bucket, std::string &url, std::string folder,
                 std::string name);
  // Reads an object by its path-form URL (endpoint "/varn-dev/" key).
  int GetObjectByPath(std::string *out, const char *url);
  // Reads an object by its bucket-host URL ("https://" bucket "." host "/" key).
  int GetObjectByUrl(std::string *out, const char *url);
  // Reads an object by either form: the path form, else the bucket-host form when the path
  // form cannot be taken apart (kResultBadObjectUrl).
  int GetObjectByAnyUrl(std::string *out, const char *url);

protected:
  // The store every request goes to; none unless the platform client gives its settings.
  virtual StorageSettings ObjectStorage() const { return {}; }
};
