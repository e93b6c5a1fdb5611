#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "chinesecollate.h"
#include "globals.h"
#include "shell_test_support.h"

TEST(Globals, StartEmptyWithTheirDesignedValues) {
  EXPECT_FALSE(g_pAppLogger); // nothing here asked for the logger
  for (const std::string *text :
       {&g_strRobotWebhook, &g_strAccount, &g_strUserName, &g_strUserId, &g_strLoginPassword,
        &g_strUserRoles, &g_strRegionId, &g_strAreaId, &g_strLastExamPattern,
        &g_strLastCourseTemplate, &g_strTemplateConfig, &g_strScannerName})
    EXPECT_TRUE(text->empty());
  EXPECT_TRUE(std::all_of(std::begin(g_strChosenIds), std::end(g_strChosenIds),
                          [](const std::string &id) { return id.empty(); }));
  EXPECT_TRUE(g_mapExamFlag.empty());
  EXPECT_EQ(g_nUploadedBytes.load(), 0);
  EXPECT_STREQ(g_strUploadEndedMsg, "已结束阅卷，请继续阅卷后再上传试卷！");

  ASSERT_EQ(std::size(g_PrinterModels), 3u);
  EXPECT_STREQ(g_PrinterModels[0].driverName, "ZDesigner GT800 (EPL)");
  EXPECT_EQ(g_PrinterModels[0].kind, PrinterKind::Zebra);
  EXPECT_STREQ(g_PrinterModels[2].driverName, "POSTEK E3/200");
  EXPECT_EQ(g_PrinterModels[2].kind, PrinterKind::Postek);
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
