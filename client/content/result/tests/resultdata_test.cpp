// A recognised paper as its result record: the status rules in their order, the examinee
// and answers, page files made relative to the folder they lie in, and room papers taken
// once each.
#include <gtest/gtest.h>

#include "resultdata.h"

namespace {

// The answers appear twice, as the maps and as the raw texts built from the same values: question
// 1 is "A" with 0 and reads "1:A&0", question 2 is blank with 50 and reads "2:&50". Keep both in
// step when changing one, since the record takes values from each.
_RESULT_NODE Paper() {
  _RESULT_NODE node;
  node.answer.examNo = "1001";
  node.answer.volumeType = "B";
  node.answer.isAbsent = 0;
  node.answer.isOffender = 1;
  node.answer.scanPlace = "10.0.0.1";
  node.answer.notFound = 1;
  node.answer.objectiveAnswers["1"] = {"", "A", 0};
  node.answer.objectiveAnswers["2"] = {"", "", 50};
  node.answer.chosenAnswers["22"] = {"g1", "1", 100};
  node.objectiveText = "1:A&0,2:&50,";
  node.chosenText = "g1|22:1&100,";
  node.student = {2, "1001", "李四", "s-1", "一中", "第1考场", "07", "class-3", "三班", "secret"};
  // Two null images still count as two pages, so the tests get two page entries without loading a
  // picture.
  node.pageImages = {nullptr, nullptr};
  node.pagePaths = {"/data/varnel/期中[e1]/语文[c1]/b1/1001_1.jpg",
                    "/data/varnel/期中[e1]/语文[c1]/b1/1001_2.jpg"};
  node.pageUrls = {"https://bucket/1001_1.jpg", "https://bucket/1001_2.jpg"};
  return node;
}

} // namespace

// Read together, the rows give this order: bits 9 and 10 set status 1, then bit 20 sets 6, then
// bit 21 sets 3, then bits 12 and 13 set 0. With none of these bits the node's own status passes
// through, as with bits 3, 4 and 11 over status 1.
TEST(ResultData, StatusFollowsTheErrorBitsLaterRulesWinning) {
  struct Case {
    std::vector<int> bits;
    int nodeStatus;
    int expected;
  };
  const Case cases[] = {
      {{}, 0, 0},       {{}, 3, 3},       {{10}, 0, 1},     {{9}, 3, 1},
      {{20}, 0, 6},     {{21}, 0, 3},     {{10, 20}, 0, 6}, {{10, 12}, 3, 0},
      {{20, 21}, 0, 3}, {{21, 13}, 0, 0}, {{9, 21}, 6, 3},  {{3, 4, 11}, 1, 1},
  };
  for (const Case &c : cases) {
    _RESULT_NODE node = Paper();
    node.status = c.nodeStatus;
    // The bits are ORed in one by one, so the mask has to start from zero for the row alone to
    // decide it.
    node.errorMask = 0;
    for (int bit : c.bits)
      node.errorMask |= 1u << bit;
    RESULT_DATA record;
    ASSERT_EQ(NodeToResultData(node, kPageUrls, record, {}), 0);
    // The mask is printed in hex, so a failure of the row with bits 10 and 20 reads as mask
    // 100400.
    EXPECT_EQ(record.status, c.expected) << "mask " << std::hex << node.errorMask;
  }
}

TEST(ResultData, TheRecordCarriesThePapersAnswersExamineeAndPages) {
  RESULT_DATA record;
  record.scanAccountId = "stale";
  ASSERT_EQ(NodeToResultData(Paper(), kPageUrls, record, {}), 0);
  EXPECT_EQ(record.examNo, "1001");
  EXPECT_EQ(record.volumeType, "B");
  EXPECT_EQ(record.isOffender, 1u);
  EXPECT_EQ(record.isAdd, 1u);
  EXPECT_EQ(record.scanPlace, "10.0.0.1");
  // A blank answer becomes "#", and every item, the last one included, ends with a comma.
  EXPECT_EQ(record.objectiveAnswerStr, "1:A,2:#,");
  EXPECT_EQ(record.chooseQuestionNo, "22,");
  // The raw texts go over unchanged, so the number behind "&" survives here although
  // objectiveAnswerStr drops it.
  EXPECT_EQ(record.originalValue, "1:A&0,2:&50,");
  EXPECT_EQ(record.originalChooseValue, "g1|22:1&100,");
  EXPECT_EQ(record.name, "李四");
  EXPECT_EQ(record.schoolId, "s-1");
  EXPECT_EQ(record.schoolName, "一中");
  EXPECT_EQ(record.examRoom, "第1考场");
  EXPECT_EQ(record.seatNo, "07");
  EXPECT_EQ(record.classId, "class-3");
  EXPECT_EQ(record.className, "三班");
  EXPECT_EQ(record.nCategory, 2);
  EXPECT_EQ(record.scanAccountId, ""); // a fresh record, nothing left from before

  ASSERT_EQ(record.images.size(), 2u);
  for (int page = 0; page < 2; ++page) {
    const _PAGE_IMAGE &image = record.images[static_cast<std::size_t>(page)];
    EXPECT_EQ(image.volumeType, "B");
    EXPECT_EQ(image.pageNum, page + 1);
    EXPECT_EQ(image.url, "https://bucket/1001_" + std::to_string(page + 1) + ".jpg");
    // With null images there is nothing to measure, so width, height and size stay 0.
    EXPECT_EQ(image.width + image.height + image.size, 0);
  }
}

