// Hostile templates, scans, manifests and calls, each on the generated clean corpus: the program
// and the library give a clear reason and a non-zero exit, never a crash, a hang or a plausible
// wrong answer; a flagged sheet names the right reason.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "page_buffer.h"
#include "quillon_run.h"

namespace fs = std::filesystem;

namespace {

// What a case expects: the exit code, parts of standard error, and a look at the output.
struct Expected {
  using Check = std::function<void(const std::vector<Json::Value> &)>;
  // Leaving out look gives an empty check, which RunCases skips, so a case may state just an exit
  // code and parts of standard error. An empty parts list likewise asks nothing of standard error;
  // many of the cases that expect exit code 0 use that form.
  Expected(int code, std::vector<std::string> parts, Check look = {})
      : exitCode(code), reason(std::move(parts)), check(std::move(look)) {}
  int exitCode;
  std::vector<std::string> reason;
  Check check;
};

// One row of a test's table. The run is a function, not a finished result, so nothing is executed
// and no changed template is written until RunCases reaches the row. The functions mostly capture
// locals of their test by reference, so the table has to be run before that test returns.
struct Case {
  std::string label;
  std::function<CommandRun()> run;
  Expected expected;
};

// The fixture generates sheets once for the suite, and the cases build their bad input from them.
// A typical case changes the parsed template, writes it under a name of its own, runs the program
// on it and hands exit code, standard error and output to RunCases. The static helpers return
// paths as text, ready to be joined with blanks into a command line, so the work folder's path
// must not contain a blank.
class QuillonHostileInputTest : public ::testing::Test {
protected:
  // Runs once before the first test. The order matters: the printed layout must exist before it is
  // parsed and varied, and the corpus must exist before its template.json is read into s_template.
  // Each generator run is asserted, because later cases would otherwise fail on absent files with
  // misleading messages.
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's files,
    // since each builds and later deletes its own folder.
    s_dir = fs::temp_directory_path() / ("quillon-hostile-" + std::to_string(::getpid()));
    fs::create_directories(s_dir);
    // Two sheets are needed: cases that mix sheets, such as the fronts of two sheets, use sheet 2,
    // and the batch case expects exactly two failures from this corpus's manifest. The fixed seed
    // matters too, because many cases quote exact box coordinates of the generated template.
    const std::string generate = std::string(SHEETGEN_BIN) + " --out " +
                                 (s_dir / "corpus").string() +
                                 " --profile clean --layout a4-200 --count 2 --seed 11 >/dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    // A sheet of the same template left blank.
    const std::string blank = std::string(SHEETGEN_BIN) + " --out " + (s_dir / "blank").string() +
                              " --profile clean --layout a4-200 --count 1 --seed 11 --set "
                              "blankSheet=1 >/dev/null";
    ASSERT_EQ(std::system(blank.c_str()), 0);
    // A sheet of the layout printed smaller: scaled to the template, its back's first boxes
    // fall on the template's.
    const std::string smaller = std::string(SHEETGEN_BIN) + " --out " +
                                (s_dir / "a4-150").string() +
                                " --profile clean --layout a4-150 --count 1 --seed 11 >/dev/null";
    ASSERT_EQ(std::system(smaller.c_str()), 0);
    // A letter-sized sheet of the same exam: scaled to the template, its anchors fall on the
    // template's and its exam-number grid on the back's elective boxes.
    const std::string letter = std::string(SHEETGEN_BIN) + " --out " + (s_dir / "letter").string() +
                               " --profile clean --layout letter-80-digital --count 1 --seed 11 "
                               ">/dev/null";
    ASSERT_EQ(std::system(letter.c_str()), 0);
    // Sheets of other layouts with the template's anchors and titles.
    const std::string print =
        std::string(SHEETGEN_BIN) + " --print-layout a4-200 > " + (s_dir / "a4-200.json").string();
    ASSERT_EQ(std::system(print.c_str()), 0);
    // The layout is parsed once and copied for each variant, so a variant differs from the
    // template's layout in nothing but its name and its questions. That keeps anchors and titles
    // equal, and a mismatch can be noticed only from the boxes.
    const Json::Value layout = ParseText(ReadFile(s_dir / "a4-200.json"));
    // Writes a changed layout and generates one sheet from it, in a folder of the same name that
    // Sheet(name) can find. The lambda returns nothing because a fatal gtest assertion may only
    // stand in a function returning void.
    const auto otherLayout = [&](const std::string &name, const std::string &choices) {
      Json::Value other = layout;
      other["name"] = name;
      other["choices"] = ParseText(choices);
      WriteFile(s_dir / (name + ".json"), Compact(other));
      // Here the layout is given as the path of a JSON file, where the runs above give the name of
      // a layout.
      const std::string make = std::string(SHEETGEN_BIN) + " --out " + (s_dir / name).string() +
                               " --profile clean --layout " + (s_dir / (name + ".json")).string() +
                               " --count 1 --seed 11 >/dev/null";
      ASSERT_EQ(std::system(make.c_str()), 0);
    };
    otherLayout("other-rows", R"([{"questions": 36, "options": 5, "direction": "row"},
                                  {"questions": 12, "options": 3, "direction": "row"}])");
    otherLayout("four-options", R"([{"questions": 60, "options": 4, "direction": "row"}])");
    // Cases change copies of this parsed template. It stays as read here, so a case does not see
    // the changes of the one before it.
    s_template = ParseText(ReadFile(Corpus("template.json")));
  }
  // Removes everything the suite wrote, including the changed templates and images made by the
  // cases, so a failing case has to be understood from its message and not from files left behind.
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  static std::string Corpus(const std::string &name) { return (s_dir / "corpus" / name).string(); }
  static std::string Path(const std::string &name) { return (s_dir / name).string(); }
  // Side 1 is the front and side 2 the back: Scan(1, 2) gives sheets/0001-2.png. The fixed prefix
  // of three zeros makes the four-digit file name right for sheets 1 to 9 only; a larger corpus
  // would need real padding.
  static std::string Scan(int sheet, int side) {
    return Corpus("sheets/000" + std::to_string(sheet) + "-" + std::to_string(side) + ".png");
  }
  // Two paths in one string, front first. Every command line built here gives the template's JSON,
  // then its front and back images, then the scans, so the order must stay.
  static std::string Pages() {
    return Corpus("template/front.png") + " " + Corpus("template/back.png");
  }
  static std::string Template() { return Corpus("template.json") + " " + Pages(); }
  // Both scans of the one sheet of a generated corpus.
  static std::string Sheet(const std::string &corpus) {
    const fs::path sheets = s_dir / corpus / "sheets";
    return (sheets / "0001-1.png").string() + " " + (sheets / "0001-2.png").string();
  }

  // The corpus template changed, written to its own file; its path with both page images.
  static std::string ChangedTemplate(const std::string &name,
                                     const std::function<void(Json::Value &)> &change) {
    // A copy, so that change works on the whole page list without touching s_template. Pages are
    // counted from 0 here and from 1 in the program's messages: a fault put into p[1u] is reported
    // as page 2.
    Json::Value pages = s_template;
    change(pages);
    WriteFile(Path(name), Compact(pages));
    return Path(name) + " " + Pages();
  }

  // The runs share one file for standard error, so they must follow one another and never overlap.
  // The text needed later is kept in the returned CommandRun.
  static CommandRun Run(const std::string &arguments) {
    return RunQuillon(arguments, Path("stderr"));
  }
  static CommandRun Recognise(const std::string &templateFiles, const std::string &first,
                              const std::string &second) {
    return Run("recognise " + templateFiles + " " + first + " " + second);
  }

  // Runs the rows in order and goes on after a failure, since it uses EXPECT checks: one bad row
  // does not hide the rest. Each part of the reason may stand anywhere in standard error, which
  // lets a row leave out details it does not want to fix. Output must be lines of JSON even when
  // the run is expected to fail.
  static void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      const CommandRun run = c.run();
      EXPECT_EQ(run.exitCode, c.expected.exitCode) << c.label << "\n" << run.err;
      for (const std::string &part : c.expected.reason)
        EXPECT_NE(run.err.find(part), std::string::npos)
            << c.label << ": \"" << part << "\" missing from\n"
            << run.err;
      EXPECT_TRUE(EveryLineIsJson(run.out)) << c.label << "\n" << run.out;
      if (c.expected.check) {
        // A look at the output contains assertions that know nothing of the row they serve; the
        // trace adds the label to their messages. A fatal assertion inside the look ends that look
        // alone, and the loop continues with the next row.
        SCOPED_TRACE(c.label);
        c.expected.check(JsonLines(run.out));
      }
    }
  }

  // Shared by the whole suite and set in SetUpTestSuite. They are static because that function and
  // the path helpers have no fixture object to work on.
  static inline fs::path s_dir;
  static inline Json::Value s_template;
};

