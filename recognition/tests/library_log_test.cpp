/*
 * Checks the log file, the replaceable notifier and the debug folders by what they leave on disk.
 * The log tests share one logger and one daily file, which may already hold other lines, so they
 * search the text instead of comparing all of it. The notifier and the working directory belong to
 * the whole process, and each test that changes one puts the earlier value back.
 */
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "Quillon.h"
#include <quillon/debug_folders.h>
#include <quillon/library_log.h>

namespace fs = std::filesystem;

namespace {

// Uses the local date, as the file name does; UTC would name another day for part of the day.
std::string TodaysLogName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32];
  std::strftime(name, sizeof name, "Quillon_%Y-%m-%d", &local);
  return name;
}

TEST(LibraryLogTest, WritesTheDailyFileBesideTheHostWithThePattern) {
  quillon::GetLogger()->info("title, match_template:{:03.2f}, content:{}, result:{}", 0.5, "A",
                             "B");
  // Pushes buffered lines out to the file before it is read back.
  quillon::GetLogger()->flush();
  const fs::path file = fs::path(quillon::HostWritableFolder()) / "logs" / TodaysLogName();
  ASSERT_TRUE(fs::exists(file)) << file;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[Quillon\]\[\d+\] )"
                        R"(title, match_template:0\.50, content:A, result:B\r\n)");
  EXPECT_TRUE(std::regex_search(text.str(), line)) << text.str();
  EXPECT_EQ(quillon::GetLogger(), quillon::GetLogger()) << "one logger per process";
}

std::vector<std::pair<std::string, std::string>> g_shown;

TEST(NotifierTest, HostNotifierReplacesTheDefaultWhichLogsWithoutBlocking) {
  const QuillonNotifier previous =
      SetQuillonNotifier([](const std::string &caption, const std::string &text) {
        g_shown.emplace_back(caption, text);
      });
  quillon::NotifyMessage("RecognizeBarcode", "bad barcode region");
  EXPECT_EQ(g_shown, (decltype(g_shown){{"RecognizeBarcode", "bad barcode region"}}));

  SetQuillonNotifier(previous);
  // Nothing is flushed here, so the default notifier itself must have brought its line to the
  // file.
  quillon::NotifyMessage("RecognizeObjects", "default notifier text");
  std::ifstream in(fs::path(quillon::HostWritableFolder()) / "logs" / TodaysLogName(),
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("RecognizeObjects: default notifier text\r\n"), std::string::npos);
  EXPECT_EQ(g_shown.size(), 1u);
}

TEST(DebugFoldersTest, CreatesTheThreeFoldersInsideOut) {
  const fs::path work = fs::temp_directory_path() / "quillon-debug-test";
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path previous = fs::current_path();
  // The folders are created relative to the working directory, so the test moves into its own
  // folder first.
  fs::current_path(work);
  quillon::CreateDebugFolders("x");
  // The slash becomes an underscore, which keeps the result inside the out folder as .._escape.
  quillon::CreateDebugFolders("../escape");
  // Backslashes separate the levels even where the system uses slashes.
  quillon::MakeDirectoryLevels("a\\b\\c\\file.png");
  fs::current_path(previous);

  for (const char *leaf : {"bin", "result_c", "result_r"}) {
    EXPECT_TRUE(fs::is_directory(work / "out" / "x" / leaf)) << leaf;
    EXPECT_TRUE(fs::is_directory(work / "out" / ".._escape" / leaf)) << leaf;
  }
  EXPECT_FALSE(fs::exists(work / "escape"));
  EXPECT_TRUE(fs::is_directory(work / "a" / "b" / "c"));
  fs::remove_all(work);
}

} // namespace
