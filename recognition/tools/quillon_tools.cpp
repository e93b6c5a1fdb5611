/*
 * Forwards calls to a TZQuillon that the caller owns, turning strings and cv::Size values into the
 * pointers, lengths and row and column counts its methods take. The functions here keep no state
 * of their own: results and settings live in the recogniser passed in.
 */
#include "quillon_tools.h"

#include <opencv2/imgproc.hpp>

namespace {

// Lengths are passed on as unsigned, so a string must be shorter than 4 GiB to keep its size.
unsigned Length(const std::string &bytes) { return static_cast<unsigned>(bytes.size()); }

} // namespace

// The reference is into the recogniser's own m_pEngine, which must be set; it must not be used
// after that engine is gone.
RecogEngine &QuillonTools::Engine(TZQuillon &recognizer) { return *recognizer.m_pEngine.get(); }

std::string QuillonTools::Barcode(TZQuillon &recognizer) { return recognizer.GetBarcode(); }

void QuillonTools::Answers(TZQuillon &recognizer, Answer_ &answer) { recognizer.GetResult(answer); }

int QuillonTools::Used(TZQuillon &recognizer) { return recognizer.GetUsedNodesSize(); }

int QuillonTools::Free(TZQuillon &recognizer) { return recognizer.GetValidNodesSize(); }

int QuillonTools::Redress(TZQuillon &recognizer) { return recognizer.RedressImage(); }

void QuillonTools::SetTempDir(TZQuillon &recognizer, const std::string &folder) {
  recognizer.SetTempDir(folder);
}

// Image bytes may contain zeros, so the length travels with each pointer.
int QuillonTools::InitTemplate(TZQuillon &recognizer, const std::string &templateText,
                               const std::string &front, const std::string &back) {
  return recognizer.QuillonInitTemplate(templateText, front.data(), Length(front), back.data(),
                                        Length(back));
}

int QuillonTools::InitTemplateSized(TZQuillon &recognizer, const std::string &templateText,
                                    const std::string &front, cv::Size frontSize,
                                    const std::string &back, cv::Size backSize) {
  // Rows come before columns: a cv::Size of 1240 x 1754 is passed as 1754, 1240. CV_8UC3 declares
  // three 8-bit channels for each pixel.
  return recognizer.QuillonInitTemplate(templateText, front.data(), Length(front), frontSize.height,
                                        frontSize.width, CV_8UC3, back.data(), Length(back),
                                        backSize.height, backSize.width, CV_8UC3);
}

int QuillonTools::InitImages(TZQuillon &recognizer, const std::string &first,
                             const std::string &second, const std::string &folder) {
  return recognizer.QuillonInitImg(first.data(), Length(first), "a.png", second.data(),
                                   Length(second), "b.png", folder);
}

int QuillonTools::InitImagesSized(TZQuillon &recognizer, const std::string &first,
                                  cv::Size firstSize, const std::string &second,
                                  cv::Size secondSize) {
  // Height precedes width here as well, and the last argument is OpenCV's code for turning BGR
  // into grey.
  return recognizer.QuillonInitImg(first.data(), Length(first), firstSize.height, firstSize.width,
                                   CV_8UC3, "", second.data(), Length(second), secondSize.height,
                                   secondSize.width, CV_8UC3, "", "", cv::COLOR_BGR2GRAY);
}