// The choice marks of a recognised sheet, question by question.
std::vector<Json::Value> Marks(const Json::Value &sheet) {
  // The marks of both pages are put in one list, in the order of the output, so two lists are
  // equal only if every question agrees. The sheet is const, so looking up a missing choice member
  // gives a null value, which the inner loop passes over; a page without questions adds nothing.
  std::vector<Json::Value> marks;
  for (const Json::Value &page : sheet["result"])
    for (const Json::Value &question : page["choice"])
      marks.push_back(question["value"]);
  return marks;
}

// The choice marks as one line, for messages a reader can compare.
std::string MarksText(const Json::Value &sheet) {
  // Each question keeps its own brackets, as in [0,1,0,0][1,0,0,0], so a difference in a failure
  // message can be traced to its question by counting.
  std::string text;
  for (const Json::Value &marks : Marks(sheet))
    text += Compact(marks);
  return text;
}

// A library call made in this process, as a run: 0 when it returned 0, else 1 with the
// library's reason on standard error.
CommandRun LibraryCall(const std::function<int()> &call) {
  CommandRun run;
  // Nothing is caught here. A library function that let an exception out would break the test
  // instead of giving exit code 1, so the cases expecting \"internal failure\" also show that the
  // failure arrives as a return value.
  const int result = call();
  run.exitCode = result == 0 ? 0 : 1;
  run.err = QuillonLastError();
  return run;
}

// The corpus template set up from its files, for calls made in this process.
struct TemplateBuffers {
  // The members are initialised in the order they are declared, and pages copies the info of front
  // and back. Moving pages above them would read images that are not yet loaded.
  std::string text;
  PageBuffer front;
  PageBuffer back;
  IMAGE_INFO pages[2];
  TemplateBuffers(const std::string &json, const std::string &frontPng, const std::string &backPng)
      : text(ReadFile(json)), front(cv::imread(frontPng)),
        back(cv::imread(backPng)), pages{front.info, back.info} {}
  // Kept apart from LibraryCall in the cases, so that a failing set-up is reported by this
  // assertion with the library's reason, and is not mistaken for the failure the case is waiting
  // for.
  void SetUp(TZQuillon &recognizer) const {
    ASSERT_EQ(recognizer.config_setup(text, 2, pages), 0) << QuillonLastError();
  }
};

// Attaches the two scans and reads the choices: {"attach", "result"} as the program gives them.
Json::Value ReadSheet(TZQuillon &recognizer, const IMAGE_INFO (&scans)[2]) {
  Json::Value sheet;
  // The calls have a fixed order: attach, detect, fetch the text, then detach. The attach code is
  // stored, not asserted, so the caller can judge it together with the result, as it does with a
  // line printed by the program.
  sheet["attach"] = recognizer.recog_attach(2, scans, -1, -1, -1, -1);
  recognizer.recog_detect_objects();
  std::string text;
  recognizer.recog_fetch(text);
  sheet["result"] = ParseText(text);
  recognizer.recog_detach();
  return sheet;
}

// A copy of a page whose rows lie padding bytes further apart than its pixels need.
struct PaddedPage {
  // Owns the pixels that info points into, so the object must outlive each call that uses its
  // info. A copy of a PaddedPage would still point at the bytes of the one it was copied from.
  std::vector<unsigned char> bytes;
  IMAGE_INFO info;
  PaddedPage(const PageBuffer &page, int padding) {
    const int row = page.bgra.cols * 4;
    info = page.info;
    // With 1654 pixels of 4 bytes a row needs 6616 bytes; padding of 64 puts the next row 6680
    // bytes on. A reader that works out the step from the width would drift 16 pixels further off
    // with each row.
    info.nStep = row + padding;
    // The padding gets a value other than zero, so that reading it as pixels would put visible
    // rubbish into the page and change the comparison, instead of passing for plain black or
    // nothing.
    bytes.assign(static_cast<std::size_t>(info.nStep) * page.bgra.rows, 0xAB);
    // Rows are copied one at a time because source and copy have different steps. The offset is
    // computed as size_t before multiplying, so it does not depend on the range of int.
    for (int y = 0; y < page.bgra.rows; ++y)
      std::copy_n(page.bgra.ptr(y), row, bytes.data() + static_cast<std::size_t>(y) * info.nStep);
    info.pData = bytes.data();
    info.nSize = static_cast<int>(bytes.size());
  }
};

