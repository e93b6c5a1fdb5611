// Business-log service: the tracking records. A sign-in's record arrives before the client
// holds a token, so the auth records need none.
#include "routes.h"

namespace devserver {

void AddBusinessLogRoutes(RouteContext &context) {
  ServiceState &state = context.state;
  context.router.Post("/business-log/api/tracking-log/auth",
                      [&state](const auto &request, auto &response) {
                        const auto body = RequireJsonBody(request, response);
                        if (!body)
                          return;
                        state.AddTrackingRecord("auth", *body);
                        SendData(response, Json::Value());
                      });
  context.router.Post("/business-log/api/tracking-log/biz",
                      [&state](const auto &request, auto &response) {
                        if (!RequireToken(state, request, response))
                          return;
                        const auto body = RequireJsonBody(request, response);
                        if (!body)
                          return;
                        state.AddTrackingRecord("biz", *body);
                        SendData(response, Json::Value());
                      });
}

} // namespace devserver
