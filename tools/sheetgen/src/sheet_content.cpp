/*
 * Makes up a sheet's answers at random and paints them on its page images, in two steps joined by
 * SheetContent. ChooseContent turns a template and a profile's chances into a kind for each option
 * and box and a digit for each number column, front page first; DrawContent then paints those
 * choices. The choosing steps share one Random, so the order and number of draws fix the outcome:
 * an added or moved draw changes what follows it. DrawContent must get the same template, because
 * it pairs digits with number columns by position.
 */
#include "sheet_content.h"

#include <algorithm>
#include <vector>

#include "barcode_render.h"
#include "marks.h"

namespace sheetgen {
namespace {

// Subtracts the chances in turn from one roll, so they must sum to at most 1 and Solid takes what
// is left. With chances 0.1, 0.05, 0.2 and 0.05, a roll of 0.32 falls to 0.22, then 0.17, which is
// below 0.2 and gives Tick.
MarkKind ChooseMarkKind(const Profile &profile, Random &random) {
  double roll = random.Unit();
  for (const auto &[chance, kind] :
       {std::pair{profile.lightMark, MarkKind::Light},
        std::pair{profile.partialMark, MarkKind::Partial}, std::pair{profile.tick, MarkKind::Tick},
        std::pair{profile.faintShading, MarkKind::Faint}}) {
    if (roll < chance)
      return kind;
    roll -= chance;
  }
  return MarkKind::Solid;
}

// A letter that most of a sheet's answers take: its position in a question and the share of
// answers that take it (none for -1).
struct FavouriteLetter {
  int position = -1;
  double share = 0.0;
};

// A blank question makes no draws and keeps kind None throughout. Other questions need at least
// one option, and two when doubleMark can occur, since count sets the bounds of the draws.
QuestionTruth ChooseAnswer(const ChoiceQuestion &question, const Profile &profile, Random &random,
                           bool blank, const FavouriteLetter &favourite) {
  QuestionTruth truth{question.index, {}};
  for (const TemplateRect &rect : question.options)
    truth.options.push_back({rect, MarkKind::None, 0});
  const int count = static_cast<int>(truth.options.size());
  // Whole questions filled in draw only when asked for, so other corpora keep their sheets.
  const bool full = !blank && profile.fullQuestion > 0 && random.Chance(profile.fullQuestion);
  const bool allButOne =
      !blank && !full && profile.allButOneQuestion > 0 && random.Chance(profile.allButOneQuestion);
  if (full || allButOne) {
    const int spared = allButOne ? random.Integer(0, count - 1) : -1;
    for (int j = 0; j < count; ++j)
      if (j != spared)
        truth.options[j] = {truth.options[j].rect, MarkKind::Solid, ExpectedMark(MarkKind::Solid)};
    // Returns before the residue step and the final loop, which is why the marks were set together
    // with the kinds above.
    return truth;
  }
  if (!blank && !random.Chance(profile.blankQuestion)) {
    int chosen = random.Integer(0, count - 1);
    // The share is drawn before the position is checked against count, so a question with fewer
    // options uses up the same draw and keeps its own random choice.
    if (favourite.position >= 0 && random.Chance(favourite.share) && favourite.position < count)
      chosen = favourite.position;
    truth.options[chosen].kind = ChooseMarkKind(profile, random);
    if (random.Chance(profile.doubleMark)) {
      // An offset of 1 to count - 1 cannot land on chosen again: with 4 options, chosen 2 and
      // offset 3 give 5 % 4 = 1.
      const int second = (chosen + random.Integer(1, count - 1)) % count;
      truth.options[second].kind = MarkKind::Solid;
    }
  }
  if (!blank && random.Chance(profile.erasedResidue)) {
    std::vector<int> free;
    for (int j = 0; j < count; ++j)
      if (truth.options[j].kind == MarkKind::None)
        free.push_back(j);
    if (!free.empty())
      truth.options[free[random.Integer(0, static_cast<int>(free.size()) - 1)]].kind =
          MarkKind::Erased;
  }
  for (OptionTruth &option : truth.options)
    option.mark = ExpectedMark(option.kind);
  return truth;
}

// Single boxes: an absent examinee's sheet is blank with its absent box filled by the
// invigilator; otherwise the exam's course and one question per elective group are filled.
std::vector<BoxTruth> ChooseBoxes(const PageGeometry &page, const LayoutSpec &layout,
                                  Random &random, bool blank) {
  std::vector<BoxTruth> boxes;
  for (const IsolatedBox &box : page.boxes)
    boxes.push_back({box.kind, box.name, box.group, box.rect, MarkKind::None, 0});
  std::vector<std::string> groupsSeen;
  for (BoxTruth &box : boxes) {
    bool filled = false;
    // The && tests come before the draws, so a blank sheet draws here for its absent box alone,
    // and a course box draws only if it is the layout's own.
    switch (box.kind) {
    case BoxKind::Absent:
      filled = blank ? random.Chance(0.8) : random.Chance(0.02);
      break;
    case BoxKind::Offder:
      filled = !blank && random.Chance(0.03);
      break;
    case BoxKind::Volume:
      filled = !blank && random.Chance(0.3);
      break;
    case BoxKind::Course:
      filled = !blank && box.name == layout.course && random.Chance(0.9);
      break;
    case BoxKind::Elective:
      break;
    }
    if (filled)
      box.mark = MarkKind::Solid;
  }
  if (!blank) {
    for (const ElectiveSpec &group : layout.electives) {
      std::vector<BoxTruth *> items;
      for (BoxTruth &box : boxes)
        if (box.kind == BoxKind::Elective && box.group == group.group)
          items.push_back(&box);
      if (!items.empty() && random.Chance(0.9))
        items[random.Integer(0, static_cast<int>(items.size()) - 1)]->mark = MarkKind::Solid;
    }
  }
  for (BoxTruth &box : boxes)
    box.expected = ExpectedMark(box.mark);
  return boxes;
}

// Which questions a sparsely answered sheet answers: 3 up to the profile's share of them.
std::vector<bool> SparseAnswers(const SheetTemplate &sheet, double share, Random &random) {
  // Numbers the questions front page first, then back, the order in which ChooseContent's running
  // counter reads the result.
  const int total =
      static_cast<int>(sheet.pages[0].questions.size() + sheet.pages[1].questions.size());
  std::vector<int> order(total);
  for (int i = 0; i < total; ++i)
    order[i] = i;
  // The share is cut to a whole number and raised to at least 3: 50 questions at 0.25 give 12.5,
  // so 3 to 12 are answered. The outer min covers sheets with fewer than 3 questions.
  const int most = static_cast<int>(total * share);
  const int count = std::min(total, random.Integer(3, std::max(3, most)));
  std::vector<bool> answered(total, false);
  for (int i = 0; i < count; ++i) {
    // Shuffles only the first count places: each swap takes from the places not yet fixed, so no
    // question is picked twice.
    std::swap(order[i], order[random.Integer(i, total - 1)]);
    answered[order[i]] = true;
  }
  return answered;
}

// A hard-pressed sheet: every solid mark heavy, and one question with each option filled so.
void MakeHeavy(SheetContent &content, Random &random) {
  for (PageTruth &truth : content.pages)
    for (QuestionTruth &question : truth.questions)
      for (OptionTruth &option : question.options)
        if (option.kind == MarkKind::Solid)
          option.kind = MarkKind::Heavy;
  PageTruth &truth = content.pages[content.pages[0].questions.empty() ? 1 : 0];
  if (truth.questions.empty())
    return;
  QuestionTruth &row =
      truth.questions[random.Integer(0, static_cast<int>(truth.questions.size()) - 1)];
  // Options here may have been empty, so their expected mark is set anew with the kind.
  for (OptionTruth &option : row.options)
    option = {option.rect, MarkKind::Heavy, ExpectedMark(MarkKind::Heavy)};
}

// Two or three questions, anywhere on the sheet, with bubbles whited out: two side by side in the
// first, one in each other.
void WhiteOutSome(const SheetTemplate &sheet, SheetContent &content, Random &random) {
  std::vector<std::pair<int, const ChoiceQuestion *>> questions;
  for (int side = 0; side < 2; ++side)
    for (const ChoiceQuestion &question : sheet.pages[side].questions)
      questions.emplace_back(side, &question);
  const int count = std::min(static_cast<int>(questions.size()), random.Integer(2, 3));
  for (int i = 0; i < count; ++i) {
    std::swap(questions[i], questions[random.Integer(i, static_cast<int>(questions.size()) - 1)]);
    const auto &[side, question] = questions[i];
    const int options = static_cast<int>(question->options.size());
    const int first = random.Integer(0, options - 1);
    content.whitedOut[side].push_back(question->options[first]);
    // The neighbour is the next option, or the one before when first is the last: of 4 options,
    // index 3 pairs with 2.
    if (i == 0 && options > 1)
      content.whitedOut[side].push_back(
          question->options[first + 1 < options ? first + 1 : first - 1]);
  }
}

} // namespace

std::string ExamNumberFor(int index, int digits) {
  // A prefix appears only when five digits remain for the varying part: 9 digits give 2407 and
  // five more, 6 give 2 and five, 5 or fewer give no prefix. For 9 digits, index 3 becomes 3 *
  // 7919 + 1013 = 24770 and the result is 240724770.
  const int prefixLength = std::clamp(digits - 5, 0, 4);
  std::string number = std::string("2407").substr(0, prefixLength);
  const int rest = digits - prefixLength;
  // 7919 is prime to every power of ten, so different indices give different numbers.
  unsigned long long modulus = 1;
  for (int i = 0; i < std::min(rest, 18); ++i)
    modulus *= 10;
  unsigned long long value = (static_cast<unsigned long long>(index) * 7919ULL + 1013ULL) % modulus;
  std::string tail = std::to_string(value);
  // The value is below the modulus, so for digits of at least 1 the zero count cannot wrap; index
  // 0 gives 01013 in five digits.
  number += std::string(rest - tail.size(), '0') + tail;
  return number;
}

SheetContent ChooseContent(const SheetTemplate &sheet, const Profile &profile, Random &random,
                           int index, bool blank) {
  SheetContent content;
  content.blank = blank;
  content.examNumber = sheet.layout.examPrefix + ExamNumberFor(index, sheet.layout.examDigits);
  // The rarer cases draw only when asked for, so the profiles without them keep their sheets.
  const std::vector<bool> answered =
      !blank && profile.sparseSheet > 0 && random.Chance(profile.sparseSheet)
          ? SparseAnswers(sheet, profile.sparseShare, random)
          : std::vector<bool>();
  content.pencil = !blank && profile.pencilSheet > 0 && random.Chance(profile.pencilSheet);
  if (content.pencil)
    content.pencilShare = profile.pencilShare;
  FavouriteLetter favourite;
  if (!blank && profile.oneLetter > 0 && random.Chance(profile.oneLetter))
    favourite = {random.Integer(0, 3), random.Uniform(0.8, 1.0)};
  std::size_t question = 0;
  for (int side = 0; side < 2; ++side) {
    const PageGeometry &page = sheet.pages[side];
    PageTruth &truth = content.pages[side];
    for (const ChoiceQuestion &choice : page.questions) {
      // The counter runs on across both sides. It moves only when answered is non-empty; an empty
      // vector means that no question is held back.
      const bool unanswered = !answered.empty() && !answered[question++];
      truth.questions.push_back(
          ChooseAnswer(choice, profile, random, blank || unanswered, favourite));
      // Pencil replaces Solid after the expected mark was worked out, so the mark stays that of a
      // solid fill; light, partial, tick and faint marks keep their kind.
      if (content.pencil)
        for (OptionTruth &option : truth.questions.back().options)
          if (option.kind == MarkKind::Solid)
            option.kind = MarkKind::Pencil;
    }
    truth.boxes = ChooseBoxes(page, sheet.layout, random, blank);
    // Column c takes character c of the whole number, prefix included, so the number needs at
    // least as many characters as there are columns, all of them digits. DrawContent skips a
    // column holding -1.
    for (std::size_t c = 0; c < page.numberColumns.size(); ++c)
      truth.digits.push_back(blank ? -1 : content.examNumber[c] - '0');
    if (!blank && !truth.digits.empty() && profile.emptyGridColumn > 0 &&
        random.Chance(profile.emptyGridColumn))
      truth.digits[random.Integer(0, static_cast<int>(truth.digits.size()) - 1)] = -1;
    if (!blank && !truth.digits.empty() && profile.emptyGrid > 0 &&
        random.Chance(profile.emptyGrid))
      std::fill(truth.digits.begin(), truth.digits.end(), -1);
  }
  // Drawn only when asked for, after the rest, so other corpora keep their sheets.
  content.heavy =
      !blank && !content.pencil && profile.heavySheet > 0 && random.Chance(profile.heavySheet);
  if (content.heavy)
    MakeHeavy(content, random);
  if (profile.erasedPrint > 0 && random.Chance(profile.erasedPrint))
    WhiteOutSome(sheet, content, random);
  // Decided after every draw, so the sheet's other content stays as it would be.
  content.blankNumber = profile.blankNumberSheet == index + 1;
  // blankNumberSheet counts from 1, so 3 picks index 2 and 0 picks no sheet.
  if (content.blankNumber)
    std::fill(content.pages[0].digits.begin(), content.pages[0].digits.end(), -1);
  if (!blank && profile.markedBoxes >= 1)
    for (PageTruth &truth : content.pages)
      for (BoxTruth &box : truth.boxes)
        if (box.kind == BoxKind::Volume ||
            (box.kind == BoxKind::Course && box.name == sheet.layout.course))
          box.mark = MarkKind::Solid;
  return content;
}

void DrawContent(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                 const SheetContent &content, Random &random) {
  const int dpi = sheet.layout.dpi;
  for (int side = 0; side < 2; ++side) {
    const PageGeometry &geometry = sheet.pages[side];
    const PageTruth &truth = content.pages[side];
    cv::Mat &page = pages[side];
    // Whites out before drawing marks, so a mark on a whited-out bubble lies on top instead of
    // being covered.
    for (const TemplateRect &box : content.whitedOut[side])
      WhiteOutBox(page, box, dpi, random);
    if (side == 0 && sheet.layout.examNumber != ExamNumberKind::Grid && !content.blankNumber)
      DrawBarcode(page, geometry.examNumberRect, sheet.layout.examNumber, content.examNumber, dpi);
    for (std::size_t c = 0; c < geometry.numberColumns.size(); ++c)
      if (truth.digits[c] >= 0)
        FillBox(page, geometry.numberColumns[c].cells[truth.digits[c]], dpi, random,
                content.pencil  ? MarkKind::Pencil
                : content.heavy ? MarkKind::Heavy
                                : MarkKind::Solid);
    for (const QuestionTruth &question : truth.questions)
      for (const OptionTruth &option : question.options)
        DrawMark(page, option.rect, option.kind, dpi, random, content.pencilShare);
    for (const BoxTruth &box : truth.boxes)
      if (box.mark != MarkKind::None)
        FillBox(page, box.rect, dpi, random);
  }
}

} // namespace sheetgen
