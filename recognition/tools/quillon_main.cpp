// quillon: recognises answer sheets from image files and prints JSON.
//
//   quillon recognise TEMPLATE.json TEMPLATE_FRONT TEMPLATE_BACK SCAN1 SCAN2 [--zxing]
//                     [--images DIR]
//   quillon batch TEMPLATE.json TEMPLATE_FRONT TEMPLATE_BACK MANIFEST [--threads N] [--zxing]
//   quillon correct TEMPLATE.json TEMPLATE_FRONT TEMPLATE_BACK SCAN1 SCAN2 [--secret FILE]
//                   [--locations FILE]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>
#include <opencv2/core/utility.hpp>

#include "sheet_recognition.h"
#include "template_correction.h"
#include "text_file.h"
#include <quillon/json_text.h>
#include <quillon/one_line.h>

namespace {

constexpr const char *kUsage =
    "usage:\n"
    "  quillon recognise TEMPLATE.json TEMPLATE_FRONT TEMPLATE_BACK SCAN1 SCAN2 [--zxing] "
    "[--images DIR]\n"
    "  quillon batch TEMPLATE.json TEMPLATE_FRONT TEMPLATE_BACK MANIFEST [--threads N] "
    "[--zxing]\n"
    "  quillon correct TEMPLATE.json TEMPLATE_FRONT TEMPLATE_BACK SCAN1 SCAN2 [--secret FILE] "
    "[--locations FILE]\n";

std::string Line(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// Messages go to standard error, so standard output carries nothing but JSON. Exit code 1 means
// the work failed; Usage returns 2 for a wrong command line.
int Fail(const std::string &message, int code = 1) {
  std::cerr << "quillon: " << quillon::OneLine(message) << "\n";
  return code;
}

int Usage(const std::string &message) {
  std::cerr << "quillon: " << message << "\n" << kUsage;
  return 2;
}

// An empty string or an nThreads of 0 means the option was not given. The commands test for that
// to refuse options that belong to another command.
struct Arguments {
  std::vector<std::string> positional;
  bool bZxing = false;
  std::string strImages;
  int nThreads = 0;
  std::string strSecret;    // file of secret areas (CornerAreaList)
  std::string strLocations; // file of subjective-question locations (CornerAreaList)
};

// Splits options from positional arguments; false with a message for a bad option.
bool ParseArguments(int argc, char **argv, Arguments &args, std::string &error) {
  // Starts at 2 because argv[1] is the command. Options may stand before, between or after the
  // positional arguments, and a repeated one keeps its last value.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--zxing") {
      args.bZxing = true;
    } else if (arg == "--images" || arg == "--threads" || arg == "--secret" ||
               arg == "--locations") {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like: "--images --zxing" names a folder
      // called --zxing.
      const std::string value = argv[++i];
      if (arg == "--images") {
        args.strImages = value;
      } else if (arg == "--secret") {
        args.strSecret = value;
      } else if (arg == "--locations") {
        args.strLocations = value;
      } else {
        try {
          size_t used = 0;
          args.nThreads = std::stoi(value, &used);
          // std::stoi stops at the first character that is not a digit, so "8x" gives 8 with used
          // at 1 of 2 characters and is refused. The throw joins stoi's own exceptions in the
          // handler below, giving one message for all bad values.
          if (used != value.size() || args.nThreads < 1 || args.nThreads > 256)
            throw std::invalid_argument(value);
        } catch (const std::exception &) {
          error = "--threads needs a number from 1 to 256, not '" + value + "'";
          return false;
        }
      }
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option " + arg;
      return false;
    } else {
      args.positional.push_back(arg);
    }
  }
  return true;
}

// Reads both scans of a sheet; false with the first reason when one cannot be read.
bool ReadScanPair(const std::string &first, const std::string &second, PageImageFile (&scans)[2],
                  std::string &error) {
  // The second scan is not opened when the first fails, so error keeps the first reason.
  return ReadPageImage(first, scans[0], error) && ReadPageImage(second, scans[1], error);
}

