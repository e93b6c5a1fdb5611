// Where the platform lives and how the client reaches it. Every value is a setting, never a
// constant of the program: an empty one means "not configured". Read from the program's ini
// file; the environment wins for the secrets and the test switches.
//
//   [Server]   Login1, Login2, Affair, Exam   the production passport, platform, mark and
//                                              exam service addresses (https)
//              Environments                    launch environments, comma separated
//                                              (e.g. "pre,hw,test"), each a [Server.<word>]
//                                              section with the same four keys
//              ApiDomain                       the platform's domain, for environment words
//              PasswordKey (VARNEL_PASSWORD_KEY)  the 16-character password key
//              Update                          the update service's address (https), for
//                                              the version check
//   [Storage]  Endpoint                        the object store's address (https)
//              AccessKeyId, AccessKeySecret (VARNEL_STORAGE_SECRET)  the signing keys
//              LogBucket                       the bucket of the log upload (default
//                                              "tivf-xfd-yaoo")
//   [Network]  CaFile (VARNEL_CA_FILE)         extra certificate authorities to trust
//              AllowLoopbackHttp (VARNEL_ALLOW_LOOPBACK_HTTP)  1: plain http to loopback
//              ConnectTimeout, StallTimeout    seconds (default 15 and 60)
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include <net/transport.h>

inline constexpr char kPasswordKeyEnvironment[] = "VARNEL_PASSWORD_KEY";
inline constexpr char kCaFileEnvironment[] = "VARNEL_CA_FILE";
inline constexpr char kStorageSecretEnvironment[] = "VARNEL_STORAGE_SECRET";
inline constexpr char kAllowLoopbackHttpEnvironment[] = "VARNEL_ALLOW_LOOPBACK_HTTP";

// One set of the four service addresses.
struct ServerSet {
  std::string passport;
  std::string platform;
  std::string mark;
  std::string exam;

  bool Configured() const {
    return !passport.empty() && !platform.empty() && !mark.empty() && !exam.empty();
  }
};

inline constexpr char kLogBucket[] = "tivf-xfd-yaoo";

// The object store every put and get goes to.
struct StorageSettings {
  std::string endpoint; // scheme and host, without a final "/"
  std::string accessKeyId;
  std::string accessKeySecret;
  std::string logBucket = kLogBucket;

  bool Configured() const {
    return !endpoint.empty() && !accessKeyId.empty() && !accessKeySecret.empty();
  }
};

struct PlatformSettings {
  ServerSet production;
  std::map<std::string, ServerSet> environments;
  std::string apiDomain;
  std::string passwordKey;
  std::string updateService; // scheme and host of the version check, without a final "/"
  StorageSettings storage;
  net::TransportOptions transport;
};

PlatformSettings ReadPlatformSettings();
PlatformSettings ReadPlatformSettings(const std::filesystem::path &iniFile);
