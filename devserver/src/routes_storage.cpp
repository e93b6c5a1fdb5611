// The object store: objects put and got over the signed REST protocol, addressed in
// virtual-host form (the bucket is the host's first label) or path form (an address or
// localhost host: the bucket is the path's first segment). Requests are signed with
// "Authorization: OSS id:signature", an HMAC-SHA1 under the fixture's key secret over the
// verb, content MD5, content type, date, the "x-oss-" headers and "/bucket/key"; a read
// without a signature is allowed from a "public-read" bucket only. The fixture names the
// keys and the buckets: "storage": {"accessKeyId", "accessKeySecret",
// "buckets": {name: "private" | "public-read"}}. Failures answer the protocol's XML errors.
#include "objectaddress.h"
#include "routes.h"

#include <net/crypto.h>

#include <algorithm>
#include <cctype>
#include <map>

#include <openssl/evp.h>

namespace devserver {
namespace {

void SendStorageError(httplib::Response &response, int status, const std::string &code,
                      const std::string &message) {
  response.status = status;
  response.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error>\n  <Code>" + code +
                           "</Code>\n  <Message>" + message +
                           "</Message>\n  <RequestId>devserver</RequestId>\n  "
                           "<HostId>devserver</HostId>\n</Error>\n",
                       "application/xml");
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string Trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string ExpectedSignature(const std::string &secret, const httplib::Request &request,
                              const ObjectAddress &address) {
  std::map<std::string, std::string> ossHeaders;
  for (const auto &[name, value] : request.headers) {
    const std::string lower = Lower(name);
    if (lower.rfind("x-oss-", 0) == 0)
      ossHeaders[lower] = Trimmed(value);
  }
  std::string text = request.method + "\n" + request.get_header_value("Content-MD5") + "\n" +
                     request.get_header_value("Content-Type") + "\n" +
                     request.get_header_value("Date") + "\n";
  for (const auto &[name, value] : ossHeaders)
    text += name + ":" + value + "\n";
  text += "/" + address.bucket + "/" + address.key;
  return net::Base64Encode(net::HmacSha1(secret, text));
}

std::string Md5Base64(const std::string &bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  return net::Base64Encode(std::string(reinterpret_cast<const char *>(digest), length));
}

// True when the request may go on; otherwise the error has been answered.
bool Authorised(const Json::Value &storage, const httplib::Request &request,
                const ObjectAddress &address, bool isRead, httplib::Response &response) {
  const Json::Value &acl = storage["buckets"][address.bucket];
  if (!acl.isString()) {
    SendStorageError(response, 404, "NoSuchBucket", "The specified bucket does not exist.");
    return false;
  }
  const std::string authorization = request.get_header_value("Authorization");
  if (authorization.empty()) {
    if (isRead && acl.asString() == "public-read")
      return true;
    SendStorageError(response, 403, "AccessDenied", "You have no right to access this object.");
    return false;
  }
  const std::string prefix = "OSS ";
  const std::size_t colon = authorization.rfind(':');
  if (authorization.rfind(prefix, 0) != 0 || colon == std::string::npos) {
    SendStorageError(response, 400, "InvalidArgument", "Authorization header is invalid.");
    return false;
  }
  const std::string keyId = authorization.substr(prefix.size(), colon - prefix.size());
  if (!storage["accessKeyId"].isString() || keyId != storage["accessKeyId"].asString()) {
    SendStorageError(response, 403, "InvalidAccessKeyId",
                     "The OSS Access Key Id you provided does not exist in our records.");
    return false;
  }
  if (request.get_header_value("Date").empty()) {
    SendStorageError(response, 403, "AccessDenied", "Date header is missing.");
    return false;
  }
  const std::string signature = authorization.substr(colon + 1);
  if (signature != ExpectedSignature(storage["accessKeySecret"].asString(), request, address)) {
    SendStorageError(response, 403, "SignatureDoesNotMatch",
                     "The request signature we calculated does not match the signature you "
                     "provided.");
    return false;
  }
  const std::string contentMd5 = request.get_header_value("Content-MD5");
  if (!contentMd5.empty() && contentMd5 != Md5Base64(request.body)) {
    SendStorageError(response, 400, "InvalidDigest", "The Content-MD5 you specified is not valid.");
    return false;
  }
  return true;
}

} // namespace

void AddStorageRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  // Registered last: every path the platform's routes did not take.
  context.router.Put("/(.+)", [&state](const auto &request, auto &response) {
    const auto address = ObjectAddressOf(request.get_header_value("Host"), request.path);
    if (!address) {
      SendStorageError(response, 400, "InvalidObjectName", "The object name is not valid.");
      return;
    }
    if (!Authorised(state.DataMember("storage"), request, *address, false, response))
      return;
    state.PutObject(address->bucket + "/" + address->key, request.body);
    response.status = 200;
    response.set_header("ETag", "\"" + Md5Base64(request.body) + "\"");
  });
  context.router.Get("/(.+)", [&state](const auto &request, auto &response) {
    const auto address = ObjectAddressOf(request.get_header_value("Host"), request.path);
    if (!address) {
      SendStorageError(response, 404, "NoSuchKey", "The specified key does not exist.");
      return;
    }
    if (!Authorised(state.DataMember("storage"), request, *address, true, response))
      return;
    const auto bytes = state.GetObject(address->bucket + "/" + address->key);
    if (!bytes) {
      SendStorageError(response, 404, "NoSuchKey", "The specified key does not exist.");
      return;
    }
    response.status = 200;
    response.set_content(*bytes, "application/octet-stream");
  });
}

} // namespace devserver
