// Pairing image files by their names and walking a folder tree for the pairs.
#include <content/result/imagepairs.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks how a back page's name follows from its front's, then how a folder's files are paired on
// disk. The name rules are a plain table over BackPageName. The walks use a fixture that makes a
// new temporary root for each test: Touch fills it, WalkTree feeds WalkPairFolder one folder at a
// time from a shared queue, and the callback gathers the pairs for comparison.
TEST(BatchPairs, BackPageNamesByStyle) {
  struct Case {
    int style;
    const char *front;
    // Empty when the name cannot be a front in that style.
    std::optional<std::string> back;
  };
  // The sequence rows pin the carry: 099 becomes 100 at the same width, while 9 grows to 10. The
  // 23-digit row exceeds a 64-bit integer, so the digits cannot go through one.
  const Case cases[] = {
      {kPairStyleNumberSuffix, "001_1.png", "001_2.png"},
      {kPairStyleNumberSuffix, "001_1.jpg", "001_2.jpg"},
      {kPairStyleNumberSuffix, "001_1.bmp", "001_2.bmp"},
      {kPairStyleNumberSuffix, "001_2.png", std::nullopt},
      {kPairStyleNumberSuffix, "001_1.PNG", std::nullopt}, // case-sensitive
      {kPairStyleLetterSuffix, "001_A.jpg", "001_B.jpg"},
      {kPairStyleLetterSuffix, "001_a.png", "001_b.png"},
      {kPairStyleLetterSuffix, "001_B.png", std::nullopt},
      {kPairStyleLetterSuffix, "001_A.txt", std::nullopt},
      {kPairStyleSequence, "scan001.jpg", "scan002.jpg"},
      {kPairStyleSequence, "099.png", "100.png"},
      {kPairStyleSequence, "9.bmp", "10.bmp"},
      {kPairStyleSequence, "a009.jpg", "a010.jpg"},
      {kPairStyleSequence, "a099x.jpg", "a100.jpg"}, // text after the digits is dropped
      {kPairStyleSequence, "12345678901234567890123.png", "12345678901234567890124.png"},
      {kPairStyleSequence, "scan.png", std::nullopt}, // no number
      {kPairStyleSequence, "000.png", std::nullopt},  // zeros only
      {kPairStyleSequence, "scan001.gif", std::nullopt},
      {7, "001_1.png", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackPageName(c.style, c.front), c.back) << c.style << " " << c.front;
}

class BatchPairWalk : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pairs-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the writable string, and root is taken from
    // it only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  void Touch(const fs::path &relative) {
    // An ofstream does not create missing folders.
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << "x";
  }
  // Every folder of the tree breadth first, as the import walks it.
  int WalkTree(int style) {
    walk.onPair = [this](const std::string &front, const std::string &back) {
      // Relative paths keep the expectations independent of the random root name.
      pairs.emplace_back(fs::relative(front, root).string(), fs::relative(back, root).string());
      return 1;
    };
    std::list<std::string> folders{root.string()};
    int last = kPairNoneFound;
    while (!folders.empty()) {
      // A copy, since pop_front destroys the element.
      const std::string folder = folders.front();
      folders.pop_front();
      // The call adds the sub-folders it finds to the queue, which keeps this loop going.
      const int result = WalkPairFolder(folder, style, walk, folders);
      // A folder without pairs must not hide the result of an earlier one.
      if (result != kPairNoneFound)
        last = result;
    }
    return last;
  }

  fs::path root;
  PairWalk walk;
  std::vector<std::pair<std::string, std::string>> pairs;
};

TEST_F(BatchPairWalk, SequencesPairInNameOrderAndAUsedBackIsNoFront) {
  // Created out of order on purpose. Once 009 takes 010 as its back, 010 may not open a pair with
  // 011, so 011 goes with 012.
  for (const char *name : {"a012.jpg", "a010.jpg", "a009.jpg", "a011.jpg", "notes.txt"})
    Touch(name);
  EXPECT_EQ(WalkTree(kPairStyleSequence), 1);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(pairs, (Pairs{{"a009.jpg", "a010.jpg"}, {"a011.jpg", "a012.jpg"}}));
}

TEST_F(BatchPairWalk, SubFoldersComeAfterTheirParentBreadthFirst) {
  // b/x is created first yet expected last, and the pair under .hidden is expected not to appear.
  for (const char *name : {"b/x/3_1.png", "b/x/3_2.png", "a/1_1.png", "a/1_2.png", "b/2_1.png",
                           "b/2_2.png", "a/.hidden/4_1.png", "a/.hidden/4_2.png"})
    Touch(name);
  EXPECT_EQ(WalkTree(kPairStyleNumberSuffix), 1);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(pairs, (Pairs{{"a/1_1.png", "a/1_2.png"},
                          {"b/2_1.png", "b/2_2.png"},
                          {"b/x/3_1.png", "b/x/3_2.png"}}));
}

TEST_F(BatchPairWalk, MissingBacksAndOtherThanRegularFilesAreSkipped) {
  Touch("001_2.png"); // its front is missing
  Touch("002_1.png"); // its back is missing
  // Its back exists, so only the file type can rule this front out.
  ASSERT_EQ(::mkfifo((root / "003_1.png").c_str(), 0600), 0);
  Touch("003_2.png");
  fs::create_directories(root / "004_1.png"); // a folder named like a front
  Touch("004_2.png");
  EXPECT_EQ(WalkTree(kPairStyleNumberSuffix), kPairNoneFound);
  EXPECT_TRUE(pairs.empty());
}

TEST_F(BatchPairWalk, UnknownStyleAndAStopAndAFailingPairEndTheFolder) {
  for (const char *name : {"1_1.png", "1_2.png", "2_1.png", "2_2.png"})
    Touch(name);
  std::list<std::string> folders;
  EXPECT_EQ(WalkPairFolder(root.string(), 3, walk, folders), kPairUnknownStyle);

  int taken = 0;
  // A second call would return 1, so getting -7 with one call shows that a negative result ends
  // the folder at once.
  walk.onPair = [&](const std::string &, const std::string &) { return ++taken == 1 ? -7 : 1; };
  EXPECT_EQ(WalkPairFolder(root.string(), kPairStyleNumberSuffix, walk, folders), -7);
  EXPECT_EQ(taken, 1);

  walk = PairWalk{};
  walk.onPair = [&](const std::string &, const std::string &) { return ++taken; };
  walk.keepGoing = [] { return false; };
  // The count was not reset: it stays 1 because the stop comes before any pair is handed over.
  EXPECT_EQ(WalkPairFolder(root.string(), kPairStyleNumberSuffix, walk, folders), kPairNoneFound);
  EXPECT_EQ(taken, 1);
}

} // namespace
