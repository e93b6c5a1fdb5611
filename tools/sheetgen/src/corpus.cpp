/*
 * Turns a set of options into a folder of answer sheets with their truth. GenerateCorpus resolves
 * the profile, renders the blank template pages, prepares the folder, has worker threads make and
 * write the sheets, and last writes the manifest and a summary. The workers share an index
 * counter, the first failure and the result vector, in which each fills its own elements. Errors
 * leave as exceptions, and files already written stay on disk.
 */
#include "sheetgen/corpus.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "scan_simulation.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet.h"
#include "sheetgen/template_json.h"

namespace sheetgen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A failed open, write or flush sets the stream's error state, so the one test after close()
// covers all three; a test before it would miss data still in the buffer.
void WriteFile(const fs::path &path, const void *data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const fs::path &path, const std::string &text) {
  WriteFile(path, text.data(), text.size());
}

void WritePng(const fs::path &path, const cv::Mat &image) {
  const std::vector<uchar> bytes = EncodeScan(image, 0);
  WriteFile(path, bytes.data(), bytes.size());
}

void PrepareFolder(const CorpusOptions &options) {
  if (options.folder.empty())
    throw std::invalid_argument("no output folder given");
  std::error_code error;
  if (fs::exists(options.folder, error) && !fs::is_directory(options.folder, error))
    throw std::invalid_argument(options.folder.string() + " exists and is not a folder");
  // Overwriting removes nothing: files that the new run does not write again stay beside the new
  // ones, while manifest.jsonl lists just the new sheets.
  if (fs::is_directory(options.folder, error) && !fs::is_empty(options.folder, error) &&
      !options.overwrite)
    throw std::invalid_argument(options.folder.string() +
                                " is not empty; choose an empty folder or allow overwriting");
  for (const char *sub : {"template", "sheets", "truth"}) {
    fs::create_directories(options.folder / sub, error);
    if (error)
      throw std::runtime_error("cannot create " + (options.folder / sub).string() + ": " +
                               error.message());
  }
}

} // namespace

Corpus GenerateCorpus(const CorpusOptions &options) {
  std::optional<Profile> profile = FindProfile(options.profile);
  if (!profile)
    throw std::invalid_argument("unknown profile \"" + options.profile + "\"");
  Json settings = Json::object();
  for (const auto &[name, value] : options.settings) {
    SetProfileValue(*profile, name, value);
    settings[name] = value;
  }
  if (options.count < 0 || options.count > 100000)
    throw std::invalid_argument("the sheet count must be 0 to 100000");

  Corpus corpus;
  corpus.sheetTemplate = PlaceLayout(options.layout);
  corpus.templateJson = TemplateToJson(corpus.sheetTemplate);
  const std::array<cv::Mat, 2> blankPages = RenderTemplatePages(corpus.sheetTemplate);

  // Comes after the layout is placed and the pages rendered, so an error in those steps leaves the
  // disk untouched.
  PrepareFolder(options);
  const fs::path &folder = options.folder;
  WriteText(folder / "layout.json", LayoutToJson(options.layout));
  WriteText(folder / "template.json", corpus.templateJson);
  WritePng(folder / "template" / "front.png", blankPages[0]);
  WritePng(folder / "template" / "back.png", blankPages[1]);

  // Each sheet depends only on its index, so workers may take them in any order.
  corpus.sheets.resize(options.count);
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    try {
      // next++ yields the old value, so no two workers get the same index, and a worker ends at
      // its first index past the count.
      for (int index = next++; index < options.count; index = next++) {
        GeneratedSheet sheet =
            MakeSheet(corpus.sheetTemplate, blankPages, *profile, options.seed, index);
        for (int k = 0; k < 2; ++k) {
          const std::vector<uchar> bytes =
              EncodeScan(sheet.scans[k], sheet.truth.scans[k].jpegQuality);
          WriteFile(folder / sheet.truth.scans[k].file, bytes.data(), bytes.size());
        }
        WriteText(folder / "truth" / (sheet.truth.id + ".json"), TruthToJson(sheet.truth));
        // The vector has its full size before the workers start, so each element is written by one
        // worker without a lock. The move comes last because the lines above still read the truth.
        corpus.sheets[index] = std::move(sheet.truth);
      }
    } catch (...) {
      const std::lock_guard lock(failureLock);
      if (!failure)
        failure = std::current_exception();
      next = options.count; // stop the other workers
    }
  };
  // hardware_concurrency() may return 0, which the clamp raises to 1. With 3 sheets and 8 threads
  // asked for, the result is 3: two started below and the calling thread.
  const int threads = std::clamp(
      options.threads > 0 ? options.threads : static_cast<int>(std::thread::hardware_concurrency()),
      1, std::max(1, options.count));
  {
    // A jthread joins when destroyed, so leaving this block waits for the workers; only then can
    // failure be read without the lock.
    std::vector<std::jthread> workers;
    for (int t = 1; t < threads; ++t)
      workers.emplace_back(work);
    work();
  }
  if (failure)
    std::rethrow_exception(failure);

  std::string manifest;
  for (const SheetTruth &truth : corpus.sheets) {
    const Json line = {{"id", truth.id},
                       {"scans", Json::array({truth.scans[0].file, truth.scans[1].file})},
                       {"truth", "truth/" + truth.id + ".json"}};
    manifest += line.dump() + "\n";
  }
  WriteText(folder / "manifest.jsonl", manifest);
  const Json summary = {
      {"profile", profile->name},
      {"settings", settings},
      {"seed", options.seed},
      {"count", options.count},
      {"layout", options.layout.name},
      {"template", "template.json"},
      {"template_pages", Json::array({"template/front.png", "template/back.png"})},
      {"manifest", "manifest.jsonl"}};
  WriteText(folder / "corpus.json", summary.dump(2) + "\n");
  return corpus;
}

} // namespace sheetgen
