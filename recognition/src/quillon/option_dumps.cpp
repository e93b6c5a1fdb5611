// Option test dumps: the option boxes as located on a sheet, and the marks of a given layout.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <json/value.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/isolated_option.h>
#include <quillon/json_text.h>
#include <quillon/option_dumps.h>
#include <quillon/option_judgement.h>
#include <quillon/option_measure.h>
#include <quillon/template_config.h>
#include <quillon/test_entries.h>

namespace quillon {

namespace {

// OpenCV draws in blue, green, red order, so (0, 255, 255) is green plus red, which shows as
// yellow, and (255, 0, 0) is pure blue.
const cv::Scalar kYellow(0, 255, 255);
const cv::Scalar kBlue(255, 0, 0);

// The page's working images for the dumps, made from the straightened page.
bool PrepareDumpImages(PaperSlot &slot) {
  if (!slot.pPaperImage || slot.pPaperImage->empty())
    return false;
  const cv::Mat &paper = *slot.pPaperImage;
  // Two images, since boxes are located and measured in the grey one while the outlines go onto
  // the three-channel one: drawn lines never darken the pixels that are measured.
  slot.pMatchedImage = MakeFittedPoolMat(slot.holderWork, paper.rows, paper.cols, CV_8UC1);
  slot.pOutputImage = MakeFittedPoolMat(slot.holderWork, paper.rows, paper.cols, CV_8UC3);
  if (!slot.pMatchedImage || !slot.pOutputImage)
    return false;
  paper.copyTo(*slot.pMatchedImage);
  cv::cvtColor(paper, *slot.pOutputImage, cv::COLOR_GRAY2BGR);
  return true;
}

// path up to and including its last '.', followed by "json".
std::string DumpPathFor(const std::string &path) {
  // "out/front.png" gives "out/front.json"; a path without a dot gives just "json", a file in the
  // working directory.
  const auto dot = path.rfind('.');
  return (dot == std::string::npos ? std::string() : path.substr(0, dot + 1)) + "json";
}

// Bytes written, or minus the system error.
int WriteDumpFile(const std::string &path, const std::string &text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0)
    return -errno;
  std::size_t done = 0;
  int result = 0;
  // write may take fewer bytes than asked, so each pass goes on from done. An empty text skips the
  // loop and leaves an empty file, with 0 returned.
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      // Kept at once, because the close below may change errno. An error after part of the text
      // was written still returns the error, not the bytes so far.
      result = -errno;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  ::close(fd);
  return result < 0 ? result : static_cast<int>(done);
}

// Reads the boxes of vecChoiceGroups, not vecOptions. Each question gives its boxes as [left, top,
// right, bottom] in image pixels, and an index counted from 1 across the page.
Json::Value LocatedBoxes(const PaperSlot &slot) {
  Json::Value questions(Json::arrayValue);
  int index = 1;
  for (const OptionGroup &group : slot.vecChoiceGroups) {
    Json::Value question;
    question["choice"] = Json::Value(Json::arrayValue);
    for (const OptionBox &box : group.vecBoxes) {
      Json::Value rect(Json::arrayValue);
      for (int value : {box.rcFound.left, box.rcFound.top, box.rcFound.right, box.rcFound.bottom})
        rect.append(value);
      question["choice"].append(rect);
    }
    question["index"] = index++;
    questions.append(question);
  }
  return questions;
}

void WriteIfAny(const std::string &path, const cv::Mat *image) {
  if (image && !image->empty())
    cv::imwrite(path, *image);
}

// The option pre-pass of the box dump: runs once per slot, outlines each template box (yellow)
// and the box measured (blue), and measures the fill of every box; no mark is decided.
int PreProcessObjectionsTest(const TemplatePage &page, PaperSlot &slot) {
  // The flag is set before any work, so a later call returns 0 at once, whatever the first one
  // returned.
  if (slot.bTestPrepared)
    return 0;
  slot.bTestPrepared = true;
  if (slot.vecOptions.empty())
    return 0;
  if (!slot.pMatchedImage || slot.pMatchedImage->empty() || !slot.pOutputImage)
    return -1;
  const cv::Mat &image = *slot.pMatchedImage;
  // The first box's size sets the margins for the whole page, so it is read before the sort below
  // reorders vecOptions. For a box 30 wide and 15 high with gaps of 8, hMargin is min(8, 5) = 5
  // and vMargin is min(10, 8, 6) = 6.
  const TemplateRect &first = slot.vecOptions.front().rcBox;
  const int w = first.Width();
  const int h = first.Height();
  const int hMargin = std::min(page.m_nGapX, w / 6);
  const int vMargin = static_cast<int>(std::min({h / 1.5, static_cast<double>(page.m_nGapY), 6.0}));
  for (OptionBox &option : slot.vecOptions) {
    TemplateRect found;
    // Measuring needs the place that locating found, so it runs only when that succeeded. One
    // failing box ends the pass before the sort and the page levels.
    if (LocateOptionBox(image, option.rcBox, found, option, hMargin, vMargin) < 0 ||
        MeasureOptionBox(image, found, option) < 0)
      return -1;
    DrawBox(kYellow, 1, *slot.pOutputImage, option.rcBox);
    DrawBox(kBlue, 1, *slot.pOutputImage, found);
    if (OptionBox *twin = FindTwin(slot, option))
      *twin = option;
  }
  // Puts the lowest dPeakGrey first for the page levels computed next; from here on the order of
  // vecOptions says nothing about places on the page.
  std::sort(slot.vecOptions.begin(), slot.vecOptions.end(),
            [](const OptionBox &a, const OptionBox &b) { return a.dPeakGrey < b.dPeakGrey; });
  ComputeMarkLevel(slot);
  ComputeBlankLevel(slot);
  // A second pass, because the blank level comes from the whole page and is known only once the
  // first loop is through. The twins are copied again to receive what this analysis adds.
  for (OptionBox &option : slot.vecOptions) {
    AnalyseBoxFill(image, option, slot.dBlankLevel);
    if (OptionBox *twin = FindTwin(slot, option))
      *twin = option;
  }
  return 0;
}

} // namespace

