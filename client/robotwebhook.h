// The chat robot that receives log-upload notices: its webhook address and access token are
// settings, never part of the program. The environment wins over the ini file:
//   VARNEL_ROBOT_WEBHOOK or [Robot] Webhook      https address of the robot's send endpoint
//   VARNEL_ROBOT_TOKEN   or [Robot] AccessToken  the robot's access token
#pragma once

#include <filesystem>
#include <string>

inline constexpr char kRobotWebhookEnvironment[] = "VARNEL_ROBOT_WEBHOOK";
inline constexpr char kRobotTokenEnvironment[] = "VARNEL_ROBOT_TOKEN";

struct RobotWebhook {
  // The address with "access_token=<token>" in its query; empty when not usable.
  std::string address;
  // Why it is empty, for the log; never holds the token.
  std::string problem;

  bool Configured() const { return !address.empty(); }
};

// From the environment and the program's ini file.
RobotWebhook ReadRobotWebhook();
RobotWebhook ReadRobotWebhook(const std::filesystem::path &iniFile);