// What a one-sheet command reads: the template (positional 0 to 2) and the two scans (3, 4).
struct SheetInputs {
  SheetTemplate sheetTemplate;
  PageImageFile scans[2];
};

// Indexes positional 0 to 4 unchecked: the caller must have made sure there are five. The template
// loads first, so its fault is reported before one in the scans.
bool LoadSheetInputs(const std::vector<std::string> &positional, SheetInputs &inputs,
                     std::string &error) {
  return LoadSheetTemplate(positional[0], positional[1], positional[2], inputs.sheetTemplate,
                           error) &&
         ReadScanPair(positional[3], positional[4], inputs.scans, error);
}

// Refuses a wrong command line before reading any file. Then it loads the template and both scans,
// recognises them and prints the sheet, whose members decide the exit code.
int Recognise(const Arguments &args) {
  if (args.positional.size() != 5)
    return Usage("recognise needs a template, its two page images and two scans");
  if (args.nThreads != 0)
    return Usage("--threads belongs to batch");
  if (!args.strSecret.empty() || !args.strLocations.empty())
    return Usage("--secret and --locations belong to correct");
  if (!args.strImages.empty() && !std::filesystem::is_directory(args.strImages))
    return Fail("no such folder: " + args.strImages);
  SheetInputs inputs;
  std::string error;
  if (!LoadSheetInputs(args.positional, inputs, error))
    return Fail(error);
  SheetOptions options;
  options.bZxing = args.bZxing;
  options.strImageFolder = args.strImages;
  Json::Value sheet;
  {
    // The inner block ends the recogniser's life before anything is printed; only the JSON value
    // outlives it.
    TZQuillon recognizer;
    sheet =
        RecognizeSheet(recognizer, inputs.sheetTemplate, inputs.scans[0], inputs.scans[1], options);
    recognizer.recog_clearCache();
  }
  // Printed even when it holds an error, so a caller reading standard output gets a JSON line for
  // a failed sheet as well.
  std::cout << Line(sheet) << std::endl;
  // Tested before "error", because a refused template carries its reason there too; the message
  // must name the template and not the scans.
  if (sheet.isMember("templateRefused"))
    return Fail(args.positional[0] + ": " + sheet["error"].asString());
  if (sheet.isMember("error"))
    return Fail(args.positional[3] + ", " + args.positional[4] + ": " + sheet["error"].asString());
  return 0;
}

struct ManifestEntry {
  std::string id;
  std::string scans[2];
};

