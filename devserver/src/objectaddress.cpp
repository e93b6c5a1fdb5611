/*
 * Splits a host and path into bucket and key. Whole addresses are cut up first and then follow the
 * same rule.
 */
#include "objectaddress.h"

#include <arpa/inet.h>

namespace devserver {
namespace {

bool IsPathStyleHost(std::string host) {
  if (!host.empty() && host.front() == '[')
    return true;
  host = host.substr(0, host.find(':'));
  if (host == "localhost")
    return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

// Host "localhost:9000" with "/b/dir/a.png" and host "b.store" with "/dir/a.png" both give bucket
// "b" and key "dir/a.png". An empty host counts as path form.
std::optional<ObjectAddress> ObjectAddressOf(const std::string &host, const std::string &path) {
  std::string rest = path.substr(path.empty() ? 0 : 1);
  ObjectAddress address;
  if (host.empty() || IsPathStyleHost(host)) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
      return std::nullopt;
    address.bucket = rest.substr(0, slash);
    address.key = rest.substr(slash + 1);
  } else {
    address.bucket = host.substr(0, host.find('.'));
    address.key = rest;
  }
  if (address.bucket.empty() || address.key.empty())
    return std::nullopt;
  return address;
}

std::optional<ObjectAddress> ObjectAddressOfUrl(const std::string &url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos)
    return std::nullopt;
  const std::size_t hostStart = scheme + 3;
  const std::size_t pathStart = url.find('/', hostStart);
  if (pathStart == std::string::npos)
    return std::nullopt;
  // Without a query or fragment the count is npos minus pathStart, still far beyond the end, so
  // substr takes the rest.
  const std::string path = url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart);
  return ObjectAddressOf(url.substr(hostStart, pathStart - hostStart), path);
}

} // namespace devserver
