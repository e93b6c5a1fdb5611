// HTTP and HTTPS requests over libcurl, set up once per process. Certificates are verified,
// dates included; only https is used, except plain http to a loopback address when the
// options allow it (tests). Every request has a connect time-out, a stall time-out (no
// bytes for a while) and a cap on the reply's size; a call may also carry a total time-out
// (platform calls do; downloads do not, so a large one is never cut).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace net {

struct TransportOptions {
  // Certificate authorities to trust in place of the system's (PEM); empty: the system's.
  std::string caFile;
  bool allowLoopbackHttp = false;
  int connectTimeoutSeconds = 15;
  int stallTimeoutSeconds = 60;
  // Larger replies are refused (kReplyTooLarge) instead of held in memory.
  std::size_t maxReplyBytes = std::size_t{256} << 20;
  // The whole of one platform call, however slowly its bytes drip in.
  int callTimeoutSeconds = 300;
};

// The options of every request from now on.
void SetTransportOptions(TransportOptions options);
TransportOptions CurrentTransportOptions();

// Transport failures, as the negated Win32 internet error numbers the callers expect.
inline constexpr int kRefusedUrl = -87;           // scheme or host not allowed
inline constexpr int kTimedOut = -12002;          // ERROR_INTERNET_TIMEOUT
inline constexpr int kNameNotResolved = -12007;   // ERROR_INTERNET_NAME_NOT_RESOLVED
inline constexpr int kCannotConnect = -12029;     // ERROR_INTERNET_CANNOT_CONNECT
inline constexpr int kConnectionAborted = -12030; // ERROR_INTERNET_CONNECTION_ABORTED
inline constexpr int kSecureFailure = -12175;     // ERROR_INTERNET_SECURE_FAILURE
inline constexpr int kInternalError = -12004;     // ERROR_INTERNET_INTERNAL_ERROR
inline constexpr int kReplyTooLarge = -12199;     // ours: the reply passed maxReplyBytes

struct HttpCall {
  std::string method = "GET"; // GET, POST, PUT, DELETE, HEAD
  std::string url;
  std::vector<std::string> headers; // "Name: value" lines without CR LF
  std::string body;
  int totalTimeoutSeconds = 0; // 0: none
};

struct HttpOutcome {
  int status = 0; // the HTTP status, or a negative transport failure above
  std::string body;
  std::string error; // what went wrong, for the log (never holds the URL's query)
};

// True when the options allow the URL: https, or http to loopback when allowed.
bool UrlAllowed(const std::string &url, const TransportOptions &options);
bool IsLoopbackHost(const std::string &host);

HttpOutcome Perform(const HttpCall &call);

} // namespace net
