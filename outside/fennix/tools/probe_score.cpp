/*
 * Scores the analysis library against generated sheets, whose printed geometry is known exactly.
 * RunScore loads the layouts, then ScoreLayout takes them one at a time: it renders the blank
 * pages, counts the boxes the library finds on them, and builds a template from the library's
 * answers. Typical scans are then warped back and counted, and clean sheets are read by the
 * recognizer with the built template. The counts gather in one Figures per layout, and its
 * Shortfall decides the exit status. The page images kept while the template is built are handed
 * to the recognizer afterwards, so they must outlive the library objects.
 */
#include "probe_score.h"

#include <array>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "editor_calls.h"
#include "fennix.h"
#include "sheetgen/layout.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet.h"
#include "sheetgen/template_json.h"
#include "tarnis_text.h"

namespace fennix {

namespace {

// Sheets made per layout and profile. A sheet has two scans, so up to 40 typical scans are counted
// for a layout.
constexpr int kSheets = 20;
// The goals a layout's figures must reach (per mille): every option box, grid cell, anchor and
// isolated box of the blank pages; nearly every option box of the warped-back scans; and every
// answer of the clean sheets.
constexpr int kBlankGoal = 1000;
constexpr int kScannedGoal = 990;
// Both tolerances are in pixels of the template page and inclusive: a box off by exactly 2 on a
// blank page still counts as found.
constexpr int kBlankTolerance = 2;
constexpr int kScanTolerance = 4;
// How far around a block the operator draws.
constexpr int kDrawnMargin = 16;
// The editor moves a found question number this far aside.
constexpr int kNumberShift = 20;

// A count of hits among tries. Keeping both numbers instead of a ratio lets shares be summed
// without losing weight.
struct Share {
  long long found = 0;
  long long total = 0;

  // Cross-multiplied in integers, so no rounding can tip a share over its goal: at 990 per mille,
  // 198 of 200 passes (198000 >= 198000) and 197 does not. An empty share, 0 of 0, reaches any
  // goal, so a layout without a number grid is not marked down for it.
  bool Reaches(int perMille) const { return found * 1000 >= perMille * total; }
  void Add(bool ok) {
    found += ok ? 1 : 0;
    ++total;
  }
  void Add(const Share &other) {
    found += other.found;
    total += other.total;
  }
};

struct Figures {
  Share options;       // option boxes on the blank pages within 2 px
  Share cells;         // grid cells on the blank pages within 2 px
  Share scanned;       // option boxes on typical scans warped back within 4 px
  Share blocks;        // anchors and isolated boxes found within 2 px
  Share answers;       // questions of clean sheets read right with the built template
  // Stays empty on success. It is reported separately because a failure can leave shares at 0 of
  // 0, which pass their goals.
  std::string failure; // why the template could not be built or set up

  // What falls short of its goal, or an empty text.
  std::string Shortfall() const {
    std::string missed;
    const auto check = [&](const Share &share, int goal, const char *what) {
      if (!share.Reaches(goal))
        missed += std::string(missed.empty() ? "" : ", ") + what;
    };
    check(options, kBlankGoal, "option boxes");
    check(cells, kBlankGoal, "grid cells");
    check(scanned, kScannedGoal, "scanned option boxes");
    check(blocks, kBlankGoal, "anchors and isolated boxes");
    check(answers, kBlankGoal, "answers");
    // If the first blank page cannot be set up, all shares are still 0 of 0 and pass, so this text
    // alone makes the layout fall short.
    if (!failure.empty())
      missed += std::string(missed.empty() ? "" : ", ") + "template";
    return missed;
  }

