// A test certificate authority made on the spot, with the server certificates the tests
// need: valid for the loopback names, expired, and for another host.
#pragma once

#include <filesystem>
#include <string>

#include <devserver/devserver.h>

namespace devserver {

struct TestPki {
  std::string caFile; // the authority's certificate (PEM), for the client's CA-file setting
  TlsFiles valid;     // localhost, 127.0.0.1 and ::1, valid now
  TlsFiles expired;   // the same names, expired yesterday
  TlsFiles wrongHost; // valid now, for another host only
};

// Writes the files into the folder (created when missing). Throws std::runtime_error.
TestPki MakeTestPki(const std::filesystem::path &folder);

} // namespace devserver
