// Mark service: exams, courses, templates, answer keys and objective questions.
#include "routes.h"

namespace devserver {

void AddTemplatesRoutes(RouteContext &) {}

} // namespace devserver
