// Damaged images, templates, manifests and area lists through the program and the library: each
// gives its reason and a non-zero exit, never a crash, a hang or a wrong answer passed as
// success.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "quillon_run.h"

namespace fs = std::filesystem;

namespace {

// The suite shares one generated corpus, and the tests write their damaged files beside it in the
// same folder. The process number in the folder's name keeps two runs at the same time apart. A
// test that reuses a file name must write the file again before each run.
class QuillonBadInputTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("quillon-bad-" + std::to_string(::getpid()));
    fs::create_directories(s_dir);
    // The generator's own output is thrown away, so only its exit status tells whether the corpus
    // can be used. The seed is fixed so that every run asks for the same sheets.
    const std::string generate = std::string(SHEETGEN_BIN) + " --out " +
                                 (s_dir / "corpus").string() +
                                 " --profile typical --count 3 --layout a4-200 --seed 3 >/dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  static fs::path Corpus(const std::string &name) { return s_dir / "corpus" / name; }
  static fs::path Path(const std::string &name) { return s_dir / name; }
  // The fixed "000" suits one-digit sheet numbers only: Scan(2, 1) gives corpus/sheets/0002-1.jpg.
  // Side is 1 or 2.
  static std::string Scan(int sheet, int side) {
    return Corpus("sheets/000" + std::to_string(sheet) + "-" + std::to_string(side) + ".jpg")
        .string();
  }
  static std::string Pages() {
    return Corpus("template/front.png").string() + " " + Corpus("template/back.png").string();
  }
  // Gives three arguments in the order the commands take them: the template text, the front image,
  // the back image.
  static std::string Template() { return Corpus("template.json").string() + " " + Pages(); }

  // Each run uses the same file for standard error, so runs within a test must follow one another.
  CommandRun Run(const std::string &arguments) { return RunQuillon(arguments, Path("stderr")); }

  // The run failed as expected: exit code, the reason on standard error, and nothing on
  // standard output that is not JSON.
  void ExpectRefused(const CommandRun &run, int exitCode, const std::vector<std::string> &parts,
                     const std::string &label) {
    // The exact code is compared, so a crash does not pass as a refusal. These are EXPECT checks,
    // so a table of cases goes on after one fails, and the label tells which one it was.
    EXPECT_EQ(run.exitCode, exitCode) << label << "\n" << run.err;
    // Each part is looked for on its own, so the words between them and their order in the message
    // may change.
    for (const std::string &part : parts)
      EXPECT_NE(run.err.find(part), std::string::npos)
          << label << ": \"" << part << "\" missing from\n"
          << run.err;
    EXPECT_TRUE(EveryLineIsJson(run.out)) << label << "\n" << run.out;
  }

  static inline fs::path s_dir;
};

