// twainscan lists the sources and scans one into BMP files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The command's exit status and what it printed.
std::pair<int, std::string> RunTwainscan(const std::string &arguments) {
  // Leak checks stay with the test program: the command's SANE backend unloads before its
  // own check could name what the backend left behind.
  const std::string command =
      "ASAN_OPTIONS=detect_leaks=0 " + std::string(TWAINSCAN) + " " + arguments + " 2>&1";
  FILE *pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    output += buffer;
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(Twainscan, ListsAndScansIntoBmpFiles) {
  auto [listed, list] = RunTwainscan("--list");
  EXPECT_EQ(listed, 0);
  EXPECT_NE(list.find("frontend-tester (test:0)"), std::string::npos) << list;

  const auto out =
      std::filesystem::temp_directory_path() / ("twainscan-" + std::to_string(::getpid()));
  auto [scanned, report] =
      RunTwainscan("--source 'frontend-tester (test:0)' --count 2 --dpi 50 --out " + out.string());
  EXPECT_EQ(scanned, 0) << report;
  for (const char *name : {"page-001.bmp", "page-002.bmp"}) {
    std::ifstream file(out / name, std::ios::binary);
    char magic[2] = {};
    file.read(magic, 2);
    EXPECT_EQ(std::string(magic, 2), "BM") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out / "page-003.bmp"));
  std::filesystem::remove_all(out);

  EXPECT_EQ(RunTwainscan("--source 'no such scanner' --out " + out.string()).first, 1);
  EXPECT_EQ(RunTwainscan("--list --colour --bogus").first, 2);
}

} // namespace
