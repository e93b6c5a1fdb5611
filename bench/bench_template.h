// A generated template as the benchmarks use it: its corpus entry, blank pages, and the pages in
// BGRA with their records, as a host hands them over.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "sheetgen/corpus.h"
#include "sheetgen/sheet.h"
#include <quillon/template_setup.h>

struct BenchTemplate {
  sheetgen::Corpus corpus;
  std::array<cv::Mat, 2> blank;
  std::array<cv::Mat, 2> pages; // BGRA
  IMAGE_INFO records[2]{};

  explicit BenchTemplate(const char *layout) {
    sheetgen::CorpusOptions options;
    options.folder =
        std::filesystem::temp_directory_path() / ("quillon-bench-" + std::to_string(::getpid()));
    options.count = 0;
    options.layout = *sheetgen::BuiltinLayout(layout);
    options.overwrite = true;
    corpus = sheetgen::GenerateCorpus(options);
    std::filesystem::remove_all(options.folder);
    blank = sheetgen::RenderTemplatePages(corpus.sheetTemplate);
    for (int side = 0; side < 2; ++side) {
      cv::cvtColor(blank[side], pages[side], cv::COLOR_BGR2BGRA);
      IMAGE_INFO &record = records[side];
      record.nSize = static_cast<int>(pages[side].total() * pages[side].elemSize());
      record.pData = pages[side].data;
      record.nWidth = pages[side].cols;
      record.nHeight = pages[side].rows;
      record.nStep = static_cast<int>(pages[side].step);
    }
  }

  // The template set up as a recognizer sets it up.
  std::vector<quillon::TemplatePage> SetUp() const {
    std::vector<quillon::TemplatePage> setUp;
    Json::Value config;
    int poolBase[2] = {0, 0};
    quillon::SetupTemplate(corpus.templateJson, 2, records, setUp, config, poolBase);
    return setUp;
  }
};
