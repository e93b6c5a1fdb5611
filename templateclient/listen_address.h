// Where the server listens: loopback only. The configured host may name a loopback host or
// address ("localhost" is 127.0.0.1 and ::1); an empty or any other host is refused with a
// warning and loopback used instead.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

std::vector<boost::asio::ip::address> listenAddresses(const std::string &host);
