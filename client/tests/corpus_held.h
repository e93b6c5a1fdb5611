// What devserver holds of the generated corpus course, as its summary tells: for tests that
// walk the client against it.
#pragma once

#include <devserver/corpuscourse.h>
#include <devserver/devserver.h>
#include <devserver/router.h>

#include <gtest/gtest.h>
#include <httplib.h>

inline Json::Value HeldCorpusCourse(const devserver::DevServer &server) {
  httplib::Client client("127.0.0.1", server.Port());
  const auto reply = client.Get("/devserver/summary");
  EXPECT_TRUE(reply && reply->status == 200);
  const Json::Value summary =
      reply ? devserver::ParseText(reply->body).value_or(Json::Value()) : Json::Value();
  for (const Json::Value &course : summary["courses"])
    if (course["courseId"] == devserver::kCorpusCourseId)
      return course;
  ADD_FAILURE() << "the summary lacks the course";
  return Json::Value();
}