TEST_F(QuillonBadInputTest, DamagedImagesAreRefusedWithTheFileNamed) {
  const cv::Mat scan = cv::imread(Scan(1, 1));
  ASSERT_FALSE(scan.empty());
  // PNG and JPEG headers that announce a page far too large to hold.
  std::string png = ReadFile(Corpus("template/front.png"));
  // A PNG opens with 8 signature bytes, then 4 of chunk length and 4 of chunk type, so the width
  // is at byte 16 and the height at 20, high byte first: 0x9c40 is 40,000. The length 4 must be
  // given, as the literal starts with NUL bytes and would otherwise end up empty.
  for (int at : {16, 20}) // width and height: 40,000
    png.replace(at, 4, std::string("\0\0\x9c\x40", 4));
  WriteFile(Path("huge.png"), png);
  std::string jpeg = ReadFile(Scan(1, 1));
  // Looks for the first frame header, baseline (ff c0) or progressive (ff c2), starting after the
  // two-byte start marker. The bound i + 9 keeps the last byte written, i + 8, inside the file.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == '\xff' && (jpeg[i + 1] == '\xc0' || jpeg[i + 1] == '\xc2')) {
      // After the marker come 2 bytes of length and 1 of sample precision, so the height is at i +
      // 5 and the width at i + 7: 0x4e20 is 20,000.
      for (std::size_t at : {i + 5, i + 7}) { // 20,000 rows and columns
        jpeg[at] = '\x4e';
        jpeg[at + 1] = '\x20';
      }
      break;
    }
  WriteFile(Path("huge.jpg"), jpeg);
  const std::string whole = ReadFile(Scan(1, 1));
  // Keeps the first 60 per cent, so 100,000 bytes become 60,000: the start of the file is whole,
  // but the end-of-image marker is gone.
  WriteFile(Path("truncated.jpg"), whole.substr(0, whole.size() * 6 / 10));
  const std::string back = ReadFile(Corpus("template/back.png"));
  WriteFile(Path("truncated.png"), back.substr(0, back.size() / 2));
  WriteFile(Path("text.png"), "not an image");
  // A progressive JPEG whose last AC band is sent again 10,000 times.
  cv::Mat grey;
  // A small grey patch keeps the scan that is repeated 10,000 times short.
  cv::cvtColor(scan(cv::Rect(0, 0, 64, 64)), grey, cv::COLOR_BGR2GRAY);
  std::vector<unsigned char> progressive;
  cv::imencode(".jpg", grey, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  // Leaves out the last two bytes, the end-of-image marker, so that more scans can follow; the
  // marker is put back when the file is written.
  std::string repeated(progressive.begin(), progressive.end() - 2);
  // ff da starts a scan. Inside coded data an ff byte is followed by 00, so the last match is the
  // start of the last scan, and the copy runs from there to the end.
  const std::string lastScan = repeated.substr(repeated.rfind("\xff\xda"));
  for (int i = 0; i < 10000; ++i)
    repeated += lastScan;
  WriteFile(Path("rescanned.jpg"), repeated + "\xff\xd9");
  // The black and white pages take the real scan's size, so that their content and not their size
  // is the reason for the refusal.
  cv::imwrite(Path("black.png").string(), cv::Mat(scan.size(), CV_8UC3, cv::Scalar::all(0)));
  cv::Mat inverted;
  cv::bitwise_not(cv::imread(Scan(1, 2)), inverted);
  cv::imwrite(Path("inverted.png").string(), inverted);
  cv::imwrite(Path("white.png").string(), cv::Mat(scan.size(), CV_8UC3, cv::Scalar::all(255)));

  // The bad image comes first in some cases and second in others, with a good page in the other
  // place. The "scan 1" and "scan 2" in the reasons check that the right one is blamed. In the
  // same-page case both files are good and only the pairing is refused.
  const struct {
    std::string first;
    std::string second;
    std::vector<std::string> reason;
  } cases[] = {
      {Path("huge.png"),
       Scan(1, 2),
       {"40000 x 40000 pixels, larger than a scanned page", "huge.png"}},
      {Path("huge.jpg"), Scan(1, 2), {"larger than a scanned page", "huge.jpg"}},
      {Path("truncated.jpg"),
       Scan(1, 2),
       {"JPEG data ends before its end-of-image marker", "truncated.jpg"}},
      {Path("truncated.png"), Scan(1, 2), {"not a readable", "truncated.png"}},
      {Path("rescanned.jpg"), Scan(1, 2), {"more than 100 scans", "rescanned.jpg"}},
      {Path("text.png"), Scan(1, 2), {"not a readable", "text.png"}},
      {Scan(1, 1), Scan(1, 1), {"the two scans are the same page"}},
      {Path("black.png"), Scan(1, 2), {"scan 1: the scan is black"}},
      {Scan(1, 1), Path("white.png"), {"scan 2: the scan is blank"}},
      {Scan(1, 1), Path("inverted.png"), {"scan 2: the scan is dark with light print"}},
  };
  for (const auto &c : cases) {
    const CommandRun run = Run("recognise " + Template() + " " + c.first + " " + c.second);
    ExpectRefused(run, 1, c.reason, c.first + " " + c.second);
  }
}

// The first four numbers of a box.
Json::Value Box(const Json::Value &rect) {
  Json::Value box(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < 4; ++i)
    box.append(rect[i]);
  return box;
}

// A bubble grid of one column of `cells` cells 40 pixels apart, from the box given or else from
// a free place at the page's top left.
Json::Value Grid(const Json::Value &first, int cells) {
  Json::Value column(Json::objectValue);
  column["index"] = 1;
  // The u suffix picks the array index; a plain 0 could also be taken as a null key pointer.
  const int left = first.isNull() ? 300 : first[0u].asInt();
  const int top = first.isNull() ? 300 : first[1u].asInt();
  for (int k = 0; k < cells; ++k) {
    Json::Value cell(Json::arrayValue);
    // Cells are 20 wide and 14 high. Two cells from the default place are [300, 300, 320, 314] and
    // [300, 340, 320, 354].
    for (int v : {left, top + 40 * k, left + 20, top + 40 * k + 14})
      cell.append(v);
    column["items"].append(cell);
  }
  Json::Value grid(Json::objectValue);
  grid["type"] = 3;
  grid["number"].append(column);
  return grid;
}

