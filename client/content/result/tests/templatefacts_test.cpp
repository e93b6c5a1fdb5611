// The facts a scan page reads off a template's pages: switches and the barcode type, with
// fields of the wrong type read as unset instead of thrown.
#include <content/result/templatefacts.h>

#include <gtest/gtest.h>

TEST(TemplateFacts, FieldsOfTheWrongTypeReadAsUnset) {
  struct Case {
    const char *text;
    bool single;
    bool barcodeExamNo;
    UINT flags;
  };
  // The number 4294967299 is 2^32 + 3: cut down to 32 bits it would read as 3, the type that sets
  // barcodeExamNo in the first case. A text "absent" sets its flag, while a text "iscolor" sets
  // none.
  const Case cases[] = {
      {R"([{"pagenum":65537,"isSingle":true,"barcode":{"type":3},"iscolor":1}])", true, true,
       kPageFlagColor},
      {R"([{"pagenum":65537,"isSingle":"yes","barcode":"3","iscolor":"1"}])", false, false, 0},
      {R"([{"pagenum":65537,"isSingle":[1],"barcode":[3],"isRotate":{}}])", false, false, 0},
      {R"([{"pagenum":65537,"barcode":{"type":"3"},"absent":"x"}])", false, false, kPageFlagAbsent},
      {R"([{"pagenum":65537,"barcode":{"type":{"a":3}}}])", false, false, 0},
      {R"([{"pagenum":65537,"barcode":{"type":4294967299}}])", false, false, 0},
  };
  for (const Case &c : cases) {
    std::optional<TemplateFacts> facts;
    // Assigned to a variable outside the macro, which wraps its statement in a block of its own.
    ASSERT_NO_THROW(facts = ReadTemplateFacts(c.text)) << c.text;
    ASSERT_TRUE(facts) << c.text;
    EXPECT_EQ(facts->single, c.single) << c.text;
    EXPECT_EQ(facts->barcodeExamNo, c.barcodeExamNo) << c.text;
    EXPECT_EQ(facts->pageFlags, c.flags) << c.text;
  }
}

// The brackets are balanced, so the text is well-formed JSON and it is the depth of 4000 that is
// refused, by an empty result and not an exception.
TEST(TemplateFacts, TextNestedTooDeepIsNoTemplate) {
  const std::string deep = std::string(4000, '[') + std::string(4000, ']');
  std::optional<TemplateFacts> facts;
  ASSERT_NO_THROW(facts = ReadTemplateFacts(deep));
  EXPECT_FALSE(facts);
}
