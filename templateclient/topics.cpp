/*
 * Maps topics to sessions through weak pointers, so a subscription never keeps a connection alive;
 * readers skip expired entries and unsubscribe erases them.
 */
#include "topics.h"

void Topics::subscribe(const std::string &topic, const std::shared_ptr<Session> &session) {
  m_subscriptions.emplace(topic, session);
}

void Topics::unsubscribe(const std::string &topic, const Session *session) {
  auto [first, last] = m_subscriptions.equal_range(topic);
  while (first != last) {
    const auto subscriber = first->second.lock();
    // Expired entries of the topic go too, and so does every duplicate of the session.
    if (!subscriber || subscriber.get() == session)
      first = m_subscriptions.erase(first);
    else
      ++first;
  }
}

std::vector<std::shared_ptr<Session>> Topics::subscribers(const std::string &topic) {
  std::vector<std::shared_ptr<Session>> live;
  auto [first, last] = m_subscriptions.equal_range(topic);
  for (; first != last; ++first)
    if (auto subscriber = first->second.lock())
      live.push_back(std::move(subscriber));
  return live;
}
