// The client's settings for a devserver started in-process with a fixture (the screens
// tools that show pages with the platform's data).
#pragma once

#include <network/netwkserver.h>

#include <devserver/devserver.h>

inline PlatformSettings DemoPlatformSettings(const devserver::DevServer &server,
                                             const Json::Value &fixture) {
  PlatformSettings settings;
  settings.production = {server.BaseUrl("/passport"), server.BaseUrl("/platform"),
                         server.BaseUrl("/mark"), server.BaseUrl("/exam")};
  settings.apiDomain = "exam.invalid";
  settings.passwordKey = fixture["passwordKey"].asString();
  settings.storage = {server.BaseUrl(""), fixture["storage"]["accessKeyId"].asString(),
                      fixture["storage"]["accessKeySecret"].asString()};
  settings.transport.allowLoopbackHttp = true;
  return settings;
}