  // Sums the counts only. The failure text is not carried over, so the total prints no template
  // line; failures show under their own layout.
  void Add(const Figures &other) {
    options.Add(other.options);
    cells.Add(other.cells);
    scanned.Add(other.scanned);
    blocks.Add(other.blocks);
    answers.Add(other.answers);
  }
};

PageRect AsRect(const sheetgen::TemplateRect &r) { return {r.left, r.top, r.right, r.bottom}; }
nlohmann::json RectJson(const PageRect &r) { return {r.left, r.top, r.right, r.bottom}; }

// The questions of one printed block, by the block's place.
std::map<std::pair<int, int>, std::vector<const sheetgen::ChoiceQuestion *>>
Blocks(const sheetgen::PageGeometry &page) {
  // The key is (top, left), so iteration goes down the page and then across. Questions sharing
  // that corner fall into one block and keep their order on the page, which CountOptions relies on
  // when it pairs them by position. The pointers lead into the page, which must outlive the map.
  std::map<std::pair<int, int>, std::vector<const sheetgen::ChoiceQuestion *>> blocks;
  for (const auto &question : page.questions)
    blocks[{question.area.top, question.area.left}].push_back(&question);
  return blocks;
}

// The same number is passed to the library as the layout and written into the built template as
// the direction.
int LayoutOf(sheetgen::Direction direction) {
  return direction == sheetgen::Direction::Row ? 0 : 1;
}

// Counts the printed options found within tolerance, question by question in order.
void CountOptions(const nlohmann::json &found,
                  const std::vector<const sheetgen::ChoiceQuestion *> &printed, int tolerance,
                  Share &share) {
  // The loops run over what is printed, so a missing question or option counts as a miss and
  // surplus finds are ignored. With 5 printed questions of 4 options and only 4 questions found,
  // the total is 20 and at most 16 can be hits.
  for (std::size_t q = 0; q < printed.size(); ++q)
    for (std::size_t j = 0; j < printed[q]->options.size(); ++j) {
      // The size checks must come first: indexing a constant JSON array past its end is undefined.
      bool ok =
          q < found.size() && j < found[q]["options"].size() &&
          EdgeDistance(RectOf(found[q]["options"][j]), AsRect(printed[q]->options[j])) <= tolerance;
      share.Add(ok);
    }
}

void CountChoiceBoxes(interfaceP &fennix, const sheetgen::PageGeometry &page, int tolerance,
                      Share &share) {
  // The first question's area and direction stand for the whole block, so the library is asked
  // once per block.
  for (const auto &[place, printed] : Blocks(page))
    CountOptions(LaidOutQuestions(fennix, AsRect(printed.front()->area),
                                  LayoutOf(printed.front()->direction)),
                 printed, tolerance, share);
}

std::vector<std::vector<PageRect>> GridColumns(interfaceP &fennix, const PageRect &r) {
  std::string reply;
  std::vector<std::vector<PageRect>> columns;
  // A failed call gives no columns, which BlankFigures then counts as a miss for every printed
  // cell.
  if (fennix.InterfaceSetArea(r.left, r.top, r.right, r.bottom, 3, reply) < 0)
    return columns;
  const nlohmann::json grid = ParseReply(reply);
  // The outer index of the result is the column and the inner one the cell's place in it;
  // BuildPage turns both into numbers of the template.
  for (const auto &column : grid["number"]["choice"]) {
    columns.emplace_back();
    for (const auto &cell : column["options"])
      columns.back().push_back(RectOf(cell));
  }
  return columns;
}

std::optional<PageRect> BlackBlockAround(interfaceP &fennix, const PageRect &printed) {
  // The library gets the wider rect, not the printed one, so it has to find the block's edges
  // itself.
  const PageRect drawn = Grow(printed, kDrawnMargin);
  std::string reply;
  if (fennix.InterfaceRecBlack(drawn.left, drawn.top, drawn.right, drawn.bottom, reply) < 0)
    return std::nullopt;
  const auto points = PointsOf(ParseReply(reply));
  // A failed call and a reply without blocks look the same to callers: no value. When several
  // blocks are found, the first one is taken.
  if (points.empty())
    return std::nullopt;
  return points.front();
}

void BlankFigures(interfaceP &fennix, const sheetgen::PageGeometry &page, Figures &figures) {
  CountChoiceBoxes(fennix, page, kBlankTolerance, figures.options);
  if (!page.numberColumns.empty()) {
    const auto columns = GridColumns(fennix, AsRect(page.examNumberRect));
    // Counted by the printed columns and cells, with the bounds tested before the lookup, so a
    // column the library missed costs all its cells.
    for (std::size_t c = 0; c < page.numberColumns.size(); ++c)
      for (std::size_t d = 0; d < page.numberColumns[c].cells.size(); ++d)
        figures.cells.Add(c < columns.size() && d < columns[c].size() &&
                          EdgeDistance(columns[c][d], AsRect(page.numberColumns[c].cells[d])) <=
                              kBlankTolerance);
  }
  // Anchors and isolated boxes go through the same search and share one figure.
  std::vector<PageRect> blocks;
  for (const auto &anchor : page.anchors)
    blocks.push_back(AsRect(anchor));
  for (const auto &box : page.boxes)
    blocks.push_back(AsRect(box.rect));
  for (const PageRect &block : blocks) {
    const auto found = BlackBlockAround(fennix, block);
    figures.blocks.Add(found && EdgeDistance(*found, block) <= kBlankTolerance);
  }
}

// Typical scans brought back onto the template's pixels with the truth's matrix.
void ScanFigures(const sheetgen::SheetTemplate &sheet, const std::array<cv::Mat, 2> &blank,
                 Figures &figures) {
  const sheetgen::Profile typical = *sheetgen::FindProfile("typical");
  for (int i = 0; i < kSheets; ++i) {
    const sheetgen::GeneratedSheet made = sheetgen::MakeSheet(sheet, blank, typical, 1, i);
    for (int k = 0; k < 2; ++k) {
      const sheetgen::ScanTruth &scan = made.truth.scans[k];
      // The truth says which page a scan shows, so the geometry is chosen by that and not by the
      // scan's position.
      const sheetgen::PageGeometry &page = sheet.pages[scan.page];
      cv::Mat back;
      // WARP_INVERSE_MAP makes OpenCV read the matrix as leading from template pixels to scan
      // pixels, so it is used without inverting it. Places outside the scan are filled with white,
      // like paper; black there would add dark areas that are not on the sheet.
      cv::warpPerspective(
          made.scans[k], back, cv::Mat(scan.matrix), cv::Size(page.width, page.height),
          cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(255));
      interfaceP fennix;
      cv::Mat kept;
      if (SetUpAsEditor(fennix, back, kept) < 0)
        continue;
      CountChoiceBoxes(fennix, page, kScanTolerance, figures.scanned);
    }
  }
}

// One side's template page built from the library's answers alone: the generator's template
// gives only what the operator draws and types (rects around the areas, names, numbers).
nlohmann::json BuildPage(interfaceP &fennix, const sheetgen::PageGeometry &page,
                         const nlohmann::json &printed) {
  // Starts as a copy, so keys not overwritten below keep the generator's values.
  nlohmann::json built = printed;
  // A block that is not found becomes null instead of keeping the printed rect; otherwise the
  // template would hide the miss behind the generator's correct answer.
  const auto analysed = [&](const nlohmann::json &rect) {
    const auto found = BlackBlockAround(fennix, RectOf(rect));
    return found ? RectJson(*found) : nlohmann::json(nullptr);
  };
  nlohmann::json points = nlohmann::json::array();
  for (const auto &point : printed["anchors"]["points"])
    points.push_back(analysed(point));
  built["anchors"]["points"] = points;
  // The test matters because indexing the non-constant copy would create a missing key.
  for (const char *key : {"absent", "offder", "volumn"})
    if (printed.contains(key))
      built[key]["rect"] = analysed(printed[key]["rect"]);
  if (printed.contains("course"))
    for (std::size_t i = 0; i < printed["course"]["rect"].size(); ++i)
      built["course"]["rect"][i] = analysed(printed["course"]["rect"][i]);
  // The rects are read from the copy itself, which still holds the printed ones here, and are
  // replaced in place.
  if (printed.contains("option"))
    for (auto &group : built["option"])
      for (auto &item : group["items"])
        item["rect"] = analysed(item["rect"]);
  if (printed.contains("pageID")) {
    const PageRect r = RectOf(printed["pageID"]["rect"]);
    std::wstring text;
    fennix.InterfaceOCR(r.left, r.top, r.right, r.bottom, text);
    // The JSON library holds strings as UTF-8, so the wide text is converted first.
    built["pageID"]["content"] = tarnis::Utf8FromWide(text);
  }
  if (printed.contains("barcode") && printed["barcode"]["type"] == 3) {
    nlohmann::json columns = nlohmann::json::array();
    const auto found = GridColumns(fennix, RectOf(printed["barcode"]["rect"]));
    for (std::size_t c = 0; c < found.size(); ++c) {
      nlohmann::json items = nlohmann::json::array();
      // An item is the cell's four edges followed by its place in the column, counted from 0,
      // while the column's index counts from 1. The third cell of the first column ends in 2 under
      // index 1.
      for (std::size_t d = 0; d < found[c].size(); ++d)
        items.push_back({found[c][d].left, found[c][d].top, found[c][d].right, found[c][d].bottom,
                         static_cast<int>(d)});
      columns.push_back({{"index", static_cast<int>(c) + 1}, {"items", items}});
    }
    built["barcode"]["number"] = columns;
  }
  if (printed.contains("choice")) {
    nlohmann::json choice = nlohmann::json::array();
    // The questions come out in block order, which need not be the generator's, so ReadCleanSheets
    // looks them up by index and not by position.
    for (const auto &[place, questions] : Blocks(page)) {
      PageRect area = AsRect(questions.front()->area);
      const int direction = LayoutOf(questions.front()->direction);
      const nlohmann::json found = LaidOutQuestions(fennix, area, direction);
      nlohmann::json block = nlohmann::json::array();
      for (std::size_t q = 0; q < found.size(); ++q) {
        // The moved number box sits directly beside the found one: in direction 0 a number at
        // 100,50,130,70 gives 80,50,100,70, otherwise 100,30,130,50.
        PageRect number = RectOf(found[q]["number"]);
        number = direction == 0
                     ? PageRect{number.left - kNumberShift, number.top, number.left, number.bottom}
                     : PageRect{number.left, number.top - kNumberShift, number.right, number.top};
        // The moved number boxes can stick out of the area only to the left or the top, so only
        // those two sides grow.
        area.left = std::min(area.left, number.left);
        area.top = std::min(area.top, number.top);
        // The operator types the block's first number; the editor counts on from it.
        block.push_back({{"type", 0},
                         {"direction", direction},
                         {"index", questions.front()->index + static_cast<int>(q)},
                         {"number", RectJson(number)},
                         {"options", found[q]["options"]}});
      }
      // A second pass, because the area is final only after all numbers of the block have widened
      // it; its questions must all carry the same rect.
      for (auto &question : block) {
        question["area"] = RectJson(area);
        choice.push_back(question);
      }
    }
    built["choice"] = choice;
  }
  return built;
}

// The record points into the image's own pixels without copying, so the image must stay alive and
// unchanged in size while the record is in use. The size is the row step times the rows and so
// includes any padding at the row ends.
IMAGE_INFO Record(cv::Mat &bgra) {
  IMAGE_INFO info;
  info.nSize = static_cast<int>(bgra.step * bgra.rows);
  info.pData = bgra.data;
  info.nWidth = bgra.cols;
  info.nHeight = bgra.rows;
  info.nStep = static_cast<int>(bgra.step);
  return info;
}

// Reads clean sheets with the built template and counts the questions read as written.
void ReadCleanSheets(const std::string &templateText, std::array<cv::Mat, 2> &kept,
                     const sheetgen::SheetTemplate &sheet, const std::array<cv::Mat, 2> &blank,
                     Figures &figures) {
  TZQuillon recognizer;
  const IMAGE_INFO pages[2] = {Record(kept[0]), Record(kept[1])};
  if (const int setup = recognizer.config_setup(templateText, 2, pages); setup != 0) {
    figures.failure = "config_setup " + std::to_string(setup) + ": " + QuillonLastError();
    // No sheet can be read: every question of every sheet is a miss.
    for (int i = 0; i < kSheets; ++i)
      for (const auto &page : sheet.pages)
        for (std::size_t q = 0; q < page.questions.size(); ++q)
          figures.answers.Add(false);
    return;
  }
  // Parsed again to find a question's position in the template, which is also its position in the
  // results.
  const nlohmann::json built = nlohmann::json::parse(templateText);
  const sheetgen::Profile clean = *sheetgen::FindProfile("clean");
  for (int i = 0; i < kSheets; ++i) {
    const sheetgen::GeneratedSheet made = sheetgen::MakeSheet(sheet, blank, clean, 7, i);
    // These images back the records and live until the end of the loop body, after recog_detach.
    cv::Mat scans[2] = {ToBgra(made.scans[0]), ToBgra(made.scans[1])};
    const IMAGE_INFO records[2] = {Record(scans[0]), Record(scans[1])};
    // Detection runs only once attaching has succeeded; both calls return 0 on success.
    const bool attached = recognizer.recog_attach(2, records, -1, -1, -1, -1) == 0 &&
                          recognizer.recog_detect_objects() == 0;
    std::string text;
    if (attached)
      recognizer.recog_fetch(text);
    // Parsing without exceptions: text that is not JSON gives a value that is no array, so the
    // sheet's questions count as wrong and the run goes on.
    const nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    // Every question of the truth counts: one the built template lacks is read wrong.
    for (int p = 0; p < 2; ++p) {
      const auto &questions = built[p].value("choice", nlohmann::json::array());
      for (const auto &truth : made.truth.pages[p].questions) {
        bool right = false;
        for (std::size_t k = 0; k < questions.size() && attached && result.is_array(); ++k) {
          if (questions[k]["index"] != truth.index)
            continue;
          const auto &values = result[p]["choice"][k]["value"];
          // The sizes are compared first so that the lookups below stay in range. All marks must
          // agree: one wrong option out of four makes the whole question wrong.
          right = values.size() == truth.options.size();
          for (std::size_t j = 0; right && j < truth.options.size(); ++j)
            right = values[j] == truth.options[j].mark;
          break;
        }
        figures.answers.Add(right);
      }
    }
    recognizer.recog_detach();
  }
}

Figures ScoreLayout(const sheetgen::LayoutSpec &layout) {
  Figures figures;
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(layout);
  const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(sheet);
  const nlohmann::json printed = nlohmann::json::parse(sheetgen::TemplateToJson(sheet));
  // Pages are appended in side order, so an index into the template is also the side.
  nlohmann::json built = nlohmann::json::array();
  // Declared outside the loop because the recognizer's setup needs both pages after the library
  // objects are gone.
  std::array<cv::Mat, 2> kept;
  for (int side = 0; side < 2; ++side) {
    interfaceP fennix;
    if (SetUpAsEditor(fennix, blank[side], kept[side]) < 0) {
      figures.failure = "the blank page could not be set up";
      return figures;
    }
    BlankFigures(fennix, sheet.pages[side], figures);
    built.push_back(BuildPage(fennix, sheet.pages[side], printed[side]));
  }
  ScanFigures(sheet, blank, figures);
  ReadCleanSheets(built.dump(), kept, sheet, blank, figures);
  return figures;
}

std::string Percent(const Share &share) {
  // Avoids dividing by zero; otherwise 198 of 200 prints as "198 of 200 (99.00 %)".
  if (share.total == 0)
    return std::to_string(share.found) + " of 0";
  std::ostringstream text;
  text << share.found << " of " << share.total << " (" << std::fixed << std::setprecision(2)
       << 100.0 * share.found / share.total << " %)";
  return text.str();
}

void PrintFigures(const std::string &name, const Figures &figures, std::ostream &out) {
  out << name << ":\n"
      << "  option boxes within 2 px, blank pages: " << Percent(figures.options) << "\n"
      << "  grid cells within 2 px, blank pages: " << Percent(figures.cells) << "\n"
      << "  option boxes within 4 px, " << kSheets
      << " typical sheets (both scans) warped back: " << Percent(figures.scanned) << "\n"
      << "  anchors and isolated boxes found: " << Percent(figures.blocks) << "\n"
      << "  answers right: " << figures.answers.found << " of " << figures.answers.total << "\n";
  if (!figures.failure.empty())
    out << "  template: " << figures.failure << "\n";
}

// A built-in layout by name, or a description file as the generator reads it.
std::optional<sheetgen::LayoutSpec> LoadLayout(const std::string &nameOrFile) {
  // A built-in name wins over a file of the same name.
  if (auto builtin = sheetgen::BuiltinLayout(nameOrFile))
    return builtin;
  std::ifstream in(nameOrFile, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return sheetgen::ParseLayout(text.str());
  } catch (const std::exception &error) {
    // The reason is printed here because the caller learns only that there is no layout and adds
    // its own message.
    std::cerr << "fennixprobe: " << nameOrFile << ": " << error.what() << "\n";
    return std::nullopt;
  }
}

} // namespace

int RunScore(const std::vector<std::string> &layouts, std::ostream &out) {
  const std::vector<std::string> names = layouts.empty() ? sheetgen::BuiltinLayoutNames() : layouts;
  std::vector<sheetgen::LayoutSpec> specs;
  // All layouts are loaded before any is scored, so a mistyped last name ends the run with 2
  // before any figures are printed. The specs keep the order of the names.
  for (const std::string &name : names) {
    const auto layout = LoadLayout(name);
    if (!layout) {
      std::cerr << "fennixprobe: unknown layout " << name << "\n";
      return 2;
    }
    specs.push_back(*layout);
  }
  Figures total;
  bool underGoal = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Figures figures = ScoreLayout(specs[i]);
    PrintFigures(names[i], figures, out);
    // Shows a layout's figures as soon as they are ready and ahead of its message on the error
    // stream.
    out.flush();
    total.Add(figures);
    // Goals are judged per layout and not on the total, so a good layout cannot make up for a weak
    // one: 99 of 100 blank option boxes in one layout gives status 1 whatever the others reach.
    if (const std::string missed = figures.Shortfall(); !missed.empty()) {
      std::cerr << "fennixprobe: " << names[i] << " is under its goal: " << missed << "\n";
      underGoal = true;
    }
  }
  PrintFigures("total", total, out);
  return underGoal ? 1 : 0;
}

} // namespace fennix
