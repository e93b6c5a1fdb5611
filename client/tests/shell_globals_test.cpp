#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "chinesecollate.h"
#include "globals.h"
#include "shell_test_support.h"

// What callers rely on at start: no log file until something asks for the logger, and no chat
// robot until start-up reads its setting (an empty webhook means it is not configured).
TEST(Globals, NoLoggerAndNoRobotUntilAsked) {
  EXPECT_FALSE(g_pAppLogger);
  EXPECT_TRUE(g_strRobotWebhook.empty());
}

TEST(Globals, ChineseCollationSortsNamesByPinyin) {
  ASSERT_TRUE(HasChineseCollator(g_localeChinese));
  ASSERT_EQ(g_pCollateChinese, &std::use_facet<std::collate<char>>(g_localeChinese));
  // Code-point order would put 张 first and 阿 last.
  std::vector<std::string> names = {"张三", "李四", "王五", "赵六", "阿明", "陈晨", "白雪"};
  const std::vector<std::string> pinyinOrder = {"阿明", "白雪", "陈晨", "李四",
                                                "王五", "张三", "赵六"};
  std::sort(names.begin(), names.end(), g_localeChinese);
  EXPECT_EQ(names, pinyinOrder);

  // Sort keys order the names the same way.
  std::vector<std::string> keys;
  for (const std::string &name : pinyinOrder)
    keys.push_back(g_pCollateChinese->transform(name.data(), name.data() + name.size()));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(g_pCollateChinese->compare(
                pinyinOrder[0].data(), pinyinOrder[0].data() + pinyinOrder[0].size(),
                pinyinOrder[0].data(), pinyinOrder[0].data() + pinyinOrder[0].size()),
            0);
}

TEST(Globals, AProcessBuildsAndDestroysThemWithoutADisplay) {
  shelltest::TempFolder folder;
  const auto child = shelltest::CopyChild(folder.path());
  const char *display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  // One run that never logs, one whose logger is shut down last at exit.
  const int quiet = shelltest::RunChild(child, "no-log");
  const int logged = shelltest::RunChild(child, "log-race");
  if (display != nullptr)
    setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_TRUE(WIFEXITED(quiet) && WEXITSTATUS(quiet) == 0) << quiet;
  EXPECT_TRUE(WIFEXITED(logged) && WEXITSTATUS(logged) == 0) << logged;
}
