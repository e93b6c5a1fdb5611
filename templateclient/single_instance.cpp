/*
 * Carries a later start's request to show the window to the process that holds the lock. serve
 * opens the socket only for that process and leaves requests other than "show" without an answer;
 * askFirstToShow counts a failed connection or a different answer text as false.
 */
#include "single_instance.h"

namespace {

constexpr char kShow[] = "show";
constexpr char kShown[] = "ok";

} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, std::string_view name)
    : m_socketPath(folder / (std::string(name) + ".socket")), m_lock(folder, name) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::serve(std::function<void()> show) {
  if (!isFirst())
    return false;
  return m_channel.Listen(m_socketPath,
                          [show](const QByteArray &request) -> std::optional<QByteArray> {
                            if (request != kShow)
                              return std::nullopt;
                            show();
                            return QByteArray(kShown);
                          });
}

bool SingleInstance::askFirstToShow(int timeoutMilliseconds) {
  win::InstanceCall call(timeoutMilliseconds);
  return call.Connect(m_socketPath) && call.Ask(kShow) == QByteArray(kShown);
}