TEST_F(QuillonBadInputTest, FaultyTemplatesAreRefusedWithTheirReason) {
  const Json::Value good = ParseText(ReadFile(Corpus("template.json")));
  ASSERT_TRUE(good.isArray());
  // Each case changes its own copy of the good template, so it holds one fault and the reason can
  // be tied to it.
  const auto changed = [&](const std::function<void(Json::Value &)> &change) {
    Json::Value pages = good;
    change(pages);
    return Compact(pages);
  };
  Json::Value manyOptions(Json::arrayValue);
  // Boxes step one pixel to the right and start a new row every 300: number 301 is [101, 101, 111,
  // 111]. The last row starts at y 433, so the boxes stay near the top left and their count is
  // what must be refused, not their place.
  for (int i = 0; i < 100000; ++i) {
    Json::Value box(Json::arrayValue);
    for (int v : {100 + i % 300, 100 + i / 300, 110 + i % 300, 110 + i / 300})
      box.append(v);
    manyOptions.append(box);
  }
  // The brackets balance, so the text is well-formed JSON and only its depth can be refused.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  const struct {
    std::string label;
    std::string text;
    std::string reason;
  } cases[] = {
      {"null back page", changed([](Json::Value &p) { p[1u] = Json::nullValue; }),
       "page 2 is not an object"},
      {"one page", changed([](Json::Value &p) { p.resize(1); }),
       "it has 1 page objects, not a front and a back"},
      {"same page number", changed([](Json::Value &p) { p[1u]["pagenum"] = p[0u]["pagenum"]; }),
       "both pages have page number 65537"},
      {"page number as text", changed([](Json::Value &p) { p[0u]["pagenum"] = "one"; }),
       "page 1 has no whole-number \"pagenum\""},
      {"half a quarter turn", changed([](Json::Value &p) { p[0u]["rotation"] = 45; }),
       "not 0, 90, 180 or 270"},
      {"volume box off the page",
       changed([](Json::Value &p) { p[0u]["volumn"]["rect"][2u] = 90000; }),
       "page 1: the volume box"},
      {"course box off the page",
       changed([](Json::Value &p) { p[0u]["course"]["rect"][0u][3u] = 90000; }),
       "page 1: a course box"},
      {"one-pixel option", changed([](Json::Value &p) {
         // Right is set to left and bottom to top, so [100, 200, 120, 214] becomes [100, 200, 100,
         // 200].
         Json::Value &box = p[0u]["choice"][0u]["options"][0u];
         box[2u] = box[0u];
         box[3u] = box[1u];
       }),
       "is too small to measure"},
      {"text where a coordinate belongs",
       changed([](Json::Value &p) { p[0u]["choice"][0u]["options"][0u][0u] = "left"; }),
       "a choice option has coordinates that are not numbers"},
      {"a hundred thousand options",
       changed([&](Json::Value &p) { p[0u]["choice"][0u]["options"] = manyOptions; }),
       "boxes, more than 10000"},
      {"text that is not UTF-8",
       changed([](Json::Value &p) { p[0u]["pageID"]["content"] = "title"; }), "is not UTF-8"},
      {"nesting beyond the reader", deep, "nests arrays or objects too deeply"},
      {"the absence box on question 1's option", changed([](Json::Value &p) {
         // The absence box takes exactly the place of an option of the first choice question.
         p[0u]["absent"]["rect"] = Box(p[0u]["choice"][0u]["options"][1u]);
       }),
       "page 1: the absence box (\"absent\") "},
      {"an option on the absence box", changed([](Json::Value &p) {
         // Moving the left edge by 2 turns [100, 200, 120, 214] into [102, 200, 120, 214]: the
         // boxes are no longer equal but still overlap, which must be enough for a refusal.
         p[0u]["absent"]["rect"] = Box(p[0u]["choice"][0u]["options"][1u]);
         p[0u]["absent"]["rect"][0u] = p[0u]["absent"]["rect"][0u].asInt() + 2;
       }),
       "lies on question"},
      {"an option on an exam-number cell", changed([](Json::Value &p) {
         // The first cell starts at the option's own corner. Two cells are asked for because a
         // column of one cell is refused for a reason of its own, as a later case checks.
         p[0u]["barcode"] = Grid(p[0u]["choice"][0u]["options"][0u], 2);
       }),
       "page 1: an exam-number cell (\"barcode\") "},
      {"a course box on the volume box",
       changed([](Json::Value &p) { p[0u]["course"]["rect"][0u] = p[0u]["volumn"]["rect"]; }),
       "the volume box (\"volumn\") "},
      {"a grid column of one cell",
       changed([](Json::Value &p) { p[0u]["barcode"] = Grid(Json::Value(), 1); }),
       "column 1 has one cell"},
      {"an anchor of no size", changed([](Json::Value &p) {
         // As with the option above, the box shrinks to its top left corner.
         Json::Value &point = p[0u]["anchors"]["points"][0u];
         point[2u] = point[0u];
         point[3u] = point[1u];
       }),
       "page 1: an anchor"},
      {"absence as text", changed([](Json::Value &p) { p[0u]["absent"] = "x"; }),
       "page 1: \"absent\" is not an object"},
      {"a choice index as a list", changed([](Json::Value &p) {
         p[0u]["choice"][0u]["index"] = Json::Value(Json::arrayValue);
       }),
       "a value of the wrong kind"},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    // The bad bytes go in after the JSON is written, so the JSON writer never handles them. The 7
    // characters replaced are "title" with its quotes; ff and fe occur in no UTF-8 text.
    if (c.label == "text that is not UTF-8")
      text.replace(text.find("\"title\""), 7, "\"t\xff\xfe\"");
    WriteFile(Path("bad.json"), text);
    const CommandRun run = Run("recognise " + Path("bad.json").string() + " " + Pages() + " " +
                               Scan(1, 1) + " " + Scan(1, 2));
    // The message must name the template file as well as the reason, since several files are on
    // the command line.
    ExpectRefused(run, 1, {"bad.json", c.reason}, c.label);
  }
}

