#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "robotwebhook.h"
#include "shell_test_support.h"

namespace {

class RobotWebhookTest : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv(kRobotWebhookEnvironment);
    unsetenv(kRobotTokenEnvironment);
  }
  void TearDown() override { SetUp(); }

  std::filesystem::path Ini(const std::string &robotSection) const {
    const std::filesystem::path file = m_folder.path() / "varnel.ini";
    std::ofstream(file) << "[Server]\nLogin1=https://passport.example\n[Robot]\n" << robotSection;
    return file;
  }

private:
  shelltest::TempFolder m_folder;
};

} // namespace

TEST_F(RobotWebhookTest, AddressAndTokenFromTheIniFile) {
  const RobotWebhook robot =
      ReadRobotWebhook(Ini("Webhook=https://chat.example/robot/send\nAccessToken=00ff\n"));
  EXPECT_TRUE(robot.Configured());
  EXPECT_EQ(robot.address, "https://chat.example/robot/send?access_token=00ff");
  EXPECT_EQ(robot.problem, "");
}

TEST_F(RobotWebhookTest, TheEnvironmentWins) {
  setenv(kRobotTokenEnvironment, "beef", 1);
  setenv(kRobotWebhookEnvironment, "https://other.example/robot/send?lang=zh", 1);
  const RobotWebhook robot =
      ReadRobotWebhook(Ini("Webhook=https://chat.example/robot/send\nAccessToken=00ff\n"));
  EXPECT_EQ(robot.address, "https://other.example/robot/send?lang=zh&access_token=beef");
}

TEST_F(RobotWebhookTest, WithoutAUsableSettingNothingIsSentAndTheReasonHidesTheToken) {
  const struct {
    const char *section;
    const char *reason;
  } cases[] = {
      {"AccessToken=00ff\n", "webhook not configured"},
      {"Webhook=https://chat.example/robot/send\n", "access token not configured"},
      {"Webhook=http://chat.example/robot/send\nAccessToken=00ff\n", "not an https address"},
      {"Webhook=https://chat.example/robot/send\nAccessToken=00ff&at=all\n",
       "characters a token cannot have"},
  };
  for (const auto &c : cases) {
    const RobotWebhook robot = ReadRobotWebhook(Ini(c.section));
    EXPECT_FALSE(robot.Configured()) << c.section;
    EXPECT_NE(robot.problem.find(c.reason), std::string::npos) << robot.problem;
    EXPECT_EQ(robot.problem.find("00ff"), std::string::npos);
  }
}