TEST(ResultData, APlatformPapersPageIsNeverPostedWithoutAnAddress) {
  _RESULT_NODE paper = Paper();
  paper.online = true;
  paper.onlineUrls = {"https://bucket/stored_1.jpg", "https://bucket/stored_2.jpg"};
  // The first page has a new address that must win over the stored one; the second has an empty
  // entry and must fall back to onlineUrls at the same index.
  paper.pageUrls = {"https://bucket/turned_1.jpg", ""};
  RESULT_DATA record;
  ASSERT_EQ(NodeToResultData(paper, kPageUrls, record, {}), 0);
  ASSERT_EQ(record.images.size(), 2u);
  EXPECT_EQ(record.images[0].url, "https://bucket/turned_1.jpg");
  EXPECT_EQ(record.images[1].url, "https://bucket/stored_2.jpg");
}

TEST(ResultData, PageFilesAreGivenRelativeToTheFolderTheyLieIn) {
  // One folder ends with a slash and the other does not. Both must match only at a folder
  // boundary, or the path under "语文[c1]2" would lose its beginning and come out as "2/1001_1.jpg".
  const std::vector<std::string> folders = {"/data/varnel/期中[e1]/语文[c1]/",
                                            "/data/qpln/teacher01/期中[e1]/语文[c1]"};
  struct Case {
    const char *path;
    const char *expected;
  };
  const Case cases[] = {
      {"/data/varnel/期中[e1]/语文[c1]/b1/1001_1.jpg", "b1/1001_1.jpg"},   // data folder
      {"/data/qpln/teacher01/期中[e1]/语文[c1]/1001_1.jpg", "1001_1.jpg"}, // local folder
      {"b1/1001_1.jpg", "b1/1001_1.jpg"},                                  // restored paper
      {"/data/qpln/teacher01/期中[e1]/语文[c1]2/1001_1.jpg",               // only a prefix
       "/data/qpln/teacher01/期中[e1]/语文[c1]2/1001_1.jpg"},
      {"/elsewhere/1001_1.jpg", "/elsewhere/1001_1.jpg"},
      {"", ""},
  };
  for (const Case &c : cases) {
    _RESULT_NODE node = Paper();
    node.pagePaths = {c.path}; // the second page has no file yet
    RESULT_DATA record;
    ASSERT_EQ(NodeToResultData(node, kPageLocalPaths, record, folders), 0);
    // One path for two pages still gives two entries, so the page count does not come from
    // pagePaths.
    ASSERT_EQ(record.images.size(), 2u);
    EXPECT_EQ(record.images[0].url, c.expected) << c.path;
    EXPECT_EQ(record.images[1].url, "");
  }
}

// Papers are told apart by their pointer. Walking the keys in order, 1001 gives second, 1002 gives
// first, 1003 is first again and is dropped from the map, and 1004 gives third.
TEST(ResultData, RoomPapersAreCollectedOnceEachInKeyOrder) {
  _RESULT_NODE first, second, third;
  std::map<std::string, _RESULT_NODE *> papers = {
      {"1003", &first}, {"1001", &second}, {"1002", &first}, {"1004", &third}};
  // The list already holds third, yet the result has it once and last: the old content neither
  // stays in front nor makes key 1004 count as a duplicate.
  std::list<_RESULT_NODE *> list = {&third};
  ASSERT_EQ(CollectNodes(list, papers), 0);
  EXPECT_EQ(list, (std::list<_RESULT_NODE *>{&second, &first, &third}));
  EXPECT_EQ(papers.size(), 3u);
  EXPECT_EQ(papers.count("1003"), 0u); // the later key of the paper listed under "1002"
}
