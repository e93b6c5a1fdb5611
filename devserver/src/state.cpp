/*
 * Holds in memory what a development server answers from: a JSON fixture, sessions, tracking
 * records, robot messages and stored objects. The constructor keeps the fixture and Reset copies
 * it into m_data, so edits such as a changed password last only until the next Reset. A session is
 * stored under its refresh token, and m_tokens leads from an access token to that key. The methods
 * lock m_mutex themselves and hand out copies, so callers hold no reference into the state.
 */
#include <devserver/state.h>

#include <net/crypto.h>

#include <openssl/rand.h>

#include <stdexcept>

namespace devserver {
namespace {

// Gives 48 hex characters for 24 random bytes. Throws when OpenSSL has no random bytes, so a
// predictable token is not issued in that case.
std::string RandomToken() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes");
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    // High half first: byte 0xAF becomes "af" (0xAF >> 4 is 10, 0xAF & 15 is 15).
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Falls back when the value is missing, negative, not a number or too large for 32 bits. Zero is
// accepted, and tokens then expire at once because the expiry checks use >=.
std::uint32_t LifetimeOf(const Json::Value &fixture, const char *key, std::uint32_t fallback) {
  const Json::Value &value = fixture[key];
  return value.isUInt() ? value.asUInt() : fallback;
}

// Lets ids and accounts be written in the fixture as strings or whole numbers: 17 and "17" both
// compare equal to "17". Other kinds of value give an empty string.
std::string TextOf(const Json::Value &value) {
  if (value.isString())
    return value.asString();
  if (value.isIntegral())
    return value.asString();
  return {};
}

} // namespace

ServiceState::ServiceState(Json::Value fixture) : m_fixture(std::move(fixture)) {
  // Reset looks up members by key, which JsonCpp allows only on an object or null, so this check
  // has to come first.
  if (!m_fixture.isObject())
    throw std::runtime_error("the fixture is not a JSON object");
  Reset();
}

Json::Value ServiceState::DataMember(const std::string &key) const {
  std::lock_guard lock(m_mutex);
  return m_data.isMember(key) ? m_data[key] : Json::Value();
}

// Returns a copy of the first match. Without a "users" member the loop runs zero times, and
// entries that are not objects are skipped because they cannot be indexed by key.
std::optional<Json::Value> ServiceState::UserByAccount(const std::string &account) const {
  std::lock_guard lock(m_mutex);
  for (const Json::Value &user : m_data["users"])
    if (user.isObject() && TextOf(user["account"]) == account)
      return user;
  return std::nullopt;
}

std::optional<Json::Value> ServiceState::UserById(const std::string &id) const {
  std::lock_guard lock(m_mutex);
  for (const Json::Value &user : m_data["users"])
    if (user.isObject() && TextOf(user["id"]) == id)
      return user;
  return std::nullopt;
}

// Edits m_data and leaves m_fixture alone, so Reset brings the old password back. The loop does
// not stop at the first match, and an unknown id changes nothing.
void ServiceState::SetUserPassword(const std::string &id, const std::string &password) {
  std::lock_guard lock(m_mutex);
  for (Json::Value &user : m_data["users"])
    if (user.isObject() && TextOf(user["id"]) == id) {
      user["password"] = password;
      user["weakPassword"] = false;
    }
}

std::string ServiceState::PasswordKey() const {
  std::lock_guard lock(m_mutex);
  return m_data["passwordKey"].isString() ? m_data["passwordKey"].asString() : std::string();
}

Session ServiceState::IssueSession(const std::string &userId) {
  std::lock_guard lock(m_mutex);
  // Both tokens are drawn before either map is touched, so a throw from RandomToken leaves the
  // state as it was. The lifetimes are fixed here; a later SetTokenLifetimes affects only sessions
  // issued after it.
  Session session{userId, RandomToken(), RandomToken(), m_tokenLifetime, m_refreshTokenLifetime};
  const auto now = Clock::now();
  m_sessions[session.refreshToken] = {session, now + std::chrono::seconds(m_tokenLifetime),
                                      now + std::chrono::seconds(m_refreshTokenLifetime)};
  m_tokens[session.token] = session.refreshToken;
  return session;
}

// Goes from access token to refresh token to session. The second lookup can also miss, so both
// iterators are checked before use.
std::optional<Session> ServiceState::SessionOfToken(const std::string &token) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_tokens.find(token);
  if (token.empty() || found == m_tokens.end())
    return std::nullopt;
  const auto live = m_sessions.find(found->second);
  if (live == m_sessions.end() || Clock::now() >= live->second.tokenExpires)
    return std::nullopt;
  return live->second.session;
}