// Input that strains the program: very long text, huge counts, coordinates near the range of int,
// files that cannot be written. Some rows run the program, others call the library in this
// process, where a crash would take the test down with it.
TEST_F(QuillonHostileInputTest, CrashesAndHangs) {
  const TemplateBuffers corpusTemplate(Corpus("template.json"), Corpus("template/front.png"),
                                       Corpus("template/back.png"));
  const PageBuffer first(cv::imread(Scan(1, 1)));
  const PageBuffer second(cv::imread(Scan(1, 2)));
  const IMAGE_INFO scans[2] = {first.info, second.info};
  const auto setUp = [&](TZQuillon &recognizer) { corpusTemplate.SetUp(recognizer); };

  // A log that cannot be opened: the program's folder holds a file where the log folder goes.
  fs::create_directories(Path("nolog"));
  // The copy is what makes the program's own folder a place the test controls; the log row starts
  // this copy through RunProgram, not the usual program.
  fs::copy_file(QuillonProgram(), Path("nolog/quillon"), fs::copy_options::overwrite_existing);
  WriteFile(Path("nolog/logs"), "a file, not a folder");

  // A front page of 430,000 small dots under a title area over the whole page.
  cv::Mat dots(corpusTemplate.front.bgra.size(), CV_8UC3, cv::Scalar::all(255));
  // Dots of 2 x 2 pixels with one white pixel between them stay separate marks. On the 1654 x 2339
  // page, x takes 551 values from 1 to 1651 and y takes 779 values from 1 to 2335, which makes
  // 429,229 dots before the anchors are cleared.
  for (int y = 1; y < dots.rows - 1; y += 3)
    for (int x = 1; x < dots.cols - 1; x += 3)
      dots(cv::Rect(x, y, 2, 2)).setTo(cv::Scalar::all(0));
  // Its anchors printed on clear paper, so that the page registers and only its title is wrong.
  for (const Json::Value &point : s_template[0u]["anchors"]["points"]) {
    // Rects in the template include both corners, hence the + 1: the anchor [63, 63, 109, 93] is
    // 47 pixels wide and 31 high.
    const cv::Rect anchor(point[0u].asInt(), point[1u].asInt(),
                          point[2u].asInt() - point[0u].asInt() + 1,
                          point[3u].asInt() - point[1u].asInt() + 1);
    // Two anchor widths and heights of white paper on every side. For the anchor at 63, 63 this
    // starts at x = 63 - 94 = -31, which is off the page, so the rectangle is cut to the page
    // before use; OpenCV throws for a region outside the image.
    const cv::Rect clear(anchor.x - 2 * anchor.width, anchor.y - 2 * anchor.height,
                         5 * anchor.width, 5 * anchor.height);
    dots(clear & cv::Rect(0, 0, dots.cols, dots.rows)).setTo(cv::Scalar::all(255));
    dots(anchor).setTo(cv::Scalar::all(0));
  }
  cv::imwrite(Path("dots.png"), dots);
  const std::string dotted = ChangedTemplate("dotted.json", [&](Json::Value &p) {
    // Nothing that is read lies under a title area.
    p[0u].removeMember("choice");
    // A title area that covers a choice option is refused at set-up, as the row with
    // title-over.json shows. Without these changes the page-wide area below could be refused for
    // that instead of for its number of marks.
    p[0u]["barcode"]["type"] = 1;
    Json::Value &rect = p[0u]["pageID"]["rect"];
    rect[0u] = 0;
    rect[1u] = 0;
    rect[2u] = dots.cols - 1;
    rect[3u] = dots.rows - 1;
  });

  std::string longTitle;
  // 15,000 characters of three bytes each in UTF-8 and 30,000 of one byte give 45,000 characters
  // in 75,000 bytes. The expected message says 45000, so the limit has to count characters and not
  // bytes.
  for (int i = 0; i < 15000; ++i)
    longTitle += "数";
  longTitle += std::string(30000, 'M');

  const std::vector<Case> cases = {
      {"a title of 45,000 characters",
       [&] {
         return Recognise(
             ChangedTemplate("long-title.json",
                             [&](Json::Value &p) { p[0u]["pageID"]["content"] = longTitle; }),
             Scan(1, 1), Scan(1, 2));
       },
       {1, {"the title text has 45000 characters, more than a title has (at most 500)"}}},
      {"a log that cannot be opened",
       [&] {
         return RunProgram(Path("nolog/quillon"),
                           "recognise " + Template() + " " + Scan(1, 1) + " " + Scan(1, 2),
                           Path("stderr"));
       },
       {0,
        {},
        [](const std::vector<Json::Value> &out) {
          // The log is an aid, not a condition: the sheet must still be read, with its one line of
          // output and attach 0.
          ASSERT_EQ(out.size(), 1u);
          EXPECT_EQ(out[0]["attach"].asInt(), 0) << Compact(out[0]);
        }}},
      {"test_recog_opts_rect writing to a name without a known kind",
       [&] {
         TZQuillon recognizer;
         setUp(recognizer);
         return LibraryCall([&] {
           return recognizer.test_recog_opts_rect(Path("front.unknown"), Path("back.unknown"), 2,
                                                  scans);
         });
       },
       {1, {"internal failure"}}},
      {"test_recog_correct writing into a missing folder",
       [&] {
         TZQuillon recognizer;
         setUp(recognizer);
         Json::Value document;
         std::string out;
         return LibraryCall([&] {
           return recognizer.test_recog_correct(document, out, Path("missing/front.unknown"),
                                                Path("missing/back.unknown"), 2, scans, -1, 0, 0,
                                                0);
         });
       },
       {1, {"internal failure"}}},
      {"test_recog_opts_res with a question index as text",
       [&] {
         TZQuillon recognizer;
         setUp(recognizer);
         Json::Value pages = s_template;
         // The recogniser was set up with the good template, and the changed page list goes only
         // to the call under test. The refusal therefore has to come from that call and not from
         // set-up.
         pages[0u]["choice"][0u]["index"] = "x";
         std::string out;
         return LibraryCall([&] {
           return recognizer.test_recog_opts_res(Path("options"), Compact(pages), out, 2, scans);
         });
       },
       {1, {"a value of the wrong kind"}}},
      {"430,000 glyphs in a title area over the whole page",
       [&] {
         // ChangedTemplate returns the JSON path followed by the usual page images. Cutting at the
         // first blank keeps the JSON alone, so that the dotted picture can take the place of the
         // front.
         return Recognise(dotted.substr(0, dotted.find(' ')) + " " + Path("dots.png") + " " +
                              Corpus("template/back.png"),
                          Scan(1, 1), Scan(1, 2));
       },
       {1, {"the title area holds", "separate marks, more than a title has (at most 5000)"}}},
      {"an anchor near 2^29",
       [&] {
         return Recognise(ChangedTemplate("far-anchor.json",
                                          [](Json::Value &p) {
                                            // The corners are -2^29 and 2^29. Their distance,
                                            // 2^30, still fits a 32-bit int, but twice that, or
                                            // the area with a height of 31, does not. The bounds
                                            // have to be checked before such a width is used in
                                            // arithmetic, and the message must still show the
                                            // numbers as given.
                                            Json::Value &point = p[0u]["anchors"]["points"][0u];
                                            point[0u] = -536870912;
                                            point[2u] = 536870912;
                                          }),
                          Scan(1, 1), Scan(1, 2));
       },
       {1,
        {"page 1: an anchor [-536870912, 63, 536870912, 93] lies outside the 1654 x 2339 page"}}},
  };
  RunCases(cases);
}

