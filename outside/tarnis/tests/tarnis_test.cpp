#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "tarnis.h"

namespace {

class ScriptedReader : public tarnis::TextReader {
public:
  int Recognize(const cv::Mat &region, int mode, std::wstring &text) override {
    text = L"标题" + std::to_wstring(region.cols) + L"/" + std::to_wstring(mode);
    return 0;
  }
};

TEST(TarnisTest, TesseractReadsAPrintedLatinTitle) {
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0) << "Tesseract with chi_sim and eng data must be installed";
  cv::Mat title(80, 520, CV_8UC1, cv::Scalar(255));
  cv::putText(title, "MATH EXAM 2026", {12, 56}, cv::FONT_HERSHEY_SIMPLEX, 1.5, cv::Scalar(0), 3);
  std::wstring text;
  EXPECT_EQ(tarnis::Recognize(title, 0, text), 0);
  std::wstring compact;
  for (wchar_t c : text)
    if (c != L' ' && c != L'\n')
      compact.push_back(c);
  EXPECT_EQ(compact, L"MATHEXAM2026");
}

TEST(TarnisTest, AnInstalledReaderIsUsedAndEmptyRegionsAreRefused) {
  tarnis::SetTextReader(std::make_unique<ScriptedReader>());
  ASSERT_EQ(tarnis::GetLibocr(), 0);
  std::wstring text = L"stale";
  EXPECT_EQ(tarnis::Recognize(cv::Mat(10, 33, CV_8UC1, cv::Scalar(0)), 0, text), 0);
  EXPECT_EQ(text, L"标题33/0");
  EXPECT_LT(tarnis::Recognize(cv::Mat(), 0, text), 0);
  EXPECT_TRUE(text.empty());
  tarnis::SetTextReader(nullptr);
}

} // namespace
