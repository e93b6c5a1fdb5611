/*
 * Prepares a request without sending it: SignedStorageCall derives the address from the endpoint,
 * signs a text built from the same verb, date, headers and object, and returns the call for the
 * caller to run. What is signed must match what is sent, so the date and content type are computed
 * once and used in both places. The key is the exception: percent-encoded in the address, raw in
 * the signed text.
 */
#include "storagerequest.h"

#include <net/crypto.h>

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>

namespace {

bool IsPathStyleHost(std::string host) {
  if (!host.empty() && host.front() == '[')
    return true; // an IPv6 address
  host = host.substr(0, host.find(':'));
  if (host == "localhost")
    return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

std::string HttpDate(std::time_t when) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[40];
  // tm_year counts from 1900, so 94 prints as 1994; tm_wday and tm_mon count from 0 and index the
  // tables directly.
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

std::string EndpointHost(const std::string &endpoint) {
  const std::size_t scheme = endpoint.find("://");
  const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // With no slash after the host, find gives npos and substr simply runs to the end.
  return endpoint.substr(start, endpoint.find('/', start) - start);
}

std::string EncodedObjectKey(const std::string &key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : key) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      // c is unsigned, so a byte such as 0xE5 indexes 14 and 5 and becomes "%E5".
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

std::string ObjectAddress(const StorageSettings &storage, const std::string &bucket,
                          const std::string &key) {
  const std::string host = EndpointHost(storage.endpoint);
  const std::size_t scheme = storage.endpoint.find("://");
  const std::string schemeText =
      scheme == std::string::npos ? "https://" : storage.endpoint.substr(0, scheme + 3);
  if (IsPathStyleHost(host))
    return schemeText + host + "/" + bucket + "/" + EncodedObjectKey(key);
  return schemeText + bucket + "." + host + "/" + EncodedObjectKey(key);
}

std::string StorageStringToSign(const std::string &verb, const std::string &contentMd5,
                                const std::string &contentType, const std::string &date,
                                const std::map<std::string, std::string> &ossHeaders,
                                const std::string &bucket, const std::string &key) {
  std::string text = verb + "\n" + contentMd5 + "\n" + contentType + "\n" + date + "\n";
  // The map iterates in name order, the order the signature needs for these lines.
  for (const auto &[name, value] : ossHeaders)
    text += name + ":" + value + "\n";
  return text + "/" + bucket + "/" + key;
}

net::HttpCall SignedStorageCall(const StorageSettings &storage, const std::string &verb,
                                const std::string &bucket, const std::string &key,
                                const std::map<std::string, std::string> &ossHeaders,
                                std::string body) {
  net::HttpCall call;
  call.method = verb;
  call.url = ObjectAddress(storage, bucket, key);
  const std::string date = HttpDate(std::time(nullptr));
  // A GET signs an empty type and sends no Content-Type header; the empty line stays in the signed
  // text.
  const std::string contentType = verb == "PUT" ? "application/octet-stream" : "";
  const std::string signature = net::Base64Encode(
      net::HmacSha1(storage.accessKeySecret,
                    StorageStringToSign(verb, "", contentType, date, ossHeaders, bucket, key)));
  call.headers.push_back("Date: " + date);
  if (!contentType.empty())
    call.headers.push_back("Content-Type: " + contentType);
  for (const auto &[name, value] : ossHeaders)
    call.headers.push_back(name + ": " + value);
  call.headers.push_back("Authorization: OSS " + storage.accessKeyId + ":" + signature);
  call.body = std::move(body);
  return call;
}
