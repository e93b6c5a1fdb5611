/*
 * Turns the configured host into loopback addresses to listen on. Address text is parsed and other
 * names are looked up; a single address outside loopback rejects the whole result in favour of the
 * default pair.
 */
#include "listen_address.h"

#include "app_log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>

namespace asio = boost::asio;

namespace {

std::vector<asio::ip::address> loopback() {
  return {asio::ip::address_v4::loopback(), asio::ip::address_v6::loopback()};
}

// The addresses a host name or address text stands for; empty when it names none.
std::vector<asio::ip::address> resolve(const std::string &host) {
  boost::system::error_code error;
  const auto address = asio::ip::make_address(host, error);
  if (!error)
    return {address};
  asio::io_context context;
  asio::ip::tcp::resolver resolver(context);
  // This lookup blocks until it is answered. A failure returns an empty list, which
  // listenAddresses treats like a refused host.
  const auto results = resolver.resolve(host, "", error);
  std::vector<asio::ip::address> addresses;
  if (error)
    return addresses;
  // A lookup can give the same address more than once; each is kept once.
  for (const auto &entry : results)
    if (std::find(addresses.begin(), addresses.end(), entry.endpoint().address()) ==
        addresses.end())
      addresses.push_back(entry.endpoint().address());
  return addresses;
}

} // namespace

std::vector<asio::ip::address> listenAddresses(const std::string &host) {
  // Answered without a lookup, so the system's name settings have no say.
  if (host == "localhost")
    return loopback();
  const auto addresses = host.empty() ? std::vector<asio::ip::address>() : resolve(host);
  // all_of is true for an empty list, hence the separate test.
  const bool allLoopback =
      !addresses.empty() && std::all_of(addresses.begin(), addresses.end(),
                                        [](const auto &address) { return address.is_loopback(); });
  if (!allLoopback) {
    SPDLOG_WARN("server_host \"{0}\" is not a loopback host; listening on loopback only", host);
    return loopback();
  }
  return addresses;
}
