// Every service's routes; AddAllRoutes registers them in this order.
#pragma once

#include <devserver/router.h>

namespace devserver {

// Gives each service one function that adds its handlers to the context's router, so that
// DevServer::Start needs a single call.
void AddPassportRoutes(RouteContext &context);
void AddPlatformRoutes(RouteContext &context);
void AddBusinessLogRoutes(RouteContext &context);
void AddRobotRoutes(RouteContext &context);
void AddTemplatesRoutes(RouteContext &context);
void AddQueriesRoutes(RouteContext &context);
void AddStudentsRoutes(RouteContext &context);
void AddDownloadsRoutes(RouteContext &context);
void AddPapersRoutes(RouteContext &context);
void AddSummaryRoutes(RouteContext &context);
void AddStorageRoutes(RouteContext &context);

// Where patterns overlap, the one registered first answers, so moving a call can change behaviour.
// A new service needs a declaration above and a call here.
inline void AddAllRoutes(RouteContext &context) {
  AddPassportRoutes(context);
  AddPlatformRoutes(context);
  AddBusinessLogRoutes(context);
  AddRobotRoutes(context);
  AddTemplatesRoutes(context);
  AddQueriesRoutes(context);
  AddStudentsRoutes(context);
  AddDownloadsRoutes(context);
  AddPapersRoutes(context);
  AddSummaryRoutes(context);
  AddStorageRoutes(context);
}

} // namespace devserver
