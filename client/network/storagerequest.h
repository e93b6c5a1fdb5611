// One signed request to the object store: the address of an object in virtual-host form
// (path form for an address or localhost endpoint) and the header signature, an HMAC-SHA1
// under the key secret over the verb, content MD5, content type, date, the "x-oss-"
// headers and the resource.
#pragma once

#include "platformsettings.h"

#include <ctime>
#include <map>
#include <string>

#include <net/transport.h>

// "Sun, 06 Nov 1994 08:49:37 GMT", whatever the process locale.
std::string HttpDate(std::time_t when);

// The endpoint's host with its port ("oss.example.com", "127.0.0.1:8080").
std::string EndpointHost(const std::string &endpoint);

// Each byte of the key percent-encoded except unreserved characters and "/".
std::string EncodedObjectKey(const std::string &key);

std::string ObjectAddress(const StorageSettings &storage, const std::string &bucket,
                          const std::string &key);

// The text the signature covers. ossHeaders: the "x-oss-" headers, names in lower case.
std::string StorageStringToSign(const std::string &verb, const std::string &contentMd5,
                                const std::string &contentType, const std::string &date,
                                const std::map<std::string, std::string> &ossHeaders,
                                const std::string &bucket, const std::string &key);

// A signed PUT (with its body) or GET of one object.
net::HttpCall SignedStorageCall(const StorageSettings &storage, const std::string &verb,
                                const std::string &bucket, const std::string &key,
                                const std::map<std::string, std::string> &ossHeaders,
                                std::string body);
