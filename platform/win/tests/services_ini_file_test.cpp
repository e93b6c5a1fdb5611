/*
 * Pins down how the .ini path is derived from a program's path and how values are read from the
 * file. One small file holds the awkward forms together, and each read shows either the stored
 * text or the caller's default. The integer reader runs on the same file, so both readers must
 * agree on what counts as missing.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "services_temp_folder.h"
#include <win/ini_file.h>

using namespace win;
namespace fs = std::filesystem;

TEST(IniFile, PathOfAProgram) {
  struct Case {
    const char *program;
    const char *ini;
  };
  // Only the last extension is replaced, so prog.tar.gz becomes prog.tar.ini.
  const Case cases[] = {
      {"/opt/a/b/prog.exe", "/opt/a/b/prog.ini"},
      {"/opt/a/b/varnel", "/opt/a/b/varnel.ini"},
      // A dot in a folder name is not the program's extension.
      {"/opt/a.b/prog", "/opt/a.b/prog.ini"},
      {"/opt/a/prog.tar.gz", "/opt/a/prog.tar.ini"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(IniPathForProgram(c.program), fs::path(c.ini)) << c.program;
}

TEST(IniFile, ReadsValuesAsTheSystemReaderDoes) {
  ScopedTempFolder temp;
  const fs::path file = temp.path() / "varnel.ini";
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // first read.
  std::ofstream(file) << "\xEF\xBB\xBF; comment\r\n"
                         "[Setting]\r\n"
                         "  IsZxing = 1 \r\n"
                         "IsSaveColorImage=\"0\"\r\n"
                         "IsZxing=2\r\n"
                         "[Server]\n"
                         "Login1=https://passport.example/api\n"
                         "# also a comment\n"
                         "Exam=\n";
  EXPECT_EQ(ReadIniString("Setting", "IsZxing", "0", file), "1"); // first wins
  EXPECT_EQ(ReadIniString("setting", "ISZXING", "0", file), "1");
  EXPECT_EQ(ReadIniString("Setting", "IsSaveColorImage", "x", file), "0");
  EXPECT_EQ(ReadIniString("Server", "Login1", "", file), "https://passport.example/api");
  // A key with nothing after the equals sign is present, so the default is not used.
  EXPECT_EQ(ReadIniString("Server", "Exam", "default", file), "");
  EXPECT_EQ(ReadIniString("Server", "Affair", "default", file), "default");
  EXPECT_EQ(ReadIniString("Nope", "Login1", "d", file), "d");
  EXPECT_EQ(ReadIniString("Server", "Login1", "d", temp.path() / "missing.ini"), "d");
  EXPECT_EQ(ReadIniString("Server", "Login1", "", file, 9), "https://");
  EXPECT_EQ(ReadIniInt("Setting", "IsZxing", 7, file), 1);
  // Text that is no number reads as 0; the default 7 is for a missing key.
  EXPECT_EQ(ReadIniInt("Server", "Login1", 7, file), 0);
  EXPECT_EQ(ReadIniInt("Setting", "Missing", 7, file), 7);
}
