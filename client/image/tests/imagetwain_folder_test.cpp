// The TWAIN port over a folder of generated answer sheets: each pair it hands on is read by
// the recognition bridge as the generator wrote it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <sheetgen/corpus.h>
#include <twain/folder_source.h>
#include <twain/source.h>
#include <win/global_memory.h>

#include "imageresult.h"
#include "scan_test_support.h"

namespace {

// Registered during static initialization, before gtest runs a test; gtest owns the object and
// deletes it. Its TearDown removes the whole test folder, so the corpus written below goes with
// it.
const auto *const g_environment =
    ::testing::AddGlobalTestEnvironment(new scantest::ScanEnvironment);

// The file's bytes in a new block.
HGLOBAL FileBlock(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  // The extra parentheses keep this from being parsed as the declaration of a function.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  // The temporary guard holds the lock to the end of this statement, so the copy is finished
  // before the block goes to the caller, who must free it.
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

// The letters of the options written as marks, for a question written clear-cut (solid marks
// or none); nothing otherwise.
std::optional<std::string> ClearCutLetters(const sheetgen::QuestionTruth &question) {
  // An empty string is an answer too: a clear-cut question with no option marked. With a mark of 2
  // on the first and third options the result is "AC".
  std::string letters;
  for (std::size_t j = 0; j < question.options.size(); ++j) {
    const auto kind = question.options[j].kind;
    if (kind != sheetgen::MarkKind::None && kind != sheetgen::MarkKind::Solid)
      return std::nullopt;
    if (question.options[j].mark == 2)
      letters += static_cast<char>('A' + j);
  }
  return letters;
}

TEST(ImageTwainFolder, GeneratedSheetsArriveAsPairsTheBridgeReads) {
  const auto corpusFolder = scantest::TestFolder() / "corpus";
  sheetgen::CorpusOptions options;
  options.folder = corpusFolder;
  options.profile = "clean";
  options.count = 3;
  options.layout = *sheetgen::BuiltinLayout("a4-150");
  options.threads = 1;
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);

  // These own the template blocks; the array below merely borrows their handles, so they have to
  // live as long as the callback may run.
  win::UniqueHGlobal templatePages[2] = {
      win::UniqueHGlobal(FileBlock(corpusFolder / "template/front.png")),
      win::UniqueHGlobal(FileBlock(corpusFolder / "template/back.png"))};
  const HGLOBAL blank[2] = {templatePages[0].get(), templatePages[1].get()};

  struct Read {
    int result = 0;
    _RECOG_ANSWER answers;
  };
  std::vector<Read> read;
  _IMAGE_EVENT event;
  event.duplex = 1;
  event.onImages = [&](_IMAGE_EVENT &sheet) {
    // A fresh bridge per sheet, as the scan pipeline makes them.
    ImageResult bridge;
    // EXPECT, since ASSERT returns without a value and cannot be used in a lambda that returns
    // int.
    EXPECT_EQ(bridge.config_setup(corpus.templateJson, 2, blank), 0);
    Read one;
    RecogErrorMask mask = 0;
    HGLOBAL outputs[2] = {nullptr, nullptr};
    one.result = bridge.recog_image(sheet.pageImages, mask, one.answers, outputs, 0, -1);
    for (HGLOBAL output : outputs)
      GlobalFree(output);
    FreePageImages(sheet);
    read.push_back(std::move(one));
    return 1;
  };
  const int token = twain::AddFolderSource(corpusFolder / "sheets", "Generated sheets");
  ImageTwain port;
  EXPECT_GE(scantest::RunScan(port, twain::testing::ListedSourceId("Generated sheets"),
                              "Generated sheets", event),
            0);
  twain::RemoveSourceProvider(token);

  // The loop indexes both lists by the same number, so a missing sheet has to stop the test here.
  ASSERT_EQ(read.size(), corpus.sheets.size());
  for (std::size_t s = 0; s < read.size(); ++s) {
    const sheetgen::SheetTruth &truth = corpus.sheets[s];
    SCOPED_TRACE(truth.id);
    ASSERT_EQ(read[s].result, 1);
    EXPECT_EQ(read[s].answers.examNo, truth.numberText);
    for (const sheetgen::PageTruth &page : truth.pages) {
      for (const sheetgen::QuestionTruth &question : page.questions) {
        if (auto letters = ClearCutLetters(question)) {
          // at() throws for a question with no answer, which fails the test instead of adding an
          // empty entry.
          EXPECT_EQ(read[s].answers.objectiveAnswers.at(std::to_string(question.index)).value,
                    *letters)
              << "question " << question.index;
        }
      }
    }
  }
}

} // namespace
