// The recognition's reasons for refusing a template, as the save shows them.
#include <gtest/gtest.h>

#include "../setupreason.h"

namespace {

// A refusal reason is matched as a whole phrase, and its numbers and rectangles are carried over
// unchanged into the Chinese sentence. The leading "page N: " is translated apart from the rest:
// "page 2: two questions have the number 7 (the other on page 1)" keeps 2, 7 and 1 in that order,
// while the title reason with 900 and 400 has no page and gets no "第N页：" in front.
TEST(SetUpReason, TheLibrarysReasonsReadInChinese) {
  const struct {
    const char *english;
    const char *chinese;
  } cases[] = {
      {"page 1: the title area [10, 20, 300, 60] covers a choice option [100, 40, 130, 58]",
       "第1页：正反面特征区域[10, 20, 300, 60]盖住了选项[100, 40, 130, 58]"},
      {"page 2: question 12: the option [5, 6, 30, 20] cannot be located on the template image",
       "第2页：第12题：选项[5, 6, 30, 20]在模板图上找不到"},
      {"page 1: the number cell [40, 50, 60, 62] is marked on the template image (the template's "
       "images must show a blank sheet)",
       "第1页：准考证号填涂格[40, 50, 60, 62]在模板图上已被填涂（模板图必须是空白答题卡）"},
      {"page 1: question 3's option [1, 2, 30, 20] lies on the absence box (\"absent\") "
       "[0, 0, 40, 30]: a mark there would be read for both",
       "第1页：第3题的选项[1, 2, 30, 20]压在缺考标记框[0, 0, 40, 30]上，涂在那里会被两者同时识别"},
      {"page 1: options [1, 2, 30, 20] and [25, 2, 50, 20] overlap",
       "第1页：选项[1, 2, 30, 20]与[25, 2, 50, 20]重叠"},
      {"page 2: two questions have the number 7 (the other on page 1)",
       "第2页：有两道题的题号都是7（另一道在第1页）"},
      {"page 1: a single box [1, 2, 3, 4] lies outside the 1654 x 2339 page",
       "第1页：选做题方框[1, 2, 3, 4]超出了1654 x 2339的页面"},
      {"page 1: only 2 of its 4 anchors are found on the template image where their rects put "
       "them (are the rects drawn for another image?)",
       "第1页：在框选的位置只找到2个定位点（共4个），框选区域是否画在了另一张图上？"},
      {"the title area holds 900 separate marks, more than a title has (at most 400)",
       "正反面特征区域有900个分开的笔画，多于标题最多的400个"},
      // A reason the client does not know still reads in Chinese, with its place.
      {"page 1: something new", "第1页：模板中有识别库不接受的内容"},
      {"internal failure: out of range", "模板中有识别库不接受的内容"},
  };
  // The comparison is exact, down to the full-width punctuation. A failing row prints its English
  // text and the loop goes on, so one run lists all the wrong rows.
  for (const auto &c : cases)
    EXPECT_EQ(SetUpReasonInChinese(c.english), c.chinese) << c.english;
}

} // namespace
