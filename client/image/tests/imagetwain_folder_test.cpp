// The TWAIN port over a folder of generated answer sheets, whose pairs the recognition
// library reads as written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Quillon.h>
#include <sheetgen/corpus.h>
#include <twain/folder_source.h>
#include <twain/source.h>
#include <win/global_memory.h>

#include "scan_test_support.h"

namespace {

const auto *const g_environment =
    ::testing::AddGlobalTestEnvironment(new scantest::ScanEnvironment);

std::string ListedId(const std::string &name) { return twain::testing::ListedSourceId(name); }

// The BGRA image of a BMP page block, as the recognition library takes it.
cv::Mat Decode(HGLOBAL page) {
  win::GlobalLockGuard lock(page);
  const cv::Mat bytes(1, static_cast<int>(lock.size()), CV_8U, lock.data());
  cv::Mat image = cv::imdecode(bytes, cv::IMREAD_COLOR);
  cv::Mat bgra;
  cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

IMAGE_INFO InfoOf(cv::Mat &image) {
  IMAGE_INFO info;
  info.nSize = static_cast<int>(image.step * image.rows);
  info.pData = image.data;
  info.nWidth = image.cols;
  info.nHeight = image.rows;
  info.nStep = static_cast<int>(image.step);
  return info;
}

TEST(ImageTwainFolder, FolderSheetsArriveAsPairsTheRecognitionReads) {
  const auto corpusFolder = scantest::TestFolder() / "corpus";
  sheetgen::CorpusOptions options;
  options.folder = corpusFolder;
  options.profile = "clean";
  options.count = 2;
  options.layout = *sheetgen::BuiltinLayout("a4-150");
  options.threads = 1;
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);

  const int token = twain::AddFolderSource(corpusFolder / "sheets", "Generated sheets");
  std::vector<std::array<cv::Mat, 2>> scanned;
  _IMAGE_EVENT event;
  event.duplex = 1;
  event.iscolorScan = 1;
  event.onImages = [&scanned](_IMAGE_EVENT &sheet) {
    scanned.push_back({Decode(sheet.pageImages[0]), Decode(sheet.pageImages[1])});
    GlobalFree(sheet.pageImages[0]);
    GlobalFree(sheet.pageImages[1]);
    return 1;
  };
  ImageTwain port;
  EXPECT_GE(scantest::RunScan(port, ListedId("Generated sheets"), "Generated sheets", event), 0);
  twain::RemoveSourceProvider(token);
  ASSERT_EQ(scanned.size(), corpus.sheets.size());

  cv::Mat front = cv::imread((corpusFolder / "template/front.png").string());
  cv::Mat back = cv::imread((corpusFolder / "template/back.png").string());
  cv::cvtColor(front, front, cv::COLOR_BGR2BGRA);
  cv::cvtColor(back, back, cv::COLOR_BGR2BGRA);
  const IMAGE_INFO blank[2] = {InfoOf(front), InfoOf(back)};
  TZQuillon quillon;
  ASSERT_EQ(quillon.config_setup(corpus.templateJson, 2, blank), 0);
  for (std::size_t s = 0; s < scanned.size(); ++s) {
    const sheetgen::SheetTruth &truth = corpus.sheets[s];
    SCOPED_TRACE(truth.id);
    const IMAGE_INFO scans[2] = {InfoOf(scanned[s][0]), InfoOf(scanned[s][1])};
    ASSERT_EQ(quillon.recog_attach(2, scans, -1, -1, -1, -1), truth.attach);
    EXPECT_EQ(quillon.recog_numberCode(0), 0);
    EXPECT_EQ(quillon.recog_detect_objects(), 0);
    std::string text;
    quillon.recog_fetch(text);
    Json::Value document;
    ASSERT_TRUE(Json::Reader().parse(text, document));
    EXPECT_EQ(document[0]["barcode"]["value"].asString(), truth.numberText);
    for (int p = 0; p < 2; ++p)
      for (std::size_t k = 0; k < truth.pages[p].questions.size(); ++k) {
        const auto &question = truth.pages[p].questions[k];
        const Json::Value &values =
            document[p]["choice"][static_cast<Json::ArrayIndex>(k)]["value"];
        ASSERT_EQ(values.size(), question.options.size());
        for (std::size_t j = 0; j < question.options.size(); ++j)
          EXPECT_EQ(values[static_cast<Json::ArrayIndex>(j)].asInt(), question.options[j].mark);
      }
    quillon.recog_detach();
  }
}

} // namespace
