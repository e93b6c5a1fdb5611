// Shared set-up of the toolkit tests: an offscreen application, the test kit and the
// folder of the fixture skins.
#pragma once

#include <ui/testing/ui_test_kit.h>

#include <gtest/gtest.h>

#include <string>

class UiTest : public ::testing::Test {
protected:
  void SetUp() override {
    uitest::EnsureApplication();
    DuiLib::CPaintManagerUI::SetResourcePath(UI_TEST_DIR);
    kit = std::make_unique<uitest::UiTestKit>();
  }
  void TearDown() override { kit.reset(); }
  static std::string Fixture(const char *name) { return std::string(UI_TEST_DIR) + "/" + name; }
  static std::string Skin(const std::string &body, const char *size = "400,300") {
    return std::string("<Window size=\"") + size + "\">" + body + "</Window>";
  }

  std::unique_ptr<uitest::UiTestKit> kit;
};
