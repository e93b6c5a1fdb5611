// Mark service: student papers and scan results.
#include "routes.h"

namespace devserver {

void AddPapersRoutes(RouteContext &) {}

} // namespace devserver
