#include <ui/event.h>

#include <algorithm>

namespace DuiLib {

void CEventSource::operator-=(const CDelegate &delegate) {
  auto found = std::find_if(m_delegates.begin(), m_delegates.end(),
                            [&](const CDelegate &d) { return d.SameAs(delegate); });
  if (found != m_delegates.end())
    m_delegates.erase(found);
}

bool CEventSource::operator()(void *param) const {
  // A handler may change the chain; walk a copy.
  auto delegates = m_delegates;
  for (const auto &delegate : delegates)
    if (!delegate(param))
      return false;
  return true;
}

} // namespace DuiLib
