// A corpus folder: the template, its page images, the scanned sheets, their truth and a
// manifest, generated from a layout, a profile and a seed.
//
//   layout.json             the layout description used
//   template.json           the template text (two page objects: front, back)
//   template/front.png      blank template pages
//   template/back.png
//   sheets/<id>-1.png|jpg   the two scans of each sheet, in scanning order
//   sheets/<id>-2.png|jpg
//   truth/<id>.json         the sheet's truth
//   manifest.jsonl          one line per sheet: {"id", "scans": [two paths], "truth"}, paths
//                           relative to the corpus folder
//   corpus.json             profile (and the values changed), seed, count and layout name
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sheetgen/layout.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/truth.h"

namespace sheetgen {

struct CorpusOptions {
  std::filesystem::path folder;
  std::string profile = "typical";
  std::vector<std::pair<std::string, double>> settings; // profile values changed, in order
  std::uint64_t seed = 1;
  int count = 10;
  LayoutSpec layout;
  int threads = 0;        // 0: one per processor
  bool overwrite = false; // write into a folder that already holds files
};

struct Corpus {
  SheetTemplate sheetTemplate;
  std::string templateJson;
  std::vector<SheetTruth> sheets;
};

// Throws std::invalid_argument for bad options and std::runtime_error when a file cannot be
// written. The same options give byte-identical files.
Corpus GenerateCorpus(const CorpusOptions &options);

} // namespace sheetgen
