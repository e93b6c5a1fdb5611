#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recogtemplate.h"

namespace {

HGLOBAL Block(const std::string &bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

std::string Bytes(HGLOBAL block) {
  const win::GlobalLockGuard guard(block);
  return guard.data() == nullptr ? ""
                                 : std::string(static_cast<char *>(guard.data()), guard.size());
}

} // namespace

// The remembered template owns copies: the caller's blocks may go, a reader's snapshot
// stays whole while a worker replaces the template, and odd counts keep the images.
TEST(RecogTemplate, RemembersCopiesAndKeepsImagesForOtherCounts) {
  win::UniqueHGlobal front(Block("front-A")), back(Block("back-A"));
  HGLOBAL pages[4] = {front.get(), back.get(), nullptr, nullptr};
  ::SetRecogTemplate("[1]", 2, pages);
  const RecogTemplate first = ::GetRecogTemplate();
  front.reset();
  back.reset();
  EXPECT_EQ(first.config, "[1]");
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(Bytes(first.Image(1)), "back-A");
  EXPECT_EQ(first.Image(2), nullptr);

  // Same images again: nothing is copied anew.
  win::UniqueHGlobal sameFront(Block("front-A")), sameBack(Block("back-A"));
  HGLOBAL same[2] = {sameFront.get(), sameBack.get()};
  ::SetRecogTemplate("[1]", 2, same);
  EXPECT_EQ(::GetRecogTemplate().images, first.images);

  win::UniqueHGlobal other(Block("other"));
  HGLOBAL three[4] = {other.get(), other.get(), other.get(), nullptr};
  ::SetRecogTemplate("[2]", 3, three);
  const RecogTemplate second = ::GetRecogTemplate();
  EXPECT_EQ(second.config, "[2]");
  EXPECT_EQ(second.count, 2);
  EXPECT_EQ(Bytes(second.Image(0)), "front-A");

  HGLOBAL four[4] = {other.get(), other.get(), other.get(), other.get()};
  ::SetRecogTemplate("[2]", 4, four);
  const RecogTemplate third = ::GetRecogTemplate();
  EXPECT_EQ(third.count, 4);
  EXPECT_EQ(Bytes(third.Image(3)), "other");
  EXPECT_EQ(Bytes(first.Image(0)), "front-A") << "an older snapshot keeps its images";
}

// Recognition threads set the template while the UI thread reads it: a reader always sees
// a text with its own images.
TEST(RecogTemplate, ReadersSeeTextAndImagesTogether) {
  win::UniqueHGlobal x(Block("X")), y(Block("Y"));
  const HGLOBAL xs[2] = {x.get(), x.get()};
  const HGLOBAL ys[2] = {y.get(), y.get()};
  ::SetRecogTemplate("X", 2, xs);
  std::atomic<bool> stop = false;
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 300; ++i)
        ::SetRecogTemplate((i + w) % 2 ? "X" : "Y", 2, (i + w) % 2 ? xs : ys);
    });
  int mismatches = 0;
  for (int i = 0; i < 2000; ++i) {
    const RecogTemplate seen = ::GetRecogTemplate();
    if (Bytes(seen.Image(0)) != seen.config || Bytes(seen.Image(1)) != seen.config)
      ++mismatches;
  }
  for (std::thread &writer : writers)
    writer.join();
  EXPECT_EQ(mismatches, 0);
}
