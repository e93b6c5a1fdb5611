/*
 * Sends HTTP calls through the net transport and folds status and body size into one int.
 * HttpRequest checks the URL with SplitUrl and builds the call, while HttpDownload skips that
 * check and sets no total time limit; both finish in ReplyResult. A result is the body's size for
 * status 200 and otherwise the negated HTTP status or the transport's own negative code.
 */
#include "httprequest.h"

#include "applogger.h"
#include "textconvert.h"

#include <net/transport.h>

#include <cstring>
#include <strings.h>

namespace {

std::vector<std::string> HeaderLines(const char *headers) {
  std::vector<std::string> lines;
  if (headers == nullptr)
    return lines;
  const std::string text = headers;
  std::size_t start = 0;
  // Blank lines are dropped: "A: 1\r\n\r\nB: 2" gives two entries. A last line without a line
  // break is kept, and stepping past the end then stops the loop.
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    if (end > start)
      lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

int ReplyResult(const net::HttpCall &call, net::HttpOutcome outcome, std::string *reply) {
  if (outcome.status < 0) {
    // The address without its query, which may hold a token.
    const std::string address = call.url.substr(0, call.url.find('?'));
    AppLogger::Instance()->Log(kLogWarn, "%s %s failed (%d): %s", call.method.c_str(),
                               address.c_str(), outcome.status, outcome.error.c_str());
    return outcome.status;
  }
  // Only 200 counts as success, so 404 gives -404 and even 204 gives -204. The caller's reply
  // string is left untouched on these paths.
  if (outcome.status != 200)
    return -outcome.status;
  // The size is read before the body is moved out.
  const int size = static_cast<int>(outcome.body.size());
  if (reply != nullptr)
    *reply = std::move(outcome.body);
  return size;
}

} // namespace

// After the scheme, "host:8080/a" gives the host "host", port 8080 and the path "/a". The path
// points into the given URL, which must outlive it, or at a constant "/". The host is written only
// on success, but port, path and flags may already be changed when -87 comes back.
int SplitUrl(const char *url, char host[128], std::uint16_t &port, const char *&path,
             std::uint32_t &flags) {
  if (url == nullptr)
    return -87;
  const char *rest = nullptr;
  if (strncasecmp(url, "http://", 7) == 0) {
    rest = url + 7;
    port = 80;
    flags = 0;
  } else if (strncasecmp(url, "https://", 8) == 0) {
    rest = url + 8;
    port = 443;
    flags = kSecureFlag;
  } else {
    return -87;
  }
  const char *slash = std::strchr(rest, '/');
  path = slash != nullptr ? slash : "/";
  const std::size_t authorityLength = slash != nullptr ? slash - rest : std::strlen(rest);
  const std::string authority(rest, authorityLength);
  const std::size_t colon = authority.find(':');
  const std::string name = authority.substr(0, colon);
  // 127 characters and the terminator just fill the caller's 128 bytes.
  if (name.empty() || name.size() > 127)
    return -87;
  if (colon != std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    // At most five digits reach std::stoul, so it cannot throw; the range check below then turns
    // away values such as 99999.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return -87;
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535)
      return -87;
    port = static_cast<std::uint16_t>(value);
  }
  std::memcpy(host, name.c_str(), name.size() + 1);
  return 0;
}

int HttpRequest(const char *url, std::string *reply, const void *body, int bodyLength,
                const char *headers, const char *method) {
  char host[128];
  std::uint16_t port = 0;
  const char *path = nullptr;
  std::uint32_t flags = 0;
  // Serves as a check only: the transport gets the whole URL, and the split parts are not used
  // further. It also stops a null URL before it is assigned to a string.
  if (const int split = SplitUrl(url, host, port, path, flags); split < 0)
    return split;
  net::HttpCall call;
  call.method = method != nullptr ? method : "GET";
  call.url = url;
  call.headers = HeaderLines(headers);
  if (body != nullptr && bodyLength > 0)
    call.body.assign(static_cast<const char *>(body), static_cast<std::size_t>(bodyLength));
  // A platform call ends within its time however slowly the reply drips in.
  call.totalTimeoutSeconds = net::CurrentTransportOptions().callTimeoutSeconds;
  return ReplyResult(call, net::Perform(call), reply);
}

int HttpDownload(const char *url, std::string *reply) {
  if (url == nullptr)
    return -87;
  net::HttpCall call;
  call.url = url;
  // An address that starts with "//" names no scheme, so it is given https.
  if (call.url.rfind("//", 0) == 0)
    call.url = "https:" + call.url;
  return ReplyResult(call, net::Perform(call), reply);
}

// Converts in place and returns the new length in bytes, which can differ from the old one.
int ToUtf8(std::string &text) {
  text = AnsiToUtf8(text);
  return static_cast<int>(text.size());
}

int ToAnsi(std::string &text) {
  text = Utf8ToAnsi(text);
  return static_cast<int>(text.size());
}
