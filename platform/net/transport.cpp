/*
 * Sends one blocking HTTP request per call over libcurl and folds each result, whether a reply or
 * a failure, into a single status number. Perform copies the shared options under a mutex, checks
 * the URL against them, then builds a curl handle of its own, so calls share only the options and
 * curl's one-time global set-up. While curl runs, two callbacks can end the transfer: one gathers
 * the reply up to the size cap, the other watches for silence. Each leaves a flag behind, which
 * Perform reads before it looks at curl's own code.
 */
#include <net/transport.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>

namespace net {
namespace {

// Guards g_options, which one thread may replace while others are starting requests.
std::mutex g_optionsMutex;
TransportOptions g_options;

// Threads that arrive together wait in call_once until the first has finished curl_global_init, so
// no handle is made before curl is ready.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Cleaned up when the process ends, after every request has finished.
    std::atexit([] { curl_global_cleanup(); });
  });
}

std::string Lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct UrlParts {
  std::string scheme; // lower case, without "://"
  std::string host;   // without brackets
};

std::optional<UrlParts> ParseUrl(const std::string &url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos)
    return std::nullopt;
  UrlParts parts{Lower(url.substr(0, schemeEnd)), {}};
  const std::string rest = url.substr(schemeEnd + 3);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string::npos)
    authority = authority.substr(at + 1);
  // An IPv6 address has colons of its own, so the bracketed form must be handled before the cut at
  // ':' that drops a port.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos)
      return std::nullopt;
    parts.host = authority.substr(1, close - 1);
  } else {
    parts.host = authority.substr(0, authority.find(':'));
  }
  if (parts.host.empty())
    return std::nullopt;
  return parts;
}

// Perform comes here only after ruling out its own two aborts, since curl reports those with codes
// that would end up in the default case.
int FailureOf(CURLcode code) {
  switch (code) {
  case CURLE_OPERATION_TIMEDOUT:
    return kTimedOut;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return kNameNotResolved;
  case CURLE_COULDNT_CONNECT:
    return kCannotConnect;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_ISSUER_ERROR:
    return kSecureFailure;
  case CURLE_URL_MALFORMAT:
  case CURLE_UNSUPPORTED_PROTOCOL:
    return kRefusedUrl;
  case CURLE_RECV_ERROR:
  case CURLE_SEND_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
    return kConnectionAborted;
  default:
    return kInternalError;
  }
}

struct ReplyBody {
  std::string bytes;
  std::size_t limit = 0;
  bool tooLarge = false;
};

// curl's write callback, called once for each piece of the body. Taking fewer bytes than offered
// makes curl fail the transfer.
std::size_t AppendBody(char *data, std::size_t size, std::size_t count, void *target) {
  auto *body = static_cast<ReplyBody *>(target);
  const std::size_t length = size * count;
  // The bytes held never exceed the limit, so the subtraction cannot wrap. With a limit of 100 and
  // 90 held, a piece of 10 still fits and one of 11 ends the transfer.
  if (length > body->limit - body->bytes.size()) {
    body->tooLarge = true;
    return 0; // ends the transfer
  }
  body->bytes.append(data, length);
  return length;
}

// The stall time-out: no byte sent or received for the configured time once the connection
// stands, whether the wait is for the reply's headers or inside a body. (curl's own low-speed
// limit averages over several seconds, so bytes just sent keep it from firing for a while.)
struct StallWatch {
  CURL *handle = nullptr;
  std::chrono::steady_clock::duration limit{};
  std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
  // No real count equals -1, so the first comparison always registers as activity.
  curl_off_t lastBytes = -1;
  bool stalled = false;
};

// curl calls this regularly even when nothing moves, which is what lets a silent connection be
// noticed at all.
int WatchForStall(void *watchPointer, curl_off_t downloadTotal, curl_off_t downloaded,
                  curl_off_t uploadTotal, curl_off_t uploaded) {
  (void)downloadTotal;
  (void)uploadTotal;
  auto &watch = *static_cast<StallWatch *>(watchPointer);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t connected = 0; // microseconds until the request could be sent; 0 while connecting
  curl_easy_getinfo(watch.handle, CURLINFO_PRETRANSFER_TIME_T, &connected);
  const curl_off_t bytes = downloaded + uploaded;
  // While connecting, the clock is restarted at every call, leaving that phase to the connect
  // time-out. Afterwards only a changed byte total restarts it: with a limit of 60 s and the last
  // change seen at second 10, a call at second 70 or later ends the transfer.
  if (connected == 0 || bytes != watch.lastBytes) {
    watch.lastBytes = bytes;
    watch.lastActivity = now;
    return 0;
  }
  if (now - watch.lastActivity < watch.limit)
    return 0;
  watch.stalled = true;
  return 1; // ends the transfer
}

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

} // namespace

