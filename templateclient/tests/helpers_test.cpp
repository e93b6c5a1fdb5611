// The small helpers whose rules peers rely on: base64 of the data URLs, the client id of a
// request target, the message formatter and the wide-text conversions.
#include "base64.h"
#include "image_store.h"
#include "server_fixture.h"
#include "text_convert.h"
#include "upgrade_checks.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(BriselBase64, EncodesStandardAndDecodesLeniently) {
  const std::string samples[] = {"", "M", "Ma", "Man", "Many", "\xff\xfe\x00\x01 bytes"};
  for (const std::string &sample : samples) {
    const std::vector<std::uint8_t> bytes(sample.begin(), sample.end());
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes) << sample;
  }
  EXPECT_EQ(base64Encode(std::vector<std::uint8_t>{'M', 'a'}), "TWE=");
  const struct {
    std::string text;
    std::string bytes;
  } lenient[] = {
      {"TWFu", "Man"},    {"TW\nFu", "Man"},  // characters outside the alphabet are skipped
      {"T W-F*u", "Man"}, {"TWE=TWFu", "Ma"}, // the first "=" ends the text
      {"TWE", "Ma"},                          // missing padding
      {"", ""},
  };
  for (const auto &c : lenient) {
    const auto decoded = base64Decode(c.text);
    EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.bytes) << c.text;
  }
}

TEST(BriselClientId, IsTheDecodedQueryParameter) {
  const struct {
    std::string target;
    std::string clientId;
  } cases[] = {
      {"/?clientId=abc", "abc"},
      {"/some/path?a=1&clientId=a%20b+c%2B&b=2", "a b c+"},
      {"/?clientId=%E4%B8%AD", "中"},
      {"/?clientId=100%&x", "100%"},
      {"/?clientId=%zz", "%zz"},
      {"/?clientid=abc", ""},
      {"/?clientId", ""},
      {"/", ""},
      {"/?clientId=first&clientId=second", "first"},
      {"/?clientId=x#fragment", "x"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(clientIdFromTarget(c.target), c.clientId) << c.target;
}

TEST(BriselText, FormatsIntegersAndConvertsWideText) {
  EXPECT_EQ(string_format("扫描已结束，扫描图像%d页", 3), "扫描已结束，扫描图像3页");
  EXPECT_EQ(string_format("应扫描%d张，实际只扫描%d张，请重新扫描", 2, 0),
            "应扫描2张，实际只扫描0张，请重新扫描");
  EXPECT_EQ(stringToWstring("扫描仪 A"), L"扫描仪 A");
  EXPECT_EQ(wstringToString(L"扫描仪 A"), "扫描仪 A");
}

// At start: images older than the age go, and so do saves cut short by an earlier end; other
// files stay.
TEST(BriselImageStore, PreparingRemovesOldImagesAndUnfinishedSaves) {
  brisel_test::TemporaryFolder folder;
  const std::string id = newUuidString();
  const std::filesystem::path fresh = folder.path() / (newUuidString() + ".png");
  const std::filesystem::path old = folder.path() / (id + ".png");
  const std::filesystem::path partial = folder.path() / (newUuidString() + ".png.partial");
  const std::filesystem::path other = folder.path() / "notes.png.partial";
  for (const auto &file : {fresh, old, partial, other})
    std::ofstream(file) << "x";
  std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() -
                                            std::chrono::hours(48));
  EXPECT_EQ(prepareImageStore(folder.path(), std::chrono::hours(24)), 1);
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_TRUE(std::filesystem::exists(other));
}
