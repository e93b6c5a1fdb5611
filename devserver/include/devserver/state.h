// The devserver's state: the fixture's collections as they change, the sign-in sessions,
// the tracking records, the robot's messages and the stored objects. Every member is safe
// to call from the server's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <json/value.h>

namespace devserver {

struct Session {
  std::string userId;
  std::string token;
  std::string refreshToken;
  std::uint32_t tokenLifetime = 0;        // seconds
  std::uint32_t refreshTokenLifetime = 0; // seconds
};

class ServiceState {
public:
  explicit ServiceState(Json::Value fixture);

  // The fixture's collections as they are now ("users", "exams", ...): `work` runs under
  // the state's lock and may change them.
  template <class Work> auto WithData(Work &&work) {
    std::lock_guard lock(m_mutex);
    return work(m_data);
  }
  // A copy of one member of the data (null when missing).
  Json::Value DataMember(const std::string &key) const;

  // The user of an account, or of an id (copies).
  std::optional<Json::Value> UserByAccount(const std::string &account) const;
  std::optional<Json::Value> UserById(const std::string &id) const;
  // Replaces a user's password (by id).
  void SetUserPassword(const std::string &id, const std::string &password);
  std::string PasswordKey() const;

  // Sessions: a new pair of tokens for the user with the lifetimes in force.
  Session IssueSession(const std::string &userId);
  // The session of a token that has not expired.
  std::optional<Session> SessionOfToken(const std::string &token) const;
  std::optional<Session> SessionOfRefreshToken(const std::string &refreshToken) const;
  // Replaces the session's tokens with new ones.
  std::optional<Session> RenewSession(const std::string &refreshToken);
  void SetTokenLifetimes(std::uint32_t tokenSeconds, std::uint32_t refreshTokenSeconds);
  // Every token issued so far stops being valid.
  void ExpireTokens();

  // Records posted to the business-log service ("auth" or "biz").
  void AddTrackingRecord(const std::string &kind, const Json::Value &record);
  Json::Value TrackingRecords(const std::string &kind) const;
  // Notices the chat robot received.
  void AddRobotMessage(const Json::Value &message);
  Json::Value RobotMessages() const;

  // Object storage: bucket/key -> bytes.
  void PutObject(const std::string &key, std::string bytes);
  std::optional<std::string> GetObject(const std::string &key) const;
  std::map<std::string, std::string> Objects() const;

  // Back to the fixture.
  void Reset();

private:
  using Clock = std::chrono::steady_clock;
  struct LiveSession {
    Session session;
    Clock::time_point tokenExpires;
    Clock::time_point refreshTokenExpires;
  };

  mutable std::mutex m_mutex;
  const Json::Value m_fixture;
  Json::Value m_data;
  std::uint32_t m_tokenLifetime = 7200;
  std::uint32_t m_refreshTokenLifetime = 604800;
  std::map<std::string, LiveSession> m_sessions; // by refresh token
  std::map<std::string, std::string> m_tokens;   // token -> refresh token
  std::map<std::string, Json::Value> m_trackingRecords;
  Json::Value m_robotMessages{Json::arrayValue};
  std::map<std::string, std::string> m_objects;
};

} // namespace devserver
