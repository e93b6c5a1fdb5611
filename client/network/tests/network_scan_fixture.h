// The test platform with the demo's exam data: schools, rooms, examinees (one exam number
// twice, one examinee without room, seat or class), classes, rescan lists and a newer
// version with its update package.
#pragma once

#include "network_test_support.h"

#include <devserver/ziparchive.h>

#include <json/reader.h>

inline Json::Value ScanFixture() {
  Json::Value fixture = TestFixture();
  const Json::Value demo = devserver::DevServer::LoadFixture(DEVSERVER_DEMO_FIXTURE);
  for (const char *key : {"exams", "courses", "counties", "schools", "rooms", "students", "classes",
                          "rescans", "version"})
    fixture[key] = demo[key];
  return fixture;
}

class ScanPlatformTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    StartServer(ScanFixture());
    ASSERT_EQ(SignIn(), 200);
  }

  // The JSON array of the first entry of a downloaded archive.
  static Json::Value ArchiveArray(const std::string &bytes) {
    const auto entries = devserver::ReadZip(bytes);
    Json::Value array;
    if (!entries || entries->empty() || !Json::Reader().parse(entries->front().second, array))
      return Json::Value();
    return array;
  }
};
