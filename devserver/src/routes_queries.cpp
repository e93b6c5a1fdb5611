// Mark and exam services: result and student queries, rooms, statistics, rescan lists, and the
// update service's version check.
#include "routes.h"

namespace devserver {

void AddQueriesRoutes(RouteContext &) {}

} // namespace devserver
