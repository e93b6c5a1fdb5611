#include <gtest/gtest.h>

#include "records.h"

namespace {

HGLOBAL NewBlock() { return GlobalAlloc(GHND, 16); }

} // namespace

// A copied event shares its owner's handles: freeing through the owner once leaves no
// block behind, and the copy never frees them again.
TEST(Records, CopiedEventSharesImagesWithOneOwner) {
  const std::size_t before = win::GlobalLiveBlockCount();
  _IMAGE_EVENT owner;
  owner.pageImages[0] = NewBlock();
  owner.pageImages[1] = NewBlock();
  owner.frontName = std::string(300, 'u'); // longer than any fixed buffer
  int calls = 0;
  owner.onImages = [&calls](_IMAGE_EVENT &) { return ++calls; };
  {
    _IMAGE_EVENT copy = owner;
    EXPECT_EQ(copy.pageImages[0], owner.pageImages[0]);
    EXPECT_EQ(copy.frontName, owner.frontName);
    EXPECT_EQ(copy.onImages(copy), 1);
  }
  EXPECT_EQ(win::GlobalLiveBlockCount(), before + 2);
  FreePageImages(owner);
  EXPECT_EQ(owner.pageImages[0], nullptr);
  EXPECT_EQ(owner.pageImages[1], nullptr);
  EXPECT_EQ(win::GlobalLiveBlockCount(), before);
  FreePageImages(owner); // nothing left to free
}

TEST(Records, DeletedNodeLeavesItsImagesToTheOwner) {
  const std::size_t before = win::GlobalLiveBlockCount();
  auto *node = new _RESULT_NODE;
  node->pageImages = {NewBlock(), nullptr};
  std::vector<HGLOBAL> kept = node->pageImages;
  delete node;
  EXPECT_EQ(win::GlobalLiveBlockCount(), before + 1);
  _RESULT_NODE holder;
  holder.pageImages = kept;
  FreePageImages(holder);
  EXPECT_EQ(win::GlobalLiveBlockCount(), before);
}

TEST(Records, AnswerMapsOrderQuestionsAsText) {
  _RECOG_ANSWER answer;
  for (const char *question : {"2", "10", "1"})
    answer.objectiveAnswers[question] = {};
  std::string order;
  for (const auto &[question, item] : answer.objectiveAnswers)
    order += question + ",";
  EXPECT_EQ(order, "1,10,2,");
}
