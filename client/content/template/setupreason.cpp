/*
 * Turns a refusal text from the recognition library into Chinese with two tables of regular
 * expressions. Leading place prefixes are taken off first, then box names are replaced wherever
 * they stand, and only after that is the whole remaining text held against the fault patterns,
 * where the first fit wins. That order is needed because some fault patterns already contain
 * Chinese words left by the earlier steps. Both tables are compiled on first use and kept, and a
 * text that fits no fault yields a general refusal behind its place.
 */
#include "setupreason.h"

#include <regex>
#include <span>
#include <utility>
#include <vector>

namespace {

// A rect as the library writes it, where a wording's pattern has "@".
std::regex WithRects(const std::string &pattern) {
  // The outer parentheses make each "@" a capture group of its own, and the Chinese formats count
  // it. In "(.+) @ covers (.+) @" the boxes are $1 and $3 and their rects $2 and $4.
  static const std::string rect = R"((\[-?\d+, -?\d+, -?\d+, -?\d+\]))";
  std::string expanded;
  for (const char c : pattern)
    expanded += c == '@' ? rect : std::string(1, c);
  return std::regex(expanded);
}

using Wording = std::pair<const char *, const char *>;

// The kinds of boxes the library names, longest first.
constexpr Wording kBoxNames[] = {
    {R"(question (\d+)'s option)", "第$1题的选项"},
    {R"x(a box of the group "([^"]*)" \("option"\))x", "选做题$1的方框"},
    {R"(the absence box \("absent"\))", "缺考标记框"},
    {R"(the discipline box \("offder"\))", "违纪标记框"},
    {R"(the volume box \("volumn"\))", "AB卷标记框"},
    {R"(a course box \("course"\))", "科目标记框"},
    {R"(an exam-number cell \("barcode"\))", "准考证号填涂格"},
    {R"(the exam number's cells)", "准考证号填涂格"},
    {R"((?:the|a) number cell)", "准考证号填涂格"},
    {R"(the absence box)", "缺考标记框"},
    {R"(the discipline box)", "违纪标记框"},
    {R"(the volume box)", "AB卷标记框"},
    {R"(a course box)", "科目标记框"},
    {R"((?:a )?choice option|the option|options)", "选项"},
    {R"((?:a )?single box)", "选做题方框"},
    {R"(the title area)", "正反面特征区域"},
    {R"(the barcode area)", "准考证号区域"},
    {R"(an anchor|the anchors?)", "定位点"},
};

// What is wrong, once the boxes are named in Chinese.
constexpr Wording kFaults[] = {
    {R"((.+) @ covers (.+) @)", "$1$2盖住了$3$4"},
    {R"((.+) @ lies on (.+) @: a mark there would be read for both)",
     "$1$2压在$3$4上，涂在那里会被两者同时识别"},
    {R"((.+) @ and @ overlap)", "$1$2与$3重叠"},
    {R"(questions (\d+) and (\d+) share the box @)", "第$1题与第$2题共用方框$3"},
    {R"(questions (\d+) and (\d+) share the box @ and @)", "第$1题与第$2题共用方框$3和$4"},
    {R"(it has (\d+) anchors, more than a page has \(at most (\d+)\))",
     "有$1个定位点，一页最多$2个"},
    {R"(two questions have the number (\d+))", "有两道题的题号都是$1"},
    {R"(two questions have the number (\d+) \(the other on (第\d+页)\))",
     "有两道题的题号都是$1（另一道在$2）"},
    {R"(the title text has (\d+) characters, more than a title has \(at most (\d+)\))",
     "正反面特征文字有$1个字，最多$2个"},
    {R"(the title text \("pageID" "content"\) is empty)", "正反面特征文字为空"},
    {R"((.+) @ is inverted \(.*\))", "$1$2的右边或下边在左边或上边之前"},
    {R"((.+) @ is too small to measure \(at least (\d+) pixels each way\))",
     "$1$2太小，无法测量（每边至少$3像素）"},
    {R"((.+) @ lies outside the (\d+) x (\d+) page)", "$1$2超出了$3 x $4的页面"},
    {R"((.+) @ is larger than a mark's box can be \(at most a (\d+)th of the page each way\))",
     "$1$2比填涂框大（每边最多为页面的$3分之一）"},
    {R"((.+) @ is marked on the template image \(.*\))",
     "$1$2在模板图上已被填涂（模板图必须是空白答题卡）"},
    {R"((.+) @ shows no print on the template image)", "$1$2在模板图上没有印刷内容"},
    {R"((.+) @ cannot be located on the template image)", "$1$2在模板图上找不到"},
    {R"(only (\d+) of its (\d+) anchors are found on the template image .*)",
     "在框选的位置只找到$1个定位点（共$2个），框选区域是否画在了另一张图上？"},
    {R"(registered by its own anchors, the template image shows (\d+) of its (\d+) printed boxes away from their rects .*)",
     "按定位点对齐后，模板图上有$1个印刷框（共$2个）不在框选的位置，"
     "框选区域是否画在了另一张图上？"},
    {R"(正反面特征区域 holds (\d+) separate marks, more than a title has \(at most (\d+)\))",
     "正反面特征区域有$1个分开的笔画，多于标题最多的$2个"},
    {R"(no usable title in the front page's 正反面特征区域)", "正面的正反面特征区域没有可用的标题"},
};

struct CompiledWording {
  std::regex english;
  const char *chinese; // a regex_replace format
};

// Keeps the order of the table, which matters for both: longer box names must be replaced before
// shorter ones they contain, and the first fitting fault is used.
std::vector<CompiledWording> Compiled(std::span<const Wording> table) {
  std::vector<CompiledWording> made;
  for (const auto &[english, chinese] : table)
    made.push_back({WithRects(english), chinese});
  return made;
}

// Takes a leading "page N: " or "question N: " off the text as a Chinese prefix.
bool TakePlace(std::string &text, std::string &place) {
  static const std::regex where(R"(^(page|question) (\d+): )");
  std::smatch found;
  if (!std::regex_search(text, found, where))
    return false;
  // Prefixes are appended in the order they are read, so "page 2: question 5: " becomes
  // "第2页：第5题：".
  place += "第" + found[2].str() + (found[1] == "page" ? "页：" : "题：");
  // The match refers into text, so place has to be built before this assignment replaces it.
  text = found.suffix();
  return true;
}

} // namespace

std::string SetUpReasonInChinese(const std::string &reason) {
  std::string text = reason;
  std::string place;
  while (TakePlace(text, place)) {
  }
  // A page named inside the sentence, not as a prefix, must be Chinese before the faults are
  // tried: the pattern for a repeated question number expects "第\d+页".
  text = std::regex_replace(text, std::regex(R"(page (\d+))"), "第$1页");
  static const std::vector<CompiledWording> names = Compiled(kBoxNames);
  static const std::vector<CompiledWording> faults = Compiled(kFaults);
  for (const CompiledWording &name : names)
    text = std::regex_replace(text, name.english, name.chinese);
  // Example: "page 1: the barcode area [10, 20, 300, 400] lies outside the 200 x 300 page" arrives
  // here as "准考证号区域 [10, 20, 300, 400] lies outside the 200 x 300 page" and returns
  // "第1页：准考证号区域[10, 20, 300, 400]超出了200 x 300的页面".
  for (const CompiledWording &fault : faults)
    if (std::regex_match(text, fault.english))
      return place + std::regex_replace(text, fault.english, fault.chinese);
  return place + "模板中有识别库不接受的内容";
}
