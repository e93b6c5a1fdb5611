// The examinee archive's pieces: the first entry read within a size cap, elements of every
// shape, and room folder names that stay one folder.
#include <content/result/studentarchive.h>

#include <devserver/ziparchive.h>

#include <json/reader.h>

#include <gtest/gtest.h>

namespace {

// Text that does not parse fails the running test, so a mistyped literal cannot pass for an
// element that was rightly refused.
Json::Value Parse(const std::string &text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

// The cap is inclusive: 2000 bytes pass a cap of 2000 and are refused at 1999. The second entry
// shows that nothing after the first is returned.
TEST(StudentArchive, TheFirstEntryInflatesOnlyWithinTheCap) {
  const std::string entry(2000, 'x');
  const std::string archive = devserver::MakeZip({{"a.json", entry}, {"b.json", "second"}});
  EXPECT_EQ(UnzipFirstEntry(archive, 2000), entry);
  EXPECT_EQ(UnzipFirstEntry(archive, 1999), std::nullopt);
  // A zip keeps its central directory at the end, so the first half of the archive has lost it.
  EXPECT_EQ(UnzipFirstEntry(archive.substr(0, archive.size() / 2)), std::nullopt);
  EXPECT_EQ(UnzipFirstEntry("not a zip"), std::nullopt);
  EXPECT_EQ(UnzipFirstEntry(devserver::MakeZip({})), std::nullopt);
}

TEST(StudentArchive, ElementsOfTheWrongShapeAreRefused) {
  const auto full = StudentOfElement(Parse(
      R"({"artCategory":2,"examNo":"1","name":"n","schoolId":"s","schoolName":"S","examRoomNo":"","seatNo":"3","classId":null,"className":null})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->nCategory, 2);
  // An empty room number becomes kNoExamRoom, while a null classId becomes an empty string.
  EXPECT_EQ(full->examRoomNo, kNoExamRoom);
  EXPECT_TRUE(full->classId.empty());
  // Null is accepted for classId above but refused for name; a number or an object in a text field
  // is refused too.
  for (const char *bad : {R"([1])", R"({"examNo":1})", R"({"artCategory":"2"})", R"({"name":null})",
                          R"({"className":{}})"})
    EXPECT_FALSE(StudentOfElement(Parse(bad))) << bad;
}

TEST(StudentArchive, RoomFolderNamesStayOneFolder) {
  EXPECT_EQ(RoomFolderName("第一中学", "101", "G"), "第一中学_101_[G]/");
  const std::string name = RoomFolderName("../..", "a/b\\c", "G");
  // The first slash found is the last character, so neither "../.." nor "a/b" can add a folder
  // level.
  EXPECT_EQ(name.find('/'), name.size() - 1) << name;
  EXPECT_EQ(name.find('\\'), std::string::npos) << name;
}

} // namespace
