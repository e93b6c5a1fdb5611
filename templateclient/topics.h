// The topics of the server: every connection subscribes to the topic of its client id, and a
// reply published to a client id reaches every connection of that id. Server thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class Session;

class Topics {
public:
  void subscribe(const std::string &topic, const std::shared_ptr<Session> &session);
  void unsubscribe(const std::string &topic, const Session *session);
  // The live connections of the topic.
  std::vector<std::shared_ptr<Session>> subscribers(const std::string &topic);

private:
  std::multimap<std::string, std::weak_ptr<Session>> m_subscriptions;
};
