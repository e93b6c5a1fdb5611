/*
 * Checks that resources are looked up by type and id together, and that a table's entries can be
 * found just as long as its registration lives.
 */
#include <string>

#include <gtest/gtest.h>

#include <win/resources.h>

using namespace win;

TEST(Resources, EmbeddedFilesAreFoundByTypeAndId) {
  const auto text = FindResource("TEXT", 204);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(text->data()), text->size()),
            "用户协议 line one\nline two\n");
  EXPECT_TRUE(FindResource("text", 204)); // types ignore case

  // An empty resource is still found; its size is 0, whereas an absent one gives no result.
  const auto empty = FindResource("XML", 606);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);

  // Each half of the pair exists, but not together.
  EXPECT_FALSE(FindResource("TEXT", 205));
  EXPECT_FALSE(FindResource("XML", 204));
}

TEST(Resources, TablesRegisterAndUnregister) {
  static const unsigned char bytes[] = {1, 2, 3};
  const ResourceEntry entries[] = {{"PNG", 7, bytes, sizeof(bytes)}};
  {
    ResourceTableRegistration registration(entries, 1);
    const auto found = FindResource("PNG", 7);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 3u);
  }
  EXPECT_FALSE(FindResource("PNG", 7));
}