// Mixes two kinds of rows: unusual input that is good and must give the same marks as the plain
// scans, and bad input whose message must name the file, the byte or the limit concerned.
TEST_F(QuillonHostileInputTest, UnclearErrors) {
  // Sheet 1 scanned at 600 dpi: three times the corpus's 200.
  for (int side = 1; side <= 2; ++side) {
    cv::Mat fine;
    // The size is 4961 x 7016, or 34,806,376 pixels, just under the limit of 36,000,000 that the
    // 96 Mpx row quotes. Lowering that limit would turn away ordinary A4 scans at this resolution.
    cv::resize(cv::imread(Scan(1, side)), fine, {4961, 7016}, 0, 0, cv::INTER_CUBIC);
    cv::imwrite(Path("fine-" + std::to_string(side) + ".jpg"), fine,
                {cv::IMWRITE_JPEG_QUALITY, 92});
  }
  // Sheet 1 as TIFFs whose directory follows the strips, far past the file's first 64 KiB: LZW
  // compressed, and 16 bits a channel.
  for (int side = 1; side <= 2; ++side) {
    const cv::Mat scan = cv::imread(Scan(1, side));
    const std::string suffix = std::to_string(side) + ".tif";
    cv::imwrite(Path("lzw-" + suffix), scan, {cv::IMWRITE_TIFF_COMPRESSION, 5});
    cv::Mat deep;
    // The factor 257 spreads 8 bits over the whole 16-bit range: 255 becomes 65535, and the high
    // byte of each result equals the old value. Going back to 8 bits can thus restore the same
    // pixels.
    scan.convertTo(deep, CV_16UC3, 257);
    cv::imwrite(Path("deep-" + suffix), deep);
  }
  // The plain scans are read first to give the marks the other encodings must match. Comparing
  // with a reading, not with fixed values, keeps the rows valid if the generator fills in other
  // answers.
  const CommandRun coarse = Recognise(Template(), Scan(1, 1), Scan(1, 2));
  ASSERT_EQ(coarse.exitCode, 0) << coarse.err;
  const std::vector<Json::Value> coarseMarks = Marks(ParseText(coarse.out));
  // A PNG whose header announces 9,800 x 9,800 pixels (96 Mpx).
  std::string png = ReadFile(Scan(1, 1));
  // In a PNG the width is stored at byte 16 and the height at byte 20, high byte first; 0x2648 is
  // 9800. The string is built with an explicit length because its first two bytes are zero and
  // would otherwise end it at once. The pixel data stays that of the small page, so the size must
  // be judged from the header.
  for (int at : {16, 20})
    png.replace(at, 4, std::string("\0\0\x26\x48", 4));
  WriteFile(Path("96mpx.png"), png);

  const TemplateBuffers corpusTemplate(Corpus("template.json"), Corpus("template/front.png"),
                                       Corpus("template/back.png"));
  const PageBuffer first(cv::imread(Scan(1, 1)));
  const PageBuffer second(cv::imread(Scan(1, 2)));
  Json::Value packed;
  {
    TZQuillon recognizer;
    corpusTemplate.SetUp(recognizer);
    const IMAGE_INFO scans[2] = {first.info, second.info};
    // The reading of ordinary, unpadded rows, made with its own recogniser in an inner block, so
    // that the padded reading later starts from a fresh one and shares nothing with it but the
    // input.
    packed = ReadSheet(recognizer, scans);
    ASSERT_EQ(packed["attach"].asInt(), 0) << QuillonLastError();
  }

  // The byte 0xFF never occurs in UTF-8. It follows thirteen bytes of plain text, from the opening
  // brace to the blank after \"sheet\", so counting from 0 it is byte 13, the position the message
  // must give.
  WriteFile(Path("bad-id.jsonl"), "{\"id\":\"sheet \xff\xfe\",\"scans\":[\"" + Scan(1, 1) +
                                      "\",\"" + Scan(1, 2) + "\"]}\n");
  WriteFile(Path("bad-areas.json"),
            "[{\"pageNum\":1,\"leftTopX\":10,\"leftTopY\":20,"
            "\"rightBottomX\":110,\"rightBottomY\":220,\"name\":\"\xc3\"}]");
  // The title is the one thing changed here. The sheets still fit the template's anchors and
  // boxes, so the title alone can show that they belong to another exam.
  const std::string otherExam = ChangedTemplate("other-exam.json", [](Json::Value &p) {
    p[0u]["pageID"]["content"] = "2025学年第二学期期中检测数学答题卡Mathematics";
  });

  // Sheet 1 scanned at half contrast: its print as pale as mid grey.
  for (int side = 1; side <= 2; ++side) {
    cv::Mat pale;
    // Each value becomes half of itself plus 128: black print turns from 0 into 128, while white
    // paper stays at 255 after rounding and clipping. A fixed threshold at mid grey would barely
    // see this print.
    cv::imread(Scan(1, side)).convertTo(pale, -1, 0.5, 128);
    cv::imwrite(Path("pale-" + std::to_string(side) + ".png"), pale);
  }
  // A template file of 17 MiB, sparse: it takes no room on the disk.
  WriteFile(Path("huge.json"), "[");
  // Growing the file fills it with zero bytes up to 17 x 1,048,576 = 17,825,792, one MiB over the
  // limit in the message. The expected reason is the size, not the broken JSON, so the size must
  // be checked before the content is parsed.
  fs::resize_file(Path("huge.json"), 17u << 20);
  fs::create_directories(Path("area-folder"));

  const auto sameMarks = [&](const std::vector<Json::Value> &out) {
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["attach"].asInt(), 0);
    EXPECT_EQ(Marks(out[0]), coarseMarks);
  };

  const std::vector<Case> cases = {
      {"a batch of another exam's sheets",
       [&] { return Run("batch " + otherExam + " " + Corpus("manifest.jsonl")); },
       {1,
        {"2 of 2 sheets failed"},
        [](const std::vector<Json::Value> &out) {
          // A batch prints one line for each sheet and a last line with the totals. A sheet that
          // fails must not stop the batch, so both sheets and the count of 2 have to be there.
          ASSERT_EQ(out.size(), 3u);
          for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(out[i]["attach"].asInt(), RECOG_ERR_TITLE_MISMATCH);
            EXPECT_EQ(out[i]["error"].asString(),
                      "the sheet belongs to another exam: its title does not read as the "
                      "template's");
          }
          EXPECT_EQ(out[2]["failures"].asInt(), 2);
        }}},
      {"a manifest id that is not UTF-8",
       [&] { return Run("batch " + Template() + " " + Path("bad-id.jsonl")); },
       {1, {"bad-id.jsonl:1: not one JSON object (byte 13 is not UTF-8)"}}},
      {"an area list that is not UTF-8",
       [&] {
         return Run("correct " + Template() + " " + Scan(1, 1) + " " + Scan(1, 2) + " --secret " +
                    Path("bad-areas.json"));
       },
       {1, {"bad-areas.json: not JSON: byte 88 is not UTF-8"}}},
      {"a 600-dpi A4 scan",
       [&] { return Recognise(Template(), Path("fine-1.jpg"), Path("fine-2.jpg")); },
       {0, {}, sameMarks}},
      {"LZW TIFF scans",
       [&] { return Recognise(Template(), Path("lzw-1.tif"), Path("lzw-2.tif")); },
       {0, {}, sameMarks}},
      {"16-bit TIFF scans",
       [&] { return Recognise(Template(), Path("deep-1.tif"), Path("deep-2.tif")); },
       {0, {}, sameMarks}},
      {"scans at half contrast",
       [&] { return Recognise(Template(), Path("pale-1.png"), Path("pale-2.png")); },
       {0, {}, sameMarks}},
      {"a template file of 17 MiB",
       [&] { return Recognise(Path("huge.json") + " " + Pages(), Scan(1, 1), Scan(1, 2)); },
       {1,
        {"the template file has 17825792 bytes, more than such a file has (at most 16777216): " +
         Path("huge.json")}}},
      {"a folder given as the area list",
       [&] {
         return Run("correct " + Template() + " " + Scan(1, 1) + " " + Scan(1, 2) +
                    " --locations " + Path("area-folder"));
       },
       {1, {"the area list is a folder, not a file: " + Path("area-folder")}}},
      {"a scan name with a line break",
       [&] { return Recognise(Template(), "'" + Path("no\nsuch.png") + "'", Scan(1, 2)); },
       {1, {"quillon: no such file: " + Path("no such.png") + "\n"}}},
      {"scans missing from the call",
       [&] {
         TZQuillon recognizer;
         corpusTemplate.SetUp(recognizer);
         return LibraryCall([&] { return recognizer.recog_attach(2, nullptr, -1, -1, -1, -1); });
       },
       {1, {"no scans given"}}},
      {"a 96 Mpx image",
       [&] { return Recognise(Template(), Path("96mpx.png"), Scan(1, 2)); },
       {1,
        {"the image is 9800 x 9800 pixels, larger than a scanned page (at most 36000000 "
         "pixels)"}}},
      {"rows with padding",
       [&] {
         // The two pages get different paddings, 64 and 4 bytes, so a step remembered from the
         // first page would be wrong for the second.
         const PaddedPage paddedFirst(first, 64);
         const PaddedPage paddedSecond(second, 4);
         TZQuillon recognizer;
         corpusTemplate.SetUp(recognizer);
         const IMAGE_INFO scans[2] = {paddedFirst.info, paddedSecond.info};
         CommandRun run;
         run.exitCode = 0;
         // Written as the program would print it, with a line break at the end, so that RunCases
         // can check and parse it like any other output. The whole result is then compared with
         // the packed reading, not just its marks.
         run.out = Compact(ReadSheet(recognizer, scans)) + "\n";
         return run;
       },
       {0,
        {},
        [&](const std::vector<Json::Value> &out) {
          ASSERT_EQ(out.size(), 1u);
          EXPECT_EQ(out[0], packed) << "padded:\n"
                                    << Compact(out[0]) << "\npacked:\n"
                                    << Compact(packed);
        }}},
  };
  RunCases(cases);
}

