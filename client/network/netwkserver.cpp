/*
 * Signs the client in to the platform, keeps its tokens fresh and carries its JSON requests. Both
 * sign-ins choose a server set, store the tokens and end in FinishSignIn, which reads the user and
 * roles and then starts the refresh thread. Request adds the stored token to each call and turns
 * the reply's code into a result. Tokens, lifetimes and base addresses are shared by the callers
 * and the refresh thread under m_hTokenMutex, which is not recursive: code holding it must not
 * call Request or the URL builders.
 */
#include "netwkserver.h"

#include "globals.h"
#include "httprequest.h"
#include "passwordcipher.h"
#include "replyvalues.h"

#include <win/desktop.h>
#include <win/message_queue.h>

#include <algorithm>
#include <chrono>
#include <regex>

NetwkServerHandle g_NetwkServer;

namespace {

constexpr char kKeyNotConfiguredText[] = "登录密钥未配置";
constexpr char kRolesInvalidText[] = "获取用户角色失败：角色信息格式错误";
constexpr std::uint32_t kTokenLifetimeByLaunch = 864000;        // 10 days
constexpr std::uint32_t kRefreshTokenLifetimeByLaunch = 604800; // 7 days
// The refresh wait: half the token's lifetime, kept between a second and about 24 days.
constexpr std::chrono::milliseconds kRetryWait{1000};
constexpr std::chrono::milliseconds kLongestWait{0x7FFFFFFF};

// One flag for the whole process, not one for each NetwkServer, so a second instance does not show
// the notice again.
std::atomic<bool> g_tokenInvalidSeen{false};

// Characters of UTF-8 text (a mobile number has 11).
std::size_t CharacterCount(const std::string &text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts characters: a
    // character of three bytes counts once.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string RegexEscaped(const std::string &text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // "$&" stands for the matched character, so "a.b" becomes "a\.b" and its dot matches only a dot.
  return std::regex_replace(text, special, R"(\$&)");
}

bool HasControlCharacter(const std::string &text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, the bytes of non-ASCII text are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string WithoutScheme(const std::string &url) {
  for (const char *scheme : {"https://", "http://"})
    if (url.rfind(scheme, 0) == 0)
      return url.substr(std::char_traits<char>::length(scheme));
  return url;
}

} // namespace

// Waiting half the lifetime leaves the other half for retries. 864000 seconds give 432000000 ms,
// or 5 days; 0 gives the one-second minimum. The 64-bit cast comes before the multiplication,
// which would wrap in 32 bits above 4294967 seconds.
std::chrono::milliseconds RefreshWaitFor(std::uint32_t tokenLifetimeSeconds) {
  const auto half =
      std::chrono::milliseconds(static_cast<std::int64_t>(tokenLifetimeSeconds) * 1000 / 2);
  return std::clamp(half, kRetryWait, kLongestWait);
}

NetwkServer::NetwkServer() = default;

NetwkServer::~NetwkServer() { StopRefreshThread(); }

// The tokens and base addresses in force stay as they are; new server addresses take effect at the
// next sign-in.
void NetwkServer::UseSettings(PlatformSettings settings) {
  std::lock_guard lock(m_settingsMutex);
  m_settingsOverride = std::move(settings);
}

PlatformSettings NetwkServer::Settings() const {
  {
    // The lock covers only the override and is released before the settings are read from their
    // source. The caller gets a copy, so a later UseSettings does not change it under an operation
    // in progress.
    std::lock_guard lock(m_settingsMutex);
    if (m_settingsOverride)
      return *m_settingsOverride;
  }
  return ReadPlatformSettings();
}

void NetwkServer::ConfigureTransport(const PlatformSettings &settings) const {
  net::SetTransportOptions(settings.transport);
}

std::string NetwkServer::CurrentToken() const {
  std::lock_guard lock(m_hTokenMutex);
  return m_strToken;
}

int NetwkServer::Request(std::string &errorText, Json::Value &body, std::string url, int kind,
                         bool useRefreshToken, bool checkCode) {
  std::string headers = "Content-Type: application/json\r\nAccept: application/json\r\n";
  {
    // The lock ends with this block, so a slow request does not hold up other threads. Before
    // sign-in the access token is empty and no Token line is sent.
    std::lock_guard lock(m_hTokenMutex);
    // Whatever the token's source, a control character never reaches the header block.
    const std::string &token = useRefreshToken ? m_strRefreshToken : m_strToken;
    if (!m_strToken.empty() && !HasControlCharacter(token))
      headers += "Token: " + token + "\r\n";
  }
  // On success `body` is overwritten with the reply's data, while the tracking at the end needs
  // what was sent.
  const Json::Value requestBody = body;

  std::string reply;
  int result = 0;
  if (kind == kRequestPost || kind == kRequestPut) {
    std::string text = CompactJson(body);
    ToUtf8(text);
    result = HttpRequest(url.c_str(), &reply, text.data(), static_cast<int>(text.size()),
                         headers.c_str(), kind == kRequestPost ? "POST" : "PUT");
  } else {
    result = HttpRequest(url.c_str(), &reply, nullptr, 0, headers.c_str());
  }

  // The two special results are tested before the general one. Only the text is chosen here; the
  // transport's number is returned unchanged, such as -404 for that HTTP status.
  if (result == net::kRefusedUrl) {
    errorText = kNotConfiguredText;
  } else if (result == net::kReplyTooLarge) {
    errorText = kReplyTooLargeText;
  } else if (result < 0) {
    errorText = kNetworkErrorText;
  } else {
    ToAnsi(reply);
    const std::optional<Json::Value> parsed = ParseJson(reply);
    const Json::Value *code = parsed ? ReplyMember(*parsed, "code") : nullptr;
    const Json::Value *data = parsed ? ReplyMember(*parsed, "data") : nullptr;
    // A reply needs a "code" member even when the caller does not want its value checked.
    if (code == nullptr) {
      errorText = kInvalidJsonText;
      result = -1;
    } else if (!checkCode) {
      body = data != nullptr ? *data : Json::Value();
      // Codes above 0x7FFFFFFF are refused because the code is negated as an int below: 8801 is
      // returned as -8801.
      result = 1;
    } else if (!code->isUInt() || code->asUInt() > 0x7FFFFFFF) {
      errorText = kInvalidJsonText;
      result = -1;
    } else {
      const unsigned value = code->asUInt();
      const std::string message = ReplyString(*parsed, "message").value_or("");
      if (value == kCodeTokenInvalid) {
        OnTokenInvalid(message);
        errorText = message;
        result = -static_cast<int>(value);
      } else if (value != kCodeSuccess) {
        errorText = message;
        result = -static_cast<int>(value);
      } else {
        body = data != nullptr ? *data : Json::Value();
        result = static_cast<int>(kCodeSuccess);
      }
    }
  }
  // The branches above fall through to here instead of returning, so failed requests are tracked
  // too.
  TrackRequest(url, requestBody, result);
  return result;
}

std::string NetwkServer::PassportUrl(std::string path) const {
  std::lock_guard lock(m_hTokenMutex);
  return m_strPassportUrl + path;
}

std::string NetwkServer::PlatformUrl(std::string path) const {
  std::lock_guard lock(m_hTokenMutex);
  return m_strPlatformUrl + path;
}

std::string NetwkServer::MarkUrl(std::string path) const {
  std::lock_guard lock(m_hTokenMutex);
  return m_strMarkUrl + path;
}

std::string NetwkServer::ExamUrl(std::string path) const {
  std::lock_guard lock(m_hTokenMutex);
  return m_strExamUrl + path;
}

std::string NetwkServer::BusinessLogUrl(std::string path) const {
  std::string passport = PassportUrl("");
  constexpr std::string_view kPassport = "/passport";
  const auto at = passport.find(kPassport);
  if (at == std::string::npos)
    return passport + path;
  passport.erase(at, kPassport.size());
  return passport + "/business-log" + path;
}

void NetwkServer::GetEnvName(std::string &out) const {
  const std::string passport = PassportUrl("");
  const PlatformSettings settings = Settings();
  const std::string &production = settings.production.passport;
  // Comparing without the scheme lets http and https forms of the production address both count as
  // "prd". The empty tests keep two unset addresses from matching.
  if (!production.empty() && !passport.empty() &&
      WithoutScheme(passport) == WithoutScheme(production)) {
    out = "prd";
    return;
  }
  out = "unknown";
  if (passport.size() < 27 || settings.apiDomain.empty())
    return;
  const std::regex pattern("https?://(\\w{2,})\\.api\\." + RegexEscaped(settings.apiDomain) +
                           "/passport");
  std::smatch match;
  if (std::regex_search(passport, match, pattern))
    out = match[1].str();
}

void NetwkServer::SetBaseUrls(const ServerSet &set) {
  std::lock_guard lock(m_hTokenMutex);
  m_strPassportUrl = set.passport;
  m_strPlatformUrl = set.platform;
  m_strMarkUrl = set.mark;
  m_strExamUrl = set.exam;
}

// Signs in to the production set only. The transport options and base addresses must be set before
// the first Request, since the URL builders read them from the members.
int NetwkServer::Login(std::string &errorText, std::string &userName, std::string &roleCode,
                       std::string &regionId, std::string &areaId, const char *account,
                       const char *password) {
  const PlatformSettings settings = Settings();
  if (!settings.production.Configured()) {
    errorText = kNotConfiguredText;
    return kResultNotConfigured;
  }
  ConfigureTransport(settings);
  SetBaseUrls(settings.production);

  const std::string accountText = account != nullptr ? account : "";
  const std::string passwordText = password != nullptr ? password : "";
  std::string encrypted;
  if (settings.passwordKey.empty()) {
    errorText = kKeyNotConfiguredText;
    return kResultNotConfigured;
  }
  if (const int encryptedResult = EncryptPassword(settings.passwordKey, passwordText.data(),
                                                  static_cast<int>(passwordText.size()), encrypted);
      encryptedResult < 0)
    return encryptedResult;
  // The encrypted text is kept, not the typed one, and it is set before the server has accepted
  // it.
  g_strLoginPassword = encrypted;

  Json::Value body(Json::objectValue);
  body["account"] = accountText;
  // Characters are counted, not bytes: an account of 11 characters is sent as type 0 and any other
  // length as type 1.
  body["accountType"] = CharacterCount(accountText) == 11 ? 0 : 1;
  body["clientKey"] = "windows-login";
  body["password"] = encrypted;
  body["platform"] = "WINDOWS";
  body["app"] = "VARN";
  body["client"] = "MARK";
  body["userType"] = "2";
  // `body` carries the request out and the reply's data back, so the lines below read the reply.
  const int result =
      Request(errorText, body, PassportUrl("/api/auth/login"), kRequestPost, false, true);
  if (result < 0)
    return result;

  const auto token = ReplyString(body, "token");
  const auto refreshToken = ReplyString(body, "refreshToken");
  const auto tokenExpiry = ReplyUInt(body, "tokenExpiryDate");
  const auto refreshTokenExpiry = ReplyUInt(body, "refreshTokenExpiryDate");
  // The flag may be missing or null, which counts as not weak; any other type than a boolean makes
  // the reply invalid.
  const Json::Value *weak = ReplyMember(body, "weakPassword");
  // The tokens go into request headers as they are: a line break would add headers of its own.
  if (!token || !refreshToken || !tokenExpiry || !refreshTokenExpiry ||
      HasControlCharacter(*token) || HasControlCharacter(*refreshToken) ||
      (weak != nullptr && !weak->isBool() && !weak->isNull())) {
    errorText = kInvalidJsonText;
    return -11;
  }
  {
    // Setting all four under one lock keeps other threads from pairing a new token with an old
    // lifetime.
    std::lock_guard lock(m_hTokenMutex);
    m_strToken = *token;
    m_strRefreshToken = *refreshToken;
    m_nTokenExpiry = *tokenExpiry;
    m_nRefreshTokenExpiry = *refreshTokenExpiry;
  }
  // The tokens are already stored here, so ModifyPassword can send its request with them.
  // FinishSignIn is skipped: no user data is read and no refresh thread is started.
  if (weak != nullptr && weak->isBool() && weak->asBool()) {
    errorText = kWeakPasswordText;
    return kResultWeakPassword;
  }
  return FinishSignIn(errorText, userName, roleCode, regionId, areaId);
}

int NetwkServer::Reserved(int) { return -1; }

int NetwkServer::LoginByToken(std::string &errorText, std::string &env, std::string token,
                              std::string refreshToken, std::string, std::string,
                              std::string &userName, std::string &roleCode, std::string &regionId,
                              std::string &areaId) {
  // Both go into request headers as they are: a line break would add headers of its own.
  if (HasControlCharacter(token) || HasControlCharacter(refreshToken)) {
    errorText = kBadLaunchTokenText;
    return kResultBadLaunchToken;
  }
  const PlatformSettings settings = Settings();
  // The launch only picks one of the configured server sets: it never names the host the
  // token goes to.
  const ServerSet *set = nullptr;
  if (env.empty()) {
    set = &settings.production;
  } else if (const auto found = settings.environments.find(env);
             found != settings.environments.end()) {
    set = &found->second;
  } else {
    errorText = kUnknownEnvText;
    return kResultNotConfigured;
  }
  if (!set->Configured()) {
    errorText = env.empty() ? kNotConfiguredText : kUnknownEnvText;
    return kResultNotConfigured;
  }
  ConfigureTransport(settings);
  SetBaseUrls(*set);
  // The suffix is added only after the lookup, which needs the bare word. The caller gets "test."
  // back for "test", and that text is not meant for another lookup.
  if (env == "pre" || env == "hw" || env == "test")
    env += ".";
  {
    std::lock_guard lock(m_hTokenMutex);
    m_strToken = std::move(token);
    m_strRefreshToken = std::move(refreshToken);
    // The launch brings no lifetimes, so fixed ones are assumed; the first refresh then comes
    // after 5 days, and its reply replaces them.
    m_nTokenExpiry = kTokenLifetimeByLaunch;
    m_nRefreshTokenExpiry = kRefreshTokenLifetimeByLaunch;
  }
  return FinishSignIn(errorText, userName, roleCode, regionId, areaId);
}

// Expects the tokens and base addresses to be stored already. A failure returns before
// StartRefreshThread but leaves the tokens in place.
int NetwkServer::FinishSignIn(std::string &errorText, std::string &userName, std::string &roleCode,
                              std::string &regionId, std::string &areaId) {
  Json::Value user;
  int result =
      Request(errorText, user, PlatformUrl("/api/user/get_current_user"), kRequestGet, false, true);
  if (result < 0)
    return result;
  const auto name = ReplyString(user, "name");
  const auto areaLevel = ReplyInt(user, "areaLevel");
  const auto userArea = ReplyIdText(user, "areaId");
  const auto userRegion = ReplyIdText(user, "regionId");
  const auto userId = ReplyIdText(user, "id");
  // The user's fields are checked together before the first output is written, so an incomplete
  // reply changes none of them.
  if (!name || !areaLevel || !userArea || !userRegion || !userId) {
    errorText = kInvalidJsonText;
    return -11;
  }
  userName = *name;
  areaId = *userArea;
  regionId = *userRegion;
  g_strUserId = *userId;

  Json::Value roles;
  // The area level becomes part of the service code: level 3 asks for "YYJ3".
  const std::string rolesPath =
      "/api/user-auth/get_user_roles?serviceCode=YYJ" + std::to_string(*areaLevel);
  result = Request(errorText, roles, PlatformUrl(rolesPath), kRequestGet, false, true);
  if (result < 0)
    return result;
  if (!roles.isArray()) {
    errorText = kRolesInvalidText;
    return -1;
  }
  // The first code containing "GLY" wins, else the last one: "A", "BGLY", "C" gives "BGLY", and
  // "A", "C" gives "C". An empty list leaves roleCode unchanged and the sign-in still succeeds.
  std::optional<std::string> picked;
  for (const Json::Value &role : roles) {
    const auto code = ReplyString(role, "code");
    if (!code) {
      errorText = kInvalidJsonText;
      return -11;
    }
    picked = *code;
    if (code->find("GLY") != std::string::npos)
      break;
  }
  if (picked)
    roleCode = *picked;
  StartRefreshThread();
  return result;
}

void NetwkServer::StartRefreshThread() {
  std::lock_guard lock(m_hTokenMutex);
  // The count changes under the mutex that RefreshLoop waits with, so a sign-in between its check
  // and its sleep is not missed.
  ++m_nSignInCount;
  if (m_hRefreshThread.joinable()) {
    // The running thread starts its wait anew with the new lifetime.
    m_hWakeEvent.notify_all();
    return;
  }
  // StopRefreshThread leaves this flag set; without the reset a new thread would end at once.
  m_bStopRefresh = false;
  m_hRefreshThread = std::thread([this] { RefreshLoop(); });
}

// The thread object is moved out under the lock and joined after it is released. RefreshLoop needs
// the same mutex to wake and see the flag, so joining while holding it would deadlock. A second
// caller finds no thread and returns.
void NetwkServer::StopRefreshThread() {
  std::thread thread;
  {
    std::lock_guard lock(m_hTokenMutex);
    m_bStopRefresh = true;
    m_hWakeEvent.notify_all();
    thread = std::move(m_hRefreshThread);
  }
  // A thread cannot join itself, so a call made on the refresh thread detaches it instead.
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
    thread.join();
  else if (thread.joinable())
    thread.detach();
}

// Sleeps for half the token's lifetime, refreshes, and tries again a second after a failure. The
// lock is held except during the wait and the refresh itself.
void NetwkServer::RefreshLoop() {
  int last = 0;
  std::unique_lock lock(m_hTokenMutex);
  while (!m_bStopRefresh) {
    const std::uint64_t signIn = m_nSignInCount;
    const auto wait = last < 0 ? kRetryWait : RefreshWaitFor(m_nTokenExpiry);
    // False means the wait ran out, which is the case that refreshes; true means a stop or a new
    // sign-in. The predicate also absorbs spurious wake-ups.
    const bool woken = m_hWakeEvent.wait_for(
        lock, wait, [&] { return m_bStopRefresh || m_nSignInCount != signIn; });
    if (m_bStopRefresh)
      break;
    if (woken) {
      // A failure of the earlier session must not shorten the wait for the tokens just stored.
      last = 0;
      continue;
    }
    // RefreshToken locks the same mutex, and locking it twice on one thread is undefined.
    lock.unlock();
    std::string scratch;
    last = RefreshToken(scratch);
    lock.lock();
  }
}

// The refresh token is sent twice, in the query and as the Token header. The stored pair is
// replaced only when the whole reply is valid, so after a failure RefreshLoop can retry with the
// old one.
int NetwkServer::RefreshToken(std::string &errorText) {
  std::string refreshToken;
  {
    std::lock_guard lock(m_hTokenMutex);
    refreshToken = m_strRefreshToken;
  }
  Json::Value body;
  const int result =
      Request(errorText, body, PassportUrl("/api/auth/refresh_token?token=" + refreshToken),
              kRequestGet, true, true);
  if (result < 0)
    return result;
  const auto newRefreshToken = ReplyString(body, "refreshToken");
  const auto refreshTokenExpiry = ReplyUInt(body, "refreshTokenExpiryDate");
  const auto token = ReplyString(body, "token");
  const auto tokenExpiry = ReplyUInt(body, "tokenExpiryDate");
  if (!newRefreshToken || !refreshTokenExpiry || !token || !tokenExpiry ||
      HasControlCharacter(*newRefreshToken) || HasControlCharacter(*token)) {
    errorText = kInvalidJsonText;
    return -11;
  }
  std::lock_guard lock(m_hTokenMutex);
  m_strRefreshToken = *newRefreshToken;
  m_nRefreshTokenExpiry = *refreshTokenExpiry;
  m_strToken = *token;
  m_nTokenExpiry = *tokenExpiry;
  return result;
}

int NetwkServer::ModifyPassword(std::string &errorText, const char *newPassword,
                                const char *oldPassword, Json::Value &body) {
  const PlatformSettings settings = Settings();
  if (settings.passwordKey.empty()) {
    errorText = kKeyNotConfiguredText;
    return kResultNotConfigured;
  }
  const std::string newText = newPassword != nullptr ? newPassword : "";
  const std::string oldText = oldPassword != nullptr ? oldPassword : "";
  std::string newEncrypted;
  std::string oldEncrypted;
  if (const int result = EncryptPassword(settings.passwordKey, newText.data(),
                                         static_cast<int>(newText.size()), newEncrypted);
      result < 0)
    return result;
  if (const int result = EncryptPassword(settings.passwordKey, oldText.data(),
                                         static_cast<int>(oldText.size()), oldEncrypted);
      result < 0)
    return result;
  // What the caller passed in `body` is dropped. On success it holds the reply's data, after a
  // failed request still the request.
  body = Json::Value(Json::objectValue);
  body["newPassword"] = newEncrypted;
  body["oldPassword"] = oldEncrypted;
  return Request(errorText, body, PassportUrl("/api/account/modify_password"), kRequestPost, false,
                 true);
}

void NetwkServer::OnTokenInvalid(const std::string &message) {
  // The first thread to see it hands the notice to the UI thread; later ones only fail.
  if (g_tokenInvalidSeen.exchange(true))
    return;
  try {
    InvokeOnUiThread([&] {
      MessageBox(nullptr, message.c_str(), "提示", MB_OK);
      ExitProcess(0);
    });
  } catch (const std::runtime_error &) {
    // The UI thread has ended: the program is shutting down already.
    ExitProcess(0);
  }
}

void ResetTokenInvalidNoticeForTests() { g_tokenInvalidSeen = false; }

NetwkServer *NetwkServerHandle::operator->() const {
  // One atomic load decides the target of the call, so an Install on another thread affects later
  // calls only.
  NetwkServer *installed = m_installed.load();
  return installed != nullptr ? installed : &Default();
}

NetwkServer &NetwkServerHandle::Default() {
  // Built on first use, and by one thread only even when several arrive together, so it does not
  // depend on the order in which globals are constructed.
  static NetwkServer server;
  return server;
}

NetwkServer *NetwkServerHandle::Install(NetwkServer *server) {
  // Returning the earlier pointer lets nested ScopedNetwkServer objects restore each other in
  // reverse order; null stands for the default.
  return m_installed.exchange(server);
}

void GetAppVersionText(std::string &out) { out = "v2.8.8"; }