int DumpOptionRects(const std::vector<TemplatePage> &pages, const Json::Value &config,
                    std::vector<PaperSlot> &papers, Json::Value &result,
                    TitleCorrelator &correlator, const std::string &frontPath,
                    const std::string &backPath, int count, const IMAGE_INFO scans[]) {
  if (AttachPagesTest({count, scans, 0, 0, 0}, pages, config, papers, result, correlator) < 0)
    return -1;
  const std::string *paths[2] = {&frontPath, &backPath};
  int written = 0;
  for (std::size_t k = 0; k < 2 && k < papers.size() && k < pages.size(); ++k) {
    PaperSlot &slot = papers[k];
    // The images are prepared before the test for options, so a page without boxes still gets its
    // picture written below, without outlines.
    if (!PrepareDumpImages(slot) || slot.vecOptions.empty())
      continue;
    PreProcessObjectionsTest(pages[k], slot);
    written = WriteDumpFile(DumpPathFor(*paths[k]), CompactJsonText(LocatedBoxes(slot)));
  }
  // The pictures given are replaced by the drawn pages.
  for (std::size_t k = 0; k < 2 && k < papers.size(); ++k)
    WriteIfAny(*paths[k], papers[k].pOutputImage);
  return written;
}

int DumpOptionResults(const std::vector<TemplatePage> &pages, const Json::Value &config,
                      std::vector<PaperSlot> &papers, Json::Value &result,
                      TitleCorrelator &correlator, const std::string &picturePath,
                      const std::string &layoutText, std::string &out, int count,
                      const IMAGE_INFO scans[]) {
  if (AttachPagesTest({count, scans, 0, 0, 0}, pages, config, papers, result, correlator) < 0)
    return -1;
  // The layout's boxes must be in the slots before the loop, which passes over a slot whose
  // vecOptions is empty.
  LoadOptionResults(layoutText, papers);
  Json::Value front; // page 0 of the result with the marks, null without option boxes
  for (std::size_t k = 0; k < 2 && k < papers.size() && k < pages.size(); ++k) {
    PaperSlot &slot = papers[k];
    if (!PrepareDumpImages(slot) || slot.vecOptions.empty())
      continue;
    JudgeObjections(pages[k], slot);
    // The back page is judged too, but only the front's marks go into the text.
    if (k != 0)
      continue;
    // A copy, so the marks added below do not reach result itself. The unsigned 0u picks the array
    // index overload, as a plain 0 could also be read as a null key pointer.
    front = result.isArray() && !result.empty() ? result[0u] : Json::Value();
    for (std::size_t j = 0; j < slot.vecChoiceGroups.size(); ++j) {
      Json::Value &values = front["choice"][static_cast<Json::ArrayIndex>(j)]["value"];
      for (const OptionBox &box : slot.vecChoiceGroups[j].vecBoxes)
        values.append(box.nMark);
    }
  }
  out = CompactJsonText(front);
  if (!papers.empty())
    WriteIfAny(picturePath, papers[0].pOutputImage);
  return 0;
}

} // namespace quillon