// Input that could be read without complaint yet give wrong marks: the same page twice, pages of
// other sheets or layouts, and templates that contradict themselves. Each is refused or flagged,
// except for a few odd but valid ones that must read correctly.
TEST_F(QuillonHostileInputTest, SilentWrongAnswers) {
  const cv::Mat front = cv::imread(Scan(1, 1));
  // Strong JPEG compression changes many pixel values slightly while the page stays the same.
  // Finding the pair therefore takes a comparison that tolerates small differences, not one for
  // equal files or equal pixels.
  cv::imwrite(Path("front-again.jpg"), front, {cv::IMWRITE_JPEG_QUALITY, 60});
  cv::Mat touched = front.clone();
  // The position is given as row, then column: y = 1000 and x = 800.
  touched.at<cv::Vec3b>(1000, 800) = cv::Vec3b(0, 0, 0);
  cv::imwrite(Path("front-touched.png"), touched);
  // An unrelated picture: blurred coloured noise.
  cv::Mat picture(front.size(), CV_8UC3);
  // The fixed seed gives the same picture on every run, so a failure here can be repeated.
  cv::RNG(7).fill(picture, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(picture, picture, {0, 0}, 8);
  cv::imwrite(Path("picture.png"), picture);
  const std::string blankSheet = Sheet("blank");
  // The back of a sheet printed along its short edge: upside down against its front.
  cv::Mat turnedBack;
  cv::rotate(cv::imread(Scan(1, 2)), turnedBack, cv::ROTATE_180);
  cv::imwrite(Path("back-turned.png"), turnedBack);
  // The reading of the sheet as scanned. The rows with the turned back and with noanchor are
  // compared with it, because both are unusual but must not change an answer.
  const CommandRun upright = Recognise(Template(), Scan(1, 1), Scan(1, 2));
  ASSERT_EQ(upright.exitCode, 0) << upright.err;
  const Json::Value uprightSheet = ParseText(upright.out);
  const auto question = [](int k) {
    // The number is captured by value, since the inner lambda outlives the call that makes it. The
    // return type has to be written out as a reference: otherwise a copy would be returned and the
    // template would stay unchanged. Numbers start at 0 here and at 1 in messages, so question(2)
    // is reported as question 3.
    return [k](Json::Value &p) -> Json::Value & { return p[0u]["choice"][k]; };
  };
  // The front's boxes are not where the template prints them: it does not register.
  const auto frontDoesNotMatch = [](const std::vector<Json::Value> &out) {
    ASSERT_EQ(out.size(), 1u);
    // A flagged sheet is not a failed run: the rows using this look expect exit code 0, and the
    // code in attach tells that the sheet could not be read. A caller that looks at the exit code
    // alone would miss it.
    EXPECT_EQ(out[0]["attach"].asInt(), RECOG_ERR_FRONT_ANCHOR) << Compact(out[0]);
  };
  // The second page is not the template's back.
  const auto backDoesNotMatch = [](const std::vector<Json::Value> &out) {
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["attach"].asInt(), RECOG_ERR_BACK_ANCHOR) << Compact(out[0]);
  };
  const auto refusedTemplate = [&](const std::string &name,
                                   const std::function<void(Json::Value &)> &change) {
    // Captures by copy on purpose. The name and the change are temporaries of the expression that
    // builds the table and are gone when the row runs; a capture by reference would leave both
    // dangling.
    return [=] { return Recognise(ChangedTemplate(name, change), Scan(1, 1), Scan(1, 2)); };
  };

  const std::vector<Case> cases = {
      {"the front given twice",
       [&] { return Recognise(Template(), Scan(1, 1), Scan(1, 1)); },
       {1, {"the two scans are the same page"}}},
      {"the front again, re-encoded",
       [&] { return Recognise(Template(), Scan(1, 1), Path("front-again.jpg")); },
       {1, {"the two scans are the same page"}}},
      {"the front again with one pixel changed",
       [&] { return Recognise(Template(), Path("front-touched.png"), Scan(1, 1)); },
       {1, {"the two scans are the same page"}}},
      {"template checking of the front given twice",
       [&] {
         // The correct command has to make the same check on the two scans as recognise does.
         return Run("correct " + Template() + " " + Scan(1, 1) + " " + Path("front-again.jpg"));
       },
       {1, {"the two scans are the same page"}}},
      {"a template's own marks and exam number on a blank sheet",
       [&] {
         return Run("recognise " +
                    ChangedTemplate("own-values.json",
                                    [&](Json::Value &p) {
                                      // Values that a template carries must not pass into a
                                      // sheet's result. On a blank sheet the four 2s have to
                                      // become four 0s, and the exam number must be missing
                                      // altogether, not come out as 12345.
                                      question(0)(p)["value"] = ParseText("[2,2,2,2]");
                                      p[0u]["barcode"]["value"] = "12345";
                                    }) +
                    " " + blankSheet);
       },
       {0,
        {},
        [](const std::vector<Json::Value> &out) {
          ASSERT_EQ(out.size(), 1u);
          const Json::Value &front = out[0]["result"][0u];
          EXPECT_EQ(Compact(front["choice"][0u]["value"]), "[0,0,0,0]");
          EXPECT_FALSE(front["barcode"].isMember("value")) << Compact(front["barcode"]);
        }}},
      {"an option box the size of the page",
       refusedTemplate(
           "page-option.json",
           [&](Json::Value &p) { question(0)(p)["options"] = ParseText("[[0,0,1653,2338,0]]"); }),
       {1, {"page 1: a choice option [0, 0, 1653, 2338] is larger than a mark's box can be"}}},
      {"choice as an object",
       refusedTemplate("choice-object.json",
                       [](Json::Value &p) { p[0u]["choice"] = Json::Value(Json::objectValue); }),
       {1, {"page 1: \"choice\" is not a list of questions"}}},
      {"options as an object",
       refusedTemplate(
           "options-object.json",
           [&](Json::Value &p) { question(2)(p)["options"] = Json::Value(Json::objectValue); }),
       {1, {"page 1: question 3 has no list of \"options\""}}},
      {"items as an object",
       refusedTemplate(
           "items-object.json",
           [](Json::Value &p) { p[1u]["option"][0u]["items"] = Json::Value(Json::objectValue); }),
       {1, {"page 2: box group 1 has no list of \"items\""}}},
      {"a null question",
       refusedTemplate("null-question.json",
                       [&](Json::Value &p) { question(4)(p) = Json::Value(); }),
       {1, {"page 1: question 5 is not an object"}}},
      {"an option given twice",
       refusedTemplate("twice.json",
                       [&](Json::Value &p) {
                         Json::Value &options = question(0)(p)["options"];
                         options.append(options[1u]);
                       }),
       {1, {"page 1: question 1: options [244, 764, 282, 788] and [244, 764, 282, 788] overlap"}}},
      {"overlapping options",
       refusedTemplate("overlap.json",
                       [&](Json::Value &p) {
                         // Pulls the second option's left edge to 10 pixels inside the first
                         // option. With boxes spaced like those of question 1, where the first
                         // ends at 227 and the second starts at 244, the edge would move to 217.
                         question(1)(p)["options"][1u][0u] =
                             question(1)(p)["options"][0u][2u].asInt() - 10;
                       }),
       {1, {"page 1: question 2: options", "overlap"}}},
      {"an absence box too small to measure",
       refusedTemplate(
           "small-absent.json",
           [](Json::Value &p) { p[0u]["absent"]["rect"] = ParseText("[771,317,773,319]"); }),
       {1, {"page 1: the absence box [771, 317, 773, 319] is too small to measure"}}},
      {"a discipline box off the page",
       refusedTemplate(
           "far-offder.json",
           [](Json::Value &p) { p[0u]["offder"]["rect"] = ParseText("[1635,317,1689,351]"); }),
       {1,
        {"page 1: the discipline box [1635, 317, 1689, 351] lies outside the 1654 x 2339 page"}}},
      {"an unrelated picture with the back",
       [&] { return Recognise(Template(), Path("picture.png"), Scan(1, 2)); },
       {1, {"neither scan shows the template's title"}}},
      {"a front without anchors",
       refusedTemplate("no-anchors.json", [](Json::Value &p) { p[0u].removeMember("anchors"); }),
       {1,
        {"page 1 has no \"anchors\" with points (a page printed without anchors says "
         "\"noanchor\": true)"}}},
      {"a back turned halfway against its front",
       [&] { return Recognise(Template(), Scan(1, 1), Path("back-turned.png")); },
       {0,
        {},
        [&](const std::vector<Json::Value> &out) {
          ASSERT_EQ(out.size(), 1u);
          EXPECT_EQ(out[0]["attach"].asInt(), 0);
          EXPECT_EQ(out[0]["isolated"], uprightSheet["isolated"]);
          EXPECT_EQ(Marks(out[0]), Marks(uprightSheet));
        }}},
      {"the fronts of two sheets",
       [&] { return Recognise(Template(), Scan(1, 1), Scan(2, 1)); },
       {1,
        {"both scans show the template's title where a front has it: two fronts, not a front "
         "and its back"}}},
      {"the fronts of two sheets whose layouts differ in their last questions",
       [&] {
         // The second scan is a front of another layout, so its boxes differ from those of the
         // first. What gives it away is the title in the front's place, and the expected reason is
         // the same as for two fronts of one layout.
         return Recognise(Template(), Scan(1, 1),
                          (s_dir / "four-options" / "sheets" / "0001-1.png").string());
       },
       {1,
        {"both scans show the template's title where a front has it: two fronts, not a front "
         "and its back"}}},
      {"another exam's sheet on a colour template",
       refusedTemplate("colour-other-exam.json",
                       [](Json::Value &p) {
                         // Title checking must work with this member set as well. The next but one
                         // row, with the right title and the same setting, guards against refusing
                         // every sheet of such a template.
                         p[0u]["iscolorScan"] = true;
                         p[0u]["pageID"]["content"] =
                             "2025学年第二学期期中检测数学答题卡Mathematics";
                       }),
       {1,
        {"the sheet belongs to another exam"},
        [](const std::vector<Json::Value> &out) {
          ASSERT_EQ(out.size(), 1u);
          EXPECT_EQ(out[0]["attach"].asInt(), RECOG_ERR_TITLE_MISMATCH);
        }}},
      {"this exam's sheet on a colour template",
       refusedTemplate("colour.json", [](Json::Value &p) { p[0u]["iscolorScan"] = true; }),
       {0,
        {},
        [](const std::vector<Json::Value> &out) {
          ASSERT_EQ(out.size(), 1u);
          EXPECT_EQ(out[0]["attach"].asInt(), 0);
        }}},
      {"a sheet of another layout with the same anchors and titles",
       [&] { return Run("recognise " + Template() + " " + Sheet("other-rows")); },
       {0, {}, frontDoesNotMatch}},
      {"a sheet whose last questions lack their fifth option",
       [&] { return Run("recognise " + Template() + " " + Sheet("four-options")); },
       {0, {}, frontDoesNotMatch}},
      {"the back of a sheet of another layout",
       [&] {
         return Recognise(Template(), Scan(1, 1),
                          (s_dir / "a4-150" / "sheets" / "0001-2.png").string());
       },
       {0, {}, backDoesNotMatch}},
      {"the front of a letter-sized sheet of the exam as the back",
       [&] {
         return Recognise(Template(), Scan(1, 1),
                          (s_dir / "letter" / "sheets" / "0001-1.png").string());
       },
       {0, {}, backDoesNotMatch}},
      {"the back of a letter-sized sheet of the exam",
       [&] {
         return Recognise(Template(), Scan(1, 1),
                          (s_dir / "letter" / "sheets" / "0001-2.png").string());
       },
       {0, {}, backDoesNotMatch}},
      {"template checking of a sheet of another layout",
       [&] { return Run("correct " + Template() + " " + Sheet("other-rows")); },
       {0, {}, frontDoesNotMatch}},
      {"a sheet printed with anchors on a template that says \"noanchor\"",
       refusedTemplate("noanchor.json",
                       [](Json::Value &p) {
                         // Set on both pages, while their anchors stay listed. The sheet must give
                         // the same exam number, isolated member and marks as when the anchors are
                         // used.
                         for (Json::Value &page : p)
                           page["noanchor"] = true;
                       }),
       {0,
        {},
        [&](const std::vector<Json::Value> &out) {
          ASSERT_EQ(out.size(), 1u);
          EXPECT_EQ(out[0]["attach"].asInt(), 0);
          EXPECT_EQ(Compact(out[0]["result"][0u]["barcode"]["value"]),
                    Compact(uprightSheet["result"][0u]["barcode"]["value"]));
          EXPECT_EQ(Compact(out[0]["isolated"]), Compact(uprightSheet["isolated"]));
          EXPECT_EQ(MarksText(out[0]), MarksText(uprightSheet));
        }}},
  };
  RunCases(cases);
}