TEST_F(QuillonBadInputTest, CommentsAreReadPastAndNeverWrittenBack) {
  std::string text = ReadFile(Corpus("template.json"));
  // Puts both kinds of comment just inside the first page object. The newline is needed: without
  // it the line comment would swallow what follows it.
  text.insert(text.find('{') + 1, "/* block */ // line\n");
  WriteFile(Path("commented.json"), text);
  const std::string t = Path("commented.json").string() + " " + Pages() + " ";
  const CommandRun recognised = Run("recognise " + t + Scan(2, 1) + " " + Scan(2, 2));
  EXPECT_EQ(recognised.exitCode, 0) << recognised.err;
  EXPECT_TRUE(EveryLineIsJson(recognised.out)) << recognised.out;
  WriteFile(Path("areas.json"),
            "// areas\n[{\"pageNum\":1,\"leftTopX\":10,\"leftTopY\":20,\"rightBottomX\":110,"
            "\"rightBottomY\":220}]");
  // This command writes the template and the area list back out, so a comment kept by the parser
  // could show up in its output.
  const CommandRun corrected = Run("correct " + t + Scan(2, 1) + " " + Scan(2, 2) + " --secret " +
                                   Path("areas.json").string());
  EXPECT_EQ(corrected.exitCode, 0) << corrected.err;
  EXPECT_TRUE(EveryLineIsJson(corrected.out)) << corrected.out;
  for (const char *comment : {"block", "// line", "// areas"})
    EXPECT_EQ(corrected.out.find(comment), std::string::npos) << corrected.out;
}

TEST_F(QuillonBadInputTest, BadManifestsAreRefused) {
  fs::create_directories(Path("manifest-folder"));
  // The first object is a complete sheet with real scans, so only the second one on the same line
  // can cause the refusal.
  WriteFile(Path("two.jsonl"), "{\"id\":\"a\",\"scans\":[\"" + Scan(1, 1) + "\",\"" + Scan(1, 2) +
                                   "\"]} {\"id\":\"b\",\"scans\":[\"x\",\"y\"]}\n");
  WriteFile(Path("nul.jsonl"), "{\"id\":\"a\",\"scans\":[\"" + Scan(1, 1) + "\\u0000.png\",\"" +
                                   Scan(1, 2) + "\"]}\n");
  WriteFile(Path("text.jsonl"), "sheet 1: a.png b.png\n");
  const struct {
    std::string manifest;
    std::string reason;
  } cases[] = {
      {Path("manifest-folder"), "the manifest is a folder"},
      {Path("two.jsonl"), "two.jsonl:1: not one JSON object"},
      {Path("nul.jsonl"), "nul.jsonl:1: scan path 1 holds a NUL character"},
      {Path("text.jsonl"), "text.jsonl:1: not one JSON object"},
  };
  for (const auto &c : cases) {
    const CommandRun run = Run("batch " + Template() + " " + c.manifest);
    ExpectRefused(run, 1, {c.reason}, c.manifest);
  }
}

