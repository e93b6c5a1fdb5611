/*
 * Runs one named call on an image and gathers its result, reply and any file error in a
 * ProbeOutcome. Denoise works on its own copy of the pixels and ends there. The other calls first
 * set the page up, then apply the optional gaps and sizes, then make the call, and the first
 * negative result stops the chain.
 */
#include "probe_call.h"

#include <algorithm>
#include <array>

#include <opencv2/imgcodecs.hpp>

#include "editor_calls.h"
#include "fennix.h"
#include "tarnis_text.h"

namespace fennix {

namespace {

constexpr std::array<const char *, 9> kCalls = {"gray",    "anchors", "black", "row",    "col",
                                                "special", "grid",    "ocr",   "denoise"};
// The template setting page's level.
constexpr int kEditorDenoiseLevel = 12;

bool WriteImage(const std::string &file, const cv::Mat &image, std::string &error) {
  // No file name means no output was asked for, which counts as success. Otherwise a false return
  // and an exception from OpenCV both become the same error text.
  if (file.empty())
    return true;
  try {
    if (cv::imwrite(file, image))
      return true;
  } catch (const cv::Exception &) {
  }
  error = "cannot write " + file;
  return false;
}

} // namespace

bool IsKnownCall(const std::string &call) {
  return std::find(kCalls.begin(), kCalls.end(), call) != kCalls.end();
}

// The calls named here read request.rect unchecked in RunProbeCall, so a new area call has to be
// added here as well as to kCalls.
bool CallNeedsRect(const std::string &call) {
  return call == "black" || call == "row" || call == "col" || call == "special" || call == "grid" ||
         call == "ocr";
}

ProbeOutcome RunProbeCall(cv::Mat image, const ProbeRequest &request) {
  ProbeOutcome outcome;
  interfaceP fennix;
  if (request.call == "denoise") {
    // The editor denoises a copy of its page, then sets the copy up again.
    cv::Mat page = ToBgra(image);
    image.release();
    outcome.result =
        fennix.InterfaceDenoise(page.data, static_cast<int>(page.step * page.rows), 4, page.cols,
                                page.rows, static_cast<int>(page.step), kEditorDenoiseLevel);
    if (outcome.result >= 0) {
      outcome.reply = {{"specks", outcome.result}};
      // A failed write leaves result and reply filled in but sets error, which Probe reports in
      // place of the JSON.
      WriteImage(request.outFile, page, outcome.error);
    }
    return outcome;
  }
  cv::Mat page;
  outcome.result = SetUpAsEditor(fennix, image, page);
  image.release();
  if (outcome.result < 0)
    return outcome;
  // The settings follow the set-up and precede the call they are meant to shape. Sizes are skipped
  // when the gaps were refused, so that result is the one returned.
  if (request.gaps)
    outcome.result =
        fennix.InterfaceFirstClusterPara(request.gaps->horizontal, request.gaps->vertical);
  if (outcome.result >= 0 && request.sizes)
    outcome.result =
        fennix.InterfaceRectangleLength(request.sizes->maxWidth, request.sizes->minWidth,
                                        request.sizes->maxHeight, request.sizes->minHeight);
  if (outcome.result < 0)
    return outcome;
  if (request.call == "gray") {
    outcome.reply = {{"width", page.cols}, {"height", page.rows}};
    cv::Mat grey;
    // The page was made from a grey picture, so blue, green and red are equal and the first
    // channel is the whole grey image.
    cv::extractChannel(page, grey, 0);
    WriteImage(request.outFile, grey, outcome.error);
    return outcome;
  }
  std::string reply;
  if (request.call == "anchors") {
    outcome.result = fennix.InterfaceGetAllAnchors(reply);
  } else if (request.call == "ocr") {
    const PageRect &r = *request.rect;
    std::wstring text;
    outcome.result = fennix.InterfaceOCR(r.left, r.top, r.right, r.bottom, text);
    if (outcome.result >= 0)
      outcome.reply = tarnis::Utf8FromWide(text);
    return outcome;
  } else {
    outcome.result = AreaCall(fennix, request.call, *request.rect, reply);
  }
  // A failed call leaves the outcome's reply untouched, and only its result tells why.
  if (outcome.result >= 0)
    outcome.reply = ParseReply(reply);
  return outcome;
}

} // namespace fennix