// Template faults that used to change answers, or fail every sheet under a code that hides them:
// each is refused at set-up with the page, the member and what is wrong; the templates that only
// look odd read as they say.
TEST_F(QuillonHostileInputTest, TemplateFaultsAreRefusedAtSetUp) {
  // As in the test above, the returned function owns copies of the name and the change, and the
  // template file is written only when the row runs.
  const auto refused = [&](const std::string &name,
                           const std::function<void(Json::Value &)> &change) {
    return [=] { return Recognise(ChangedTemplate(name, change), Scan(1, 1), Scan(1, 2)); };
  };
  const auto question = [](Json::Value &p, int k) -> Json::Value & { return p[0u]["choice"][k]; };
  const auto columns = [](Json::Value &p) -> Json::Value & { return p[0u]["barcode"]["number"]; };
  // Replaces the first cell of the first column, which the corpus has at [138, 321, 176, 345]. The
  // rows vary the four coordinates one fault at a time: off the page, negative, a single pixel,
  // corners swapped, and as large as the page.
  const auto cell = [&](int x0, int y0, int x1, int y1) {
    return [=](Json::Value &p) {
      columns(p)[0u]["items"][0u] =
          ParseText("[" + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) +
                    "," + std::to_string(y1) + ",0]");
    };
  };
  const CommandRun plain = Recognise(Template(), Scan(1, 1), Scan(1, 2));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const Json::Value read = ParseText(plain.out);
  ASSERT_EQ(read["attach"].asInt(), 0);
  const std::string number = read["result"][0u]["barcode"]["value"].asString();
  // Several rows rely on the grid having eight columns: an appended one is then the ninth, as
  // their messages and the index 9 say. Should the generator change its grid, this assertion fails
  // first and explains the rest.
  ASSERT_EQ(number.size(), 8u);
  // Reads with attach 0, the template's exam number and the marks of the plain template.
  const auto readsAsPlain = [&](const std::vector<Json::Value> &out) {
    // Used by templates that look odd but are valid. Both the exam number and the marks must match
    // the plain reading, since a template could be accepted and still be read in the wrong order.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["attach"].asInt(), 0) << Compact(out[0]);
    EXPECT_EQ(out[0]["result"][0u]["barcode"]["value"].asString(), number);
    EXPECT_EQ(Marks(out[0]), Marks(read));
  };

  const std::vector<Case> cases = {
      // The exam number's grid.
      {"a number cell off the page",
       refused("cell-off.json", cell(1640, 321, 1700, 345)),
       {1, {"page 1: a number cell [1640, 321, 1700, 345] lies outside the 1654 x 2339 page"}}},
      {"a number cell at negative coordinates",
       refused("cell-negative.json", cell(-20, -5, 10, 12)),
       {1, {"page 1: a number cell [-20, -5, 10, 12] lies outside the 1654 x 2339 page"}}},
      {"a 1 x 1 number cell",
       refused("cell-dot.json", cell(138, 321, 138, 321)),
       {1, {"page 1: a number cell [138, 321, 138, 321] is too small to measure"}}},
      {"an inverted number cell",
       refused("cell-inverted.json", cell(176, 345, 138, 321)),
       {1, {"page 1: a number cell [176, 345, 138, 321] is inverted"}}},
      {"a number cell the size of the page",
       refused("cell-page.json", cell(0, 0, 1653, 2338)),
       {1, {"page 1: a number cell [0, 0, 1653, 2338] is larger than a mark's box can be"}}},
      {"eleven cells in a column",
       refused("cell-eleven.json",
               [&](Json::Value &p) {
                 columns(p)[1u]["items"].append(ParseText("[189,668,227,692,0]"));
               }),
       {1, {"page 1: \"barcode\" column 2 has 11 cells, more than the 10 digits"}}},
      {"an empty column",
       refused("column-empty.json",
               [&](Json::Value &p) { columns(p)[2u]["items"] = Json::Value(Json::arrayValue); }),
       {1, {"page 1: \"barcode\" column 3 has no cells"}}},
      {"a column given twice",
       refused("column-twice.json", [&](Json::Value &p) { columns(p).append(columns(p)[0u]); }),
       {1, {"page 1: \"barcode\" column 9 has the \"index\" 1 of another column"}}},
      {"a column given twice under its own index",
       refused("column-copied.json",
               [&](Json::Value &p) {
                 Json::Value copy = columns(p)[0u];
                 // Without a new index this copy would be refused for its repeated index, as in
                 // the row before. With 9, which is free, the check for overlapping cells has to
                 // find it.
                 copy["index"] = 9;
                 columns(p).append(copy);
               }),
       {1,
        {"page 1: the exam number's cells [138, 321, 176, 345] and [138, 321, 176, 345] "
         "overlap"}}},
      {"columns listed right to left",
       refused("columns-reversed.json",
               [&](Json::Value &p) {
                 Json::Value reversed(Json::arrayValue);
                 // The index is unsigned, so the loop tests it before lowering it and ends after
                 // handling 0. The exam number must come out unchanged, which means that digits
                 // are ordered by each column's index and not by its place in the list.
                 for (Json::ArrayIndex k = columns(p).size(); k-- > 0;)
                   reversed.append(columns(p)[k]);
                 columns(p) = reversed;
               }),
       {0, {}, readsAsPlain}},
      // Questions.
      {"two questions on the same boxes",
       refused("questions-same.json",
               [&](Json::Value &p) { question(p, 1)["options"] = question(p, 0)["options"]; }),
       {1, {"page 1: questions 1 and 2 share the box [189, 764, 227, 788]"}}},
      {"a question listing another's box",
       refused("questions-borrow.json",
               [&](Json::Value &p) {
                 // The borrowed box belongs to question 1, and the message names the lower
                 // question first although the fault was put into question 7.
                 question(p, 6)["options"].append(question(p, 0)["options"][3u]);
               }),
       {1, {"page 1: questions 1 and 7 share the box [354, 764, 392, 788]"}}},
      {"two questions with one number",
       refused("questions-number.json", [&](Json::Value &p) { question(p, 4)["index"] = 2; }),
       {1, {"page 1: two questions have the number 2"}}},
      {"a question without options",
       refused("questions-none.json",
               [&](Json::Value &p) { question(p, 2)["options"] = Json::Value(Json::arrayValue); }),
       {1, {"page 1: question 3 has no \"options\""}}},
      // Single boxes.
      {"a course without boxes",
       refused("course-empty.json",
               [](Json::Value &p) { p[0u]["course"]["rect"] = Json::Value(Json::objectValue); }),
       {1, {"page 1: \"course\" has no list of boxes in \"rect\""}}},
      {"an elective group without boxes",
       refused(
           "elective-empty.json",
           [](Json::Value &p) { p[1u]["option"][0u]["items"] = Json::Value(Json::arrayValue); }),
       {1, {"page 2: box group 1 has no boxes in \"items\""}}},
      {"a 1 x 1 course box",
       refused(
           "course-dot.json",
           [](Json::Value &p) { p[0u]["course"]["rect"][0u] = ParseText("[1011,380,1011,380]"); }),
       {1, {"page 1: a course box [1011, 380, 1011, 380] is too small to measure"}}},
      {"a 1 x 1 volume box",
       refused("volume-dot.json",
               [](Json::Value &p) { p[0u]["volumn"]["rect"] = ParseText("[1301,317,1301,317]"); }),
       {1, {"page 1: the volume box [1301, 317, 1301, 317] is too small to measure"}}},
      // Titles.
      {"a title typed with blanks",
       refused("title-blanks.json",
               [](Json::Value &p) {
                 // The blanks in the typed title are not part of the comparison with the printed
                 // one, so this template must read like the plain one. A title of blanks alone, in
                 // the next row, counts as empty.
                 p[0u]["pageID"]["content"] = "2024学年 第一学期期末检测数学答题卡 Mathematics";
               }),
       {0, {}, readsAsPlain}},
      {"an empty title",
       refused("title-empty.json", [](Json::Value &p) { p[0u]["pageID"]["content"] = " "; }),
       {1, {"page 1: the title text (\"pageID\" \"content\") is empty"}}},
      {"a title area over the questions",
       refused("title-over.json",
               [](Json::Value &p) { p[0u]["pageID"]["rect"] = ParseText("[189,764,700,830]"); }),
       {1,
        {"page 1: the title area [189, 764, 700, 830] covers a choice option "
         "[189, 764, 227, 788]"}}},
      // Anchors and boxes the template image does not show.
      {"anchors on bare paper",
       refused("anchors-bare.json",
               [](Json::Value &p) {
                 // The rectangle is 47 x 31 pixels, the size of a real anchor, and lies well
                 // inside the page. Nothing in its numbers is wrong, so the fault shows only when
                 // the template image is examined there.
                 p[0u]["anchors"]["points"][3u] = ParseText("[1000,1600,1046,1630]");
               }),
       {1, {"page 1: the anchor [1000, 1600, 1046, 1630] shows no print on the template image"}}},
      {"one anchor four times",
       refused("anchors-one.json",
               [](Json::Value &p) {
                 Json::Value &points = p[0u]["anchors"]["points"];
                 for (Json::ArrayIndex k = 1; k < 4; ++k)
                   points[k] = points[0u];
               }),
       {1, {"page 1: the anchors [63, 63, 109, 93] and [63, 63, 109, 93] overlap"}}},
      {"50 anchors",
       refused("anchors-fifty.json",
               [](Json::Value &p) {
                 Json::Value &points = p[0u]["anchors"]["points"];
                 const Json::Value first = points[0u];
                 // Adds 46 anchors to the 4 already there. Each is 31 pixels high and they follow
                 // 40 apart, so the added ones do not overlap each other, and the last ends at 93
                 // + 40 x 49 = 2053, still on the page. The number of anchors is what has to be
                 // refused.
                 for (int k = 4; k < 50; ++k) {
                   Json::Value point = first;
                   point[1u] = first[1u].asInt() + 40 * k;
                   point[3u] = first[3u].asInt() + 40 * k;
                   points.append(point);
                 }
               }),
       {1, {"page 1: it has 50 anchors, more than a page has (at most 16)"}}},
      {"options of 4 x 4 pixels",
       refused("options-tiny.json",
               [](Json::Value &p) {
                 for (Json::Value &q : p[0u]["choice"])
                   for (Json::Value &option : q["options"]) {
                     // Puts each tiny box inside the printed one: [189, 764] becomes [206, 774,
                     // 209, 777], which is 4 x 4 pixels with both corners included. The box is
                     // valid by its numbers but has no outline of its own on the image to be found
                     // by.
                     const int x = option[0u].asInt() + 17;
                     const int y = option[1u].asInt() + 10;
                     option =
                         ParseText("[" + std::to_string(x) + "," + std::to_string(y) + "," +
                                   std::to_string(x + 3) + "," + std::to_string(y + 3) + ",0]");
                   }
               }),
       {1,
        {"page 1: question 1: the option [206, 774, 209, 777] cannot be located on the "
         "template image"}}},
      {"a template image 50 px larger than its rects",
       [&] {
         cv::Mat larger;
         // A white border of 25 pixels on each side moves all print right and down by 25: the
         // anchor listed at [63, 63, 109, 93] is now printed at [88, 88, 134, 118]. The image must
         // be refused, since every box would be looked for in the wrong place.
         cv::copyMakeBorder(cv::imread(Corpus("template/front.png")), larger, 25, 25, 25, 25,
                            cv::BORDER_CONSTANT, cv::Scalar::all(255));
         cv::imwrite(Path("front-larger.png"), larger);
         return Recognise(Corpus("template.json") + " " + Path("front-larger.png") + " " +
                              Corpus("template/back.png"),
                          Scan(1, 1), Scan(1, 2));
       },
       {1,
        {"page 1: only 0 of its 4 anchors are found on the template image where their rects put "
         "them"}}},
      {"a filled sheet as the template's page images",
       [&] {
         // Sheet 1 serves as the template's images and sheet 2 as the scans, so the scans are not
         // the very pictures used for the template. The parts expected leave out the box, because
         // which one is marked depends on the generated answers.
         return Recognise(Corpus("template.json") + " " + Scan(1, 1) + " " + Scan(1, 2),
                          Scan(2, 1), Scan(2, 2));
       },
       {1, {"page 1: ", "is marked on the template image"}}},
  };
  RunCases(cases);
}

} // namespace
