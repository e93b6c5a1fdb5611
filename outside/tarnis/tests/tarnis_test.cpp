#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "sheetgen/sheet.h"
#include "tarnis.h"

namespace {

class ScriptedReader : public tarnis::TextReader {
public:
  int Recognize(const cv::Mat &region, int mode, std::wstring &text) override {
    text = L"标题" + std::to_wstring(region.cols) + L"/" + std::to_wstring(mode);
    return 0;
  }
};

// Printed Latin titles of one and of two lines (single lines are read without the layout
// search, which would take a second line for noise).
TEST(TarnisTest, TesseractReadsPrintedLatinTitles) {
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0) << "Tesseract with chi_sim and eng data must be installed";
  const struct {
    std::vector<std::string> lines;
    std::wstring expected;
  } cases[] = {{{"MATH EXAM 2026"}, L"MATHEXAM2026"},
               {{"MATH EXAM 2026", "FINAL PAPER"}, L"MATHEXAM2026FINALPAPER"}};
  for (const auto &c : cases) {
    cv::Mat title(30 + 60 * static_cast<int>(c.lines.size()), 520, CV_8UC1, cv::Scalar(255));
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      cv::putText(title, c.lines[i], {12, 56 + 60 * static_cast<int>(i)}, cv::FONT_HERSHEY_SIMPLEX,
                  1.5, cv::Scalar(0), 3);
    std::wstring text;
    EXPECT_EQ(tarnis::Recognize(title, 0, text), 0);
    std::wstring compact;
    for (wchar_t ch : text)
      if (ch != L' ' && ch != L'\n')
        compact.push_back(ch);
    EXPECT_EQ(compact, c.expected);
  }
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

namespace {

std::wstring WithoutBlanks(const std::wstring &text) {
  std::wstring compact;
  for (wchar_t c : text)
    if (c != L' ' && c != L'\n')
      compact.push_back(c);
  return compact;
}

std::wstring WideOf(const std::string &utf8) {
  std::wstring wide;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
      code = (code << 6) | (utf8[i + k] & 0x3F);
    wide.push_back(static_cast<wchar_t>(code));
    i += extra + 1;
  }
  return wide;
}

// Titles of JPEG scans with noise (look-alike glyphs such as 末 and 未 once flipped on them),
// cut from each scan brought back to the template's geometry.
TEST(TarnisTest, ReadsTitlesOfNoisyJpegScans) {
  tarnis::SetTextReader(nullptr);
  ASSERT_EQ(tarnis::GetLibocr(), 0);
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  const auto blank = sheetgen::RenderTemplatePages(sheet);
  const sheetgen::PageGeometry &front = sheet.pages[0];
  const std::wstring expected = WithoutBlanks(WideOf(front.title.text));
  const sheetgen::TemplateRect &r = front.titleRect;
  const cv::Rect title(r.left, r.top, r.Width(), r.Height());
  int read = 0;
  constexpr int sheets = 8;
  for (int i = 0; i < sheets; ++i) {
    // Sheets 7 to 14 of this corpus hold four titles that read 末 as 未 without the blur.
    const auto scanned =
        sheetgen::MakeSheet(sheet, blank, *sheetgen::FindProfile("typical"), 7, i + 6);
    const sheetgen::ScanTruth &scan = scanned.truth.scans[scanned.truth.frontScan];
    cv::Mat grey;
    cv::cvtColor(scanned.scans[scanned.truth.frontScan], grey, cv::COLOR_BGR2GRAY);
    cv::Mat upright;
    cv::warpPerspective(grey, upright, cv::Mat(scan.matrix), cv::Size(front.width, front.height),
                        cv::WARP_INVERSE_MAP | cv::INTER_LINEAR, cv::BORDER_CONSTANT, 255);
    std::wstring text;
    tarnis::Recognize(upright(title), 0, text);
    read += WithoutBlanks(text) == expected ? 1 : 0;
  }
  EXPECT_GE(read, sheets - 1) << read << " of " << sheets << " titles read exactly";
}

} // namespace