std::optional<Session> ServiceState::SessionOfRefreshToken(const std::string &refreshToken) const {
  std::lock_guard lock(m_mutex);
  const auto live = m_sessions.find(refreshToken);
  if (refreshToken.empty() || live == m_sessions.end() ||
      Clock::now() >= live->second.refreshTokenExpires)
    return std::nullopt;
  return live->second.session;
}

// Trades a live refresh token for a new session of the same user. Check and expiry happen under
// one lock, so of two calls racing with the same token only one succeeds. The locked block ends
// before IssueSession, which locks m_mutex itself.
std::optional<Session> ServiceState::RenewSession(const std::string &refreshToken) {
  std::string userId;
  {
    std::lock_guard lock(m_mutex);
    // The entry is expired rather than erased, since SessionOfToken still needs it to resolve the
    // old access token.
    const auto live = m_sessions.find(refreshToken);
    if (refreshToken.empty() || live == m_sessions.end() ||
        Clock::now() >= live->second.refreshTokenExpires)
      return std::nullopt;
    userId = live->second.session.userId;
    // The old access token stays valid until it expires: requests already on their way
    // must not fail.
    live->second.refreshTokenExpires = Clock::now();
  }
  return IssueSession(userId);
}

void ServiceState::SetTokenLifetimes(std::uint32_t tokenSeconds,
                                     std::uint32_t refreshTokenSeconds) {
  std::lock_guard lock(m_mutex);
  m_tokenLifetime = tokenSeconds;
  m_refreshTokenLifetime = refreshTokenSeconds;
}

// Forgets the sessions outright instead of moving their expiry times, so the access and refresh
// tokens issued so far become unknown. The two maps are cleared together because m_tokens holds
// keys of m_sessions.
void ServiceState::ExpireTokens() {
  std::lock_guard lock(m_mutex);
  m_sessions.clear();
  m_tokens.clear();
}

void ServiceState::AddTrackingRecord(const std::string &kind, const Json::Value &record) {
  std::lock_guard lock(m_mutex);
  // A kind seen for the first time starts as a null value and is turned into an array here.
  Json::Value &list = m_trackingRecords[kind];
  if (!list.isArray())
    list = Json::Value(Json::arrayValue);
  list.append(record);
}

Json::Value ServiceState::TrackingRecords(const std::string &kind) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_trackingRecords.find(kind);
  // An unknown kind gives an empty array rather than null, so callers can treat both cases as a
  // list.
  return found != m_trackingRecords.end() ? found->second : Json::Value(Json::arrayValue);
}

void ServiceState::AddRobotMessage(const Json::Value &message) {
  std::lock_guard lock(m_mutex);
  m_robotMessages.append(message);
}

Json::Value ServiceState::RobotMessages() const {
  std::lock_guard lock(m_mutex);
  return m_robotMessages;
}

void ServiceState::PutObject(const std::string &key, std::string bytes) {
  std::lock_guard lock(m_mutex);
  m_objects[key] = std::move(bytes);
}

std::optional<std::string> ServiceState::GetObject(const std::string &key) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_objects.find(key);
  if (found == m_objects.end())
    return std::nullopt;
  return found->second;
}

// Copies the whole map under the lock, so a caller can walk it while other threads store objects.
std::map<std::string, std::string> ServiceState::Objects() const {
  std::lock_guard lock(m_mutex);
  return m_objects;
}

// Returns to the state the fixture describes, dropping sessions, records, messages and objects
// stored since. The default lifetimes are 7200 s, two hours, and 604800 s, seven days.
void ServiceState::Reset() {
  std::lock_guard lock(m_mutex);
  m_data = m_fixture;
  m_tokenLifetime = LifetimeOf(m_fixture, "tokenExpirySeconds", 7200);
  m_refreshTokenLifetime = LifetimeOf(m_fixture, "refreshTokenExpirySeconds", 604800);
  m_sessions.clear();
  m_tokens.clear();
  m_trackingRecords.clear();
  m_robotMessages = Json::Value(Json::arrayValue);
  m_objects.clear();
  const Json::Value &objects = m_fixture["objects"];
  // The fixture carries object contents as Base64 text. An entry that does not decode is left out,
  // and a missing "objects" member has no names to loop over.
  for (const std::string &key : objects.getMemberNames())
    if (auto bytes = net::Base64Decode(objects[key].asString()))
      m_objects[key] = std::move(*bytes);
}

} // namespace devserver