// Reads one JSON object from each line. The first bad line refuses the whole manifest, so Batch
// starts no sheet from a partly valid list.
bool ReadManifest(const std::string &path, std::vector<ManifestEntry> &entries,
                  std::string &error) {
  std::error_code ignored;
  // On some platforms a folder opens as a stream without failing and would pass for an empty
  // manifest.
  if (std::filesystem::is_directory(path, ignored)) {
    error = "the manifest is a folder, not a file: " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the manifest: " + path;
    return false;
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // The carriage return counts as blank, so empty lines with Windows endings are skipped. They
    // still count in number, which keeps the line in a message the same as in an editor.
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    Json::Value value;
    std::string problem;
    if (!quillon::ParseJsonText(line, value, problem)) {
      error = where + "not one JSON object (" + problem + ")";
      return false;
    }
    // The order matters: jsoncpp throws when a member is looked up by name in an array or a
    // string, so isObject has to come first. A missing "scans" reads as null and fails the array
    // test.
    if (!value.isObject() || !value["scans"].isArray() || value["scans"].size() != 2 ||
        !value["scans"][0].isString() || !value["scans"][1].isString()) {
      error = where + "expected {\"id\": ..., \"scans\": [path, path]}";
      return false;
    }
    ManifestEntry entry;
    // An id that is not a string is kept as its JSON text: 7 becomes "7", and a missing id becomes
    // "null".
    entry.id = value["id"].isString() ? value["id"].asString() : Line(value["id"]);
    for (int i = 0; i < 2; ++i) {
      const std::string text = value["scans"][i].asString();
      // A path cut at a NUL would name another file.
      if (text.find('\0') != std::string::npos) {
        error = where + "scan path " + std::to_string(i + 1) + " holds a NUL character";
        return false;
      }
      // Relative scan paths are relative to the manifest's folder.
      const std::filesystem::path scan = text;
      // In the manifest /data/list.txt, "scans/a.png" becomes /data/scans/a.png; an absolute path
      // stays as written.
      entry.scans[i] = (scan.is_relative() ? folder / scan : scan).string();
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// One sheet of a batch, read into the worker's page records; whatever goes wrong is that sheet's
// failure, never the batch's.
Json::Value BatchSheet(TZQuillon &recognizer, const SheetTemplate &sheetTemplate,
                       const ManifestEntry &entry, const SheetOptions &options,
                       PageImageFile (&scans)[2]) {
  Json::Value sheet;
  try {
    std::string readError;
    if (ReadScanPair(entry.scans[0], entry.scans[1], scans, readError))
      sheet = RecognizeSheet(recognizer, sheetTemplate, scans[0], scans[1], options);
    else
      sheet["error"] = readError;
  } catch (const std::bad_alloc &) {
    // Starts again from an empty value, so nothing of a half-built result stays beside the error.
    sheet = Json::Value();
    sheet["error"] = "not enough memory for " + entry.scans[0] + " and " + entry.scans[1];
  } catch (const std::exception &failure) {
    sheet = Json::Value();
    sheet["error"] = std::string("unexpected failure (") + failure.what() + ") on " +
                     entry.scans[0] + " and " + entry.scans[1];
  }
  // Set after the handlers, so failed sheets carry their id too and can be matched to the
  // manifest.
  sheet["id"] = entry.id;
  return sheet;
}

// Loads the template and manifest once, lets the workers share them read-only, and prints the
// sheets in manifest order followed by a summary line. One failed sheet does not stop the others,
// but it makes the exit code 1.
int Batch(const Arguments &args) {
  if (args.positional.size() != 4)
    return Usage("batch needs a template, its two page images and a manifest");
  if (!args.strImages.empty())
    return Usage("--images belongs to recognise");
  if (!args.strSecret.empty() || !args.strLocations.empty())
    return Usage("--secret and --locations belong to correct");
  SheetTemplate sheetTemplate;
  std::string error;
  if (!LoadSheetTemplate(args.positional[0], args.positional[1], args.positional[2], sheetTemplate,
                         error))
    return Fail(error);
  std::vector<ManifestEntry> entries;
  if (!ReadManifest(args.positional[3], entries, error))
    return Fail(error);

  // hardware_concurrency may return 0 when the count is unknown; at least one worker must run.
  const int threads = args.nThreads > 0
                          ? args.nThreads
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  SheetOptions options;
  options.bZxing = args.bZxing;

  // The fetch-and-add hands each index to exactly one worker, without the lock.
  std::atomic<size_t> next{0};
  std::mutex outputLock;
  std::map<size_t, std::string> finished; // lines waiting for their turn, in manifest order
  size_t printed = 0;
  int failures = 0;
  std::string templateRefusal;
  const auto start = std::chrono::steady_clock::now();

  // Each worker has its own recogniser and page records, so recognition runs outside the lock. The
  // state captured by reference and changed after it (failures, templateRefusal, finished,
  // printed) may only be touched under outputLock.
  auto work = [&] {
    TZQuillon recognizer;
    PageImageFile scans[2]; // each sheet is read into the memory of the one before
    for (size_t i = next++; i < entries.size(); i = next++) {
      const Json::Value sheet = BatchSheet(recognizer, sheetTemplate, entries[i], options, scans);
      // The sheet is const, so looking up a missing "attach" gives null, which reads as 0 and not
      // as a failure.
      const bool failed = sheet.isMember("error") || sheet["attach"].asInt() < 0;
      std::lock_guard lock(outputLock);
      failures += failed ? 1 : 0;
      if (sheet.isMember("templateRefused") && templateRefusal.empty())
        templateRefusal = sheet["error"].asString();
      finished[i] = Line(sheet);
      // printed is the index due next. If sheet 1 finishes before sheet 0, its line waits in
      // finished; when sheet 0 arrives, both are written in turn and printed becomes 2.
      for (auto it = finished.find(printed); it != finished.end(); it = finished.find(printed)) {
        std::cout << it->second << "\n";
        finished.erase(it);
        ++printed;
      }
      // Flushed under the lock after each sheet, so a reader on a pipe sees results as soon as
      // their turn comes.
      std::cout.flush();
    }
    recognizer.recog_clearCache();
  };
  // The workers already fill the cores: the image library's own threads would only contend.
  if (threads > 1)
    cv::setNumThreads(0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(work);
  // The workers hold references to locals of this function, so it must not go on to return before
  // they end. After the joins, failures and templateRefusal can be read without the lock.
  for (std::thread &worker : workers)
    worker.join();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Json::Value summary;
  summary["sheets"] = static_cast<Json::UInt64>(entries.size());
  summary["failures"] = failures;
  summary["sheetsPerSecond"] = seconds > 0 ? static_cast<double>(entries.size()) / seconds : 0.0;
  std::cout << Line(summary) << std::endl;
  // Reported in place of the failure count, since the template is shared by all the sheets and its
  // fault is the more useful one to name.
  if (!templateRefusal.empty())
    return Fail(args.positional[0] + ": " + templateRefusal);
  if (failures > 0)
    return Fail(std::to_string(failures) + " of " + std::to_string(entries.size()) +
                " sheets failed");
  return 0;
}

// An area list file, or an empty list when none is given.
bool ReadAreaList(const std::string &path, std::string &text, std::string &error) {
  // The default stands when no path is given: the test on path short-circuits and no file is read.
  text = "[]";
  return path.empty() || ReadTextFile(path, "the area list", text, error);
}

// Works like Recognise on one template and two scans, but takes two area lists and refuses the
// options of the other commands.
int Correct(const Arguments &args) {
  if (args.positional.size() != 5)
    return Usage("correct needs a template, its two page images and two scans");
  if (args.nThreads != 0 || args.bZxing || !args.strImages.empty())
    return Usage("correct takes only --secret and --locations");
  SheetInputs inputs;
  std::string error;
  if (!LoadSheetInputs(args.positional, inputs, error))
    return Fail(error);
  std::string secretAreas;
  std::string locations;
  if (!ReadAreaList(args.strSecret, secretAreas, error) ||
      !ReadAreaList(args.strLocations, locations, error))
    return Fail(error);
  Json::Value sheet;
  {
    TZQuillon recognizer;
    sheet = CorrectSheet(recognizer, inputs.sheetTemplate, inputs.scans[0], inputs.scans[1],
                         secretAreas, locations);
    recognizer.recog_clearCache();
  }
  std::cout << Line(sheet) << std::endl;
  if (sheet.isMember("templateRefused"))
    return Fail(args.positional[0] + ": " + sheet["error"].asString());
  if (sheet.isMember("error")) {
    // The library names the list it refused; the user knows it by its file.
    std::string message = sheet["error"].asString();
    // Each label is swapped for the file it came from: with --secret areas.json, "secret areas:
    // bad entry" becomes "areas.json: bad entry". Without a file the message keeps its label.
    for (const auto &[label, file] : {std::pair{std::string("secret areas: "), args.strSecret},
                                      std::pair{std::string("locations: "), args.strLocations}})
      if (const std::size_t at = message.find(label); at != std::string::npos && !file.empty())
        message.replace(at, label.size(), file + ": ");
    return Fail(message);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2)
    return Usage("no command given");
  const std::string command = argv[1];
  Arguments args;
  std::string error;
  // Options are parsed before the command is looked at, so a bad option is reported even when the
  // command is unknown too.
  if (!ParseArguments(argc, argv, args, error))
    return Usage(error);
  try {
    if (command == "recognise")
      return Recognise(args);
    if (command == "batch")
      return Batch(args);
    if (command == "correct")
      return Correct(args);
  } catch (const std::exception &failure) {
    return Fail(std::string("unexpected failure: ") + failure.what());
  }
  // Reached only when no command matched, since each branch above returns.
  return Usage("unknown command '" + command + "'");
}
