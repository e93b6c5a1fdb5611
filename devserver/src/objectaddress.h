// Which stored object a request or an address names: virtual-host form (the bucket is the
// host's first label) or path form (an address or localhost host: the bucket is the path's
// first segment).
#pragma once

#include <optional>
#include <string>

namespace devserver {

struct ObjectAddress {
  std::string bucket;
  std::string key;
};

// Nothing when the path names no object.
std::optional<ObjectAddress> ObjectAddressOf(const std::string &host, const std::string &path);
// The same for a whole address ("scheme://host[:port]/path[?query]").
std::optional<ObjectAddress> ObjectAddressOfUrl(const std::string &url);

} // namespace devserver