TEST_F(QuillonBadInputTest, BadAreaListsAreRefusedWithTheFileNamed) {
  // The cases go from text that is not JSON, through JSON of the wrong shape, to fields of the
  // wrong type. 1e300 is a valid JSON number but does not fit an int, so it needs a reason of its
  // own.
  const struct {
    std::string text;
    std::string reason;
  } cases[] = {
      {"areas: none", "not JSON"},
      {"null", "not a list of areas"},
      {"5", "not a list of areas"},
      {"\"areas\"", "not a list of areas"},
      {"[5]", "area 1 is not an object"},
      {"[{\"pageNum\":1}]", "area 1 has no number \"leftTopX\""},
      {"[{\"pageNum\":1,\"leftTopX\":\"ten\",\"leftTopY\":1,\"rightBottomX\":2,\"rightBottomY\":3}"
       "]",
       "area 1 has no number \"leftTopX\""},
      {"[{\"pageNum\":1,\"leftTopX\":1e300,\"leftTopY\":1,\"rightBottomX\":2,\"rightBottomY\":3}]",
       "area 1 has no number \"leftTopX\" in the int range"},
  };
  for (const auto &c : cases) {
    WriteFile(Path("area-list.json"), c.text);
    // Both lists are read alike: one case is enough for the second.
    for (const char *option : {"--secret", "--locations"}) {
      if (std::string(option) == "--locations" && c.text != "null")
        continue;
      const CommandRun run = Run("correct " + Template() + " " + Scan(3, 1) + " " + Scan(3, 2) +
                                 " " + option + " " + Path("area-list.json").string());
      ExpectRefused(run, 1, {"area-list.json: " + c.reason}, c.text + " " + option);
      // Texts of up to four characters, "5", "[5]" and "null", could turn up in the output by
      // chance, so only longer ones are checked for being echoed.
      if (c.text.size() > 4) {
        EXPECT_EQ(run.out.find(c.text), std::string::npos) << "echoed: " << run.out;
      }
    }
  }
}

TEST_F(QuillonBadInputTest, ABatchReportsItsBadSheetAndReadsTheRest) {
  const std::string whole = ReadFile(Scan(2, 1));
  // Half of sheet 2's first side: the file exists, so the failure comes from reading it and not
  // from finding it.
  WriteFile(Path("cut.jpg"), whole.substr(0, whole.size() / 2));
  std::ofstream manifest(Path("mixed.jsonl"));
  for (int sheet = 1; sheet <= 3; ++sheet) {
    const std::string first = sheet == 2 ? Path("cut.jpg").string() : Scan(sheet, 1);
    manifest << "{\"id\":\"" << sheet << "\",\"scans\":[\"" << first << "\",\"" << Scan(sheet, 2)
             << "\"]}\n";
  }
  manifest.close();
  const CommandRun run =
      Run("batch " + Template() + " " + Path("mixed.jsonl").string() + " --threads 2");
  // One failed sheet is enough for exit code 1, although the other two are read.
  ExpectRefused(run, 1, {"1 of 3 sheets failed"}, "mixed batch");
  const std::vector<Json::Value> sheets = JsonLines(run.out);
  // Three sheet lines and a closing summary. This is an ASSERT because the lines below index into
  // the list; they also rely on the sheets keeping the manifest's order with two threads.
  ASSERT_EQ(sheets.size(), 4u) << run.out;
  EXPECT_EQ(sheets[0]["attach"].asInt(), 0);
  EXPECT_NE(sheets[1]["error"].asString().find("cut.jpg"), std::string::npos) << run.out;
  EXPECT_EQ(sheets[2]["attach"].asInt(), 0);
  EXPECT_EQ(sheets[3]["failures"].asInt(), 1);
}

} // namespace
