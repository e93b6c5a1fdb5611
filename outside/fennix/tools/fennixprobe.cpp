// fennixprobe: one library call on an image, as the template editor makes it, or the score of
// the analysis on generated sheets.
//
//   fennixprobe IMAGE CALL [LEFT TOP RIGHT BOTTOM] [--cluster H V] [--size MAXW MINW MAXH MINH]
//               [--threads N] [--out FILE]
//   fennixprobe score [LAYOUT|FILE.json...]
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "fennix/image_file.h"
#include "probe_call.h"
#include "probe_score.h"

namespace {

constexpr const char *kUsage =
    "usage: fennixprobe IMAGE CALL [LEFT TOP RIGHT BOTTOM] [--cluster H V]\n"
    "                   [--size MAXW MINW MAXH MINH] [--threads N] [--out FILE]\n"
    "       fennixprobe score [LAYOUT|FILE.json...]\n"
    "calls: gray anchors black row col special grid ocr denoise\n";

// The exit status tells the cases apart: 2 for bad arguments or an unusable file, 3 for a failure
// such as lack of memory, 1 for a negative library result and 0 for success.
int BadArguments(const std::string &reason) {
  std::cerr << "fennixprobe: " << reason << "\n" << kUsage;
  return 2;
}

int Failed(const std::string &reason) {
  std::cerr << "fennixprobe: " << reason << "\n";
  return 3;
}

bool ReadInt(const std::string &text, int &value) {
  const char *end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // The number must fill the whole text: "12" and "-5" pass, while "12x", "+5", an empty text and
  // a value too large for int are refused.
  return error == std::errc() && at == end;
}

// Reads count integers from args at i (which moves past them).
bool ReadInts(const std::vector<std::string> &args, std::size_t &i, int count, int *values) {
  // On failure i stays at the argument that did not read, and the values before it are already
  // stored.
  for (int k = 0; k < count; ++k, ++i)
    if (i >= args.size() || !ReadInt(args[i], values[k]))
      return false;
  return true;
}

// The file's bytes decoded to BGR, its header read first.
fennix::ImageFile ReadImageFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  return fennix::DecodeImageFile(bytes, cv::IMREAD_COLOR);
}

int Probe(const std::vector<std::string> &args) {
  // The scoring mode takes the first argument before any image is thought of, so an image file
  // named just "score" has to be given with a path, as "./score".
  if (!args.empty() && args[0] == "score")
    return fennix::RunScore(std::vector<std::string>(args.begin() + 1, args.end()), std::cout);
  if (args.size() < 2)
    return BadArguments("an image and a call are needed");
  fennix::ProbeRequest request;
  request.call = args[1];
  if (!fennix::IsKnownCall(request.call))
    return BadArguments("unknown call " + request.call);
  std::size_t i = 2;
  // Only a double dash starts an option, so a negative coordinate such as -5 still opens a rect. A
  // rect is read here or not at all, because the loop below takes options only.
  if (i < args.size() && args[i].rfind("--", 0) != 0) {
    int r[4];
    if (!ReadInts(args, i, 4, r))
      return BadArguments("a rect is four integers: left top right bottom");
    request.rect = fennix::PageRect{r[0], r[1], r[2], r[3]};
  }
  while (i < args.size()) {
    // Stepping past the name first leaves i at the option's values, where ReadInts starts. An
    // option given twice keeps its last values.
    const std::string option = args[i++];
    int v[4];
    if (option == "--cluster") {
      if (!ReadInts(args, i, 2, v))
        return BadArguments("--cluster takes two integers");
      request.gaps = fennix::ClusterGaps{v[0], v[1]};
    } else if (option == "--size") {
      if (!ReadInts(args, i, 4, v))
        return BadArguments("--size takes four integers");
      request.sizes = fennix::BlockSizeFilter{v[0], v[1], v[2], v[3]};
    } else if (option == "--threads") {
      if (!ReadInts(args, i, 1, v) || v[0] < 1)
        return BadArguments("--threads takes a count of at least 1");
      // The thread count is OpenCV's setting for the whole process and takes effect before the
      // image is decoded.
      cv::setNumThreads(v[0]);
    } else if (option == "--out" && i < args.size()) {
      // A closing --out with no file after it fails the condition and is reported as an unexpected
      // argument.
      request.outFile = args[i++];
    } else {
      return BadArguments("unexpected argument " + option);
    }
  }
  // Checked before the file is read, and relied on by RunProbeCall, which takes the rect from the
  // request without looking. A rect given to a call without need of one is accepted and left
  // unused.
  if (fennix::CallNeedsRect(request.call) && !request.rect)
    return BadArguments(request.call + " needs a rect");
  fennix::ImageFile file = ReadImageFile(args[0]);
  if (file.status == fennix::ImageFileStatus::TooLarge)
    return BadArguments(args[0] + " declares a picture larger than a 600-dpi A3 page");
  if (file.status == fennix::ImageFileStatus::NoMemory)
    return Failed("out of memory reading " + args[0]);
  if (file.status != fennix::ImageFileStatus::Decoded)
    return BadArguments("cannot read an image from " + args[0]);
  // Moving the pixels leaves no second reference here, so RunProbeCall can free them as soon as it
  // has its own page.
  const fennix::ProbeOutcome outcome = fennix::RunProbeCall(std::move(file.pixels), request);
  if (!outcome.error.empty())
    return BadArguments(outcome.error);
  // A negative library result is still printed as JSON, and only the exit status marks it as
  // failed.
  std::cout << nlohmann::json{{"result", outcome.result}, {"reply", outcome.reply}}.dump() << "\n";
  return outcome.result >= 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return Probe(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc &) {
    // bad_alloc is itself a std::exception, so its handler has to stand first to give the plainer
    // message.
    return Failed("out of memory");
  } catch (const std::exception &error) {
    return Failed(error.what());
  }
}
