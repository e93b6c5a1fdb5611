/*
 * Runs the settings store and the INI reader against a private folder. The fixture points the XDG
 * configuration and data variables there before each test and puts them back afterwards, so a test
 * starts with an empty store and leaves the user's settings alone. Values are written through one
 * helper and read back through another, with the return codes checked on both sides.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "settings.h"

namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
  // The old values are saved before the variables are overwritten, since TearDown restores from
  // them.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
      oldConfig_ = old;
    if (const char *old = std::getenv("XDG_DATA_HOME"))
      oldData_ = old;
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  }
  void TearDown() override {
    Restore("XDG_CONFIG_HOME", oldConfig_);
    Restore("XDG_DATA_HOME", oldData_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A variable that was unset must be removed again; setting it to an empty text would be a
  // different state.
  static void Restore(const char *name, const std::optional<std::string> &value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

  fs::path folder_;
  std::optional<std::string> oldConfig_;
  std::optional<std::string> oldData_;
};

} // namespace

TEST_F(Settings, FirstStartReadsDefaults) {
  const std::pair<const char *, int> integers[] = {
      {"LocalNetwk", 1},        {"LocalScan", 0},     {"ImageResolutionScale", 2},
      {"ImageGrayLevel", 0},    {"Thread", 0},        {"AnchorCheck", 1},
      {"MarkAnchorsInPage", 1}, {"ExamViewCheck", 0}, {"IsDogEar", 1},
      {"IsMissExam", 1},        {"IsRotate", 0}};
  for (const auto &[name, value] : integers)
    EXPECT_EQ(ReadSettingInt(name), value) << name;
  // With no LocalDirt stored, the data root falls back to XDG_DATA_HOME.
  EXPECT_EQ(DataRootFolder(), (folder_ / "data").string());
  EXPECT_FALSE(ReadRegistryText("PrintLabels", 1024));
}

TEST_F(Settings, RegistryHelpersReportWhatCallersTest) {
  std::int32_t value = 7;
  // A missing value returns -2 and leaves the buffer alone, so callers can preset a default and
  // ignore the result.
  EXPECT_EQ(ReadRegistryValue("Thread", &value, sizeof(value)), -2);
  EXPECT_EQ(value, 7); // preset default survives

  ASSERT_EQ(WriteRegistryInt("Thread", 2), 0);
  // A successful read returns the number of bytes, here the 4 of an int32.
  EXPECT_EQ(ReadRegistryValue("Thread", &value, sizeof(value)), 4);
  EXPECT_EQ(value, 2);

  const char root[] = "/srv/scans"; // with its NUL, as the settings page writes it
  ASSERT_EQ(WriteRegistryValue("LocalDirt", root, sizeof(root)), 0);
  char small[4] = {'s', 'a', 'm', 'e'};
  // The stored value takes 11 bytes, 10 characters and the NUL, so a buffer of 4 fails and is not
  // partly filled.
  EXPECT_EQ(ReadRegistryValue("LocalDirt", small, sizeof(small)), -234);
  EXPECT_EQ(std::string(small, 4), "same");
  EXPECT_EQ(DataRootFolder(), "/srv/scans");

  // The sign-in dialog writes its texts without NUL; readers terminate after the bytes.
  ASSERT_EQ(WriteRegistryText("LoginName", "教师01", false), 0);
  // Zeroed and read with one byte less than its size, so a terminator always follows the text.
  char name[128] = {};
  EXPECT_EQ(ReadRegistryValue("LoginName", name, 127), static_cast<int>(std::strlen("教师01")));
  EXPECT_EQ(ReadRegistryText("LoginName", 127), "教师01");

  // An empty text with a non-null pointer stores a value of length 0; only a null pointer deletes.
  // Deleting what is already gone returns -2.
  ASSERT_EQ(WriteRegistryValue("LoginPass", "", 0), 0);
  EXPECT_EQ(ReadRegistryValue("LoginPass", name, 127), 0);
  ASSERT_EQ(WriteRegistryValue("LoginPass", nullptr, 0), 0); // deletes
  EXPECT_EQ(ReadRegistryValue("LoginPass", name, 127), -2);
  EXPECT_EQ(WriteRegistryValue("LoginPass", nullptr, 0), -2);

  const std::string tooLong(300, 'x');
  ASSERT_EQ(WriteRegistryText("PrintLabels", tooLong, true), 0);
  // 300 characters exceed the limit of 260, and the text is dropped as a whole, not cut.
  EXPECT_EQ(ReadRegistryText("PrintLabels", 260), std::nullopt); // counts as missing
}

TEST_F(Settings, DefaultsWrittenBackOnlyWhenAsked) {
  EXPECT_EQ(ReadSettingInt("IsDogEar"), 1);
  std::int32_t value = 0;
  // The read above returned the default 1 without storing it, so the value is still missing;
  // passing true below stores it.
  EXPECT_EQ(ReadRegistryValue("IsDogEar", &value, sizeof(value)), -2);
  EXPECT_EQ(ReadSettingInt("IsDogEar", true), 1);
  EXPECT_EQ(ReadRegistryValue("IsDogEar", &value, sizeof(value)), 4);
  EXPECT_EQ(value, 1);

  ASSERT_EQ(WriteRegistryInt("IsMissExam", 0), 0);
  EXPECT_EQ(ReadSettingInt("IsMissExam", true), 0); // a stored value wins
}

TEST_F(Settings, IniKeysWithDefaults) {
  const fs::path ini = folder_ / "varnel.ini";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // first read.
  std::ofstream(ini) << "[Setting]\nIsZxing=1\n[Server]\nLogin1=https://passport.example\n";
  EXPECT_EQ(ReadIniSetting("Setting", "IsZxing", ini), "1");
  EXPECT_EQ(ReadIniSetting("Setting", "IsSaveColorImage", ini), "0");
  EXPECT_EQ(ReadIniSetting("Server", "Login1", ini), "https://passport.example");
  EXPECT_EQ(ReadIniSetting("Server", "Exam", ini), ""); // not configured
  // A missing file gives the same default as a missing key.
  EXPECT_EQ(ReadIniSetting("Setting", "IsZxing", folder_ / "missing.ini"), "0");
  EXPECT_EQ(IniFilePath().extension(), ".ini");
}