void SetTransportOptions(TransportOptions options) {
  std::lock_guard lock(g_optionsMutex);
  g_options = std::move(options);
}

TransportOptions CurrentTransportOptions() {
  std::lock_guard lock(g_optionsMutex);
  return g_options;
}

bool IsLoopbackHost(const std::string &host) {
  const std::string name = Lower(host);
  if (name == "localhost" || name == "::1")
    return true;
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) == 1)
    return (ntohl(address.s_addr) >> 24) == 127;
  return false;
}

bool UrlAllowed(const std::string &url, const TransportOptions &options) {
  const auto parts = ParseUrl(url);
  if (!parts)
    return false;
  if (parts->scheme == "https")
    return true;
  return parts->scheme == "http" && options.allowLoopbackHttp && IsLoopbackHost(parts->host);
}

HttpOutcome Perform(const HttpCall &call) {
  // A private copy, so options replaced during the transfer affect later requests only.
  const TransportOptions options = CurrentTransportOptions();
  HttpOutcome outcome;
  if (!UrlAllowed(call.url, options)) {
    outcome.status = kRefusedUrl;
    outcome.error = "address refused: only https (or http to loopback in tests) is used";
    return outcome;
  }
  InitialiseCurlOnce();
  CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    outcome.status = kInternalError;
    outcome.error = "cannot start a request";
    return outcome;
  }
  HeaderList headers(nullptr, &curl_slist_free_all);
  for (const std::string &line : call.headers) {
    curl_slist *appended = curl_slist_append(headers.get(), line.c_str());
    if (appended == nullptr) {
      outcome.status = kInternalError;
      return outcome;
    }
    // curl_slist_append returns the head of the same list, so the guard must let go of it first;
    // reset alone would free the list just extended. When the append fails, the old list is still
    // intact and the guard frees it.
    headers.release();
    headers.reset(appended);
  }
  // An empty Expect keeps a POST from waiting for "100 Continue".
  if (curl_slist *appended = curl_slist_append(headers.get(), "Expect:")) {
    headers.release();
    headers.reset(appended);
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL *handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are handed back to the caller as 3xx replies, because a followed one would lead to
  // an address UrlAllowed has not seen.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its time-outs, which would disturb a process with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
  // Loopback requests go direct even when the environment names a proxy.
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(options.connectTimeoutSeconds));
  StallWatch stallWatch;
  stallWatch.handle = handle;
  stallWatch.limit = std::chrono::seconds(options.stallTimeoutSeconds);
  // curl leaves the progress callback uncalled unless this is switched off.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &WatchForStall);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stallWatch);
  if (call.totalTimeoutSeconds > 0)
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(call.totalTimeoutSeconds));
  ReplyBody body;
  body.limit = options.maxReplyBytes;
  // Lets curl refuse a reply by its announced length before the body is read; AppendBody catches
  // those that announce none.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body.limit));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  if (call.method == "GET") {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (call.method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    // curl does not copy this buffer, so call.body must stay unchanged until the transfer ends.
    // POSTFIELDS also selects a POST, whose method word CUSTOMREQUEST replaces. The explicit size
    // lets a body contain zero bytes.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(call.body.size()));
  }
  const CURLcode code = curl_easy_perform(handle);
  // The flags come before the general mapping: an abort by either callback would otherwise be
  // reported as kInternalError.
  if (body.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    outcome.status = kReplyTooLarge;
    outcome.error = "the reply is larger than " + std::to_string(body.limit) + " bytes";
    return outcome;
  }
  if (code != CURLE_OK && stallWatch.stalled) {
    outcome.status = kTimedOut;
    outcome.error = "no data for " + std::to_string(options.stallTimeoutSeconds) + " s";
    return outcome;
  }
  if (code != CURLE_OK) {
    outcome.status = FailureOf(code);
    // curl fills the buffer only for some failures; the generic text for the code stands in when
    // it is empty.
    outcome.error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    return outcome;
  }
  outcome.body = std::move(body.bytes);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // A 404 or 500 also arrives here with its body, since curl counts any complete reply as a
  // success.
  outcome.status = static_cast<int>(status);
  return outcome;
}

} // namespace net
