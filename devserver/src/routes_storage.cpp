// Object storage: signed puts and gets of stored objects.
#include "routes.h"

namespace devserver {

void AddStorageRoutes(RouteContext &) {}

} // namespace devserver
