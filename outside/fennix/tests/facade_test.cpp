// The library object as the editor calls it: grey set-up, denoise, parameters and refusals.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "fennix.h"
#include "layout_pages.h"
#include "speckled_page.h"

namespace {

// One pixel buffer as the library's calls take it. It borrows the data, so the cv::Mat it came
// from must outlive it.
struct Pixels {
  const unsigned char *data;
  int size;
  int bytesPerPixel;
  int width;
  int height;
  int stride;
};

// The size is stride x rows, the smallest the library accepts: an image 30 wide and 40 high gives
// stride 120 and size 4800.
Pixels Of(const cv::Mat &bgra) {
  return {bgra.data, static_cast<int>(bgra.step * bgra.rows),
          4,         bgra.cols,
          bgra.rows, static_cast<int>(bgra.step)};
}

TEST(FacadeTest, GreyReplyIsAPngOfThePageAsTheRecognitionLibraryConvertsIt) {
  for (const std::string &layout : {std::string("a4-150"), std::string("a4-200-red")}) {
    const LayoutPages &pages = PagesOf(layout);
    const Pixels p = Of(pages.bgra[0]);
    interfaceP fennix;
    std::string reply;
    ASSERT_EQ(fennix.InterfaceRGB2Gray(p.data, p.size, 4, p.width, p.height, p.stride, reply, true),
              0);
    // The inner Mat wraps the reply's bytes without copying them, so the reply must stay unchanged
    // until the decoder returns. IMREAD_UNCHANGED keeps the file's own channels; without it the
    // type check below could pass on a colour PNG converted while decoding.
    const cv::Mat decoded = cv::imdecode(
        cv::Mat(1, static_cast<int>(reply.size()), CV_8UC1, reply.data()), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.type(), CV_8UC1) << layout;
    cv::Mat expected;
    cv::cvtColor(pages.bgra[0], expected, cv::COLOR_BGRA2GRAY);
    EXPECT_EQ(cv::norm(decoded, expected, cv::NORM_INF), 0.0) << layout;

    std::string raw;
    ASSERT_EQ(fennix.InterfaceRGB2Gray(p.data, p.size, 4, p.width, p.height, p.stride, raw, false),
              0);
    // With the last argument false the reply is the bare grey bytes, row after row. The expected
    // Mat was allocated by cvtColor and has no gaps between rows, so total() bytes can be read
    // from its start.
    EXPECT_EQ(raw, std::string(reinterpret_cast<const char *>(expected.data), expected.total()));
  }
}

// The PNG is written a stripe of rows at a time: pictures of one row or column, of a stripe and a
// row, and of several stripes, of noise (every filter and stored-size deflate) and of flat grey.
TEST(FacadeTest, GreyReplyOfAnyPictureDecodesToItsExactPixels) {
  // A fixed seed gives the same noise in every run, so a failure can be repeated.
  cv::RNG random(5);
  // cv::Size takes the width first: (7, 1) is a single row and (1, 600) a single column.
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(7, 1), cv::Size(1, 600), cv::Size(333, 257),
                              cv::Size(1000, 513)}) {
    cv::Mat noise(size, CV_8UC1);
    // The upper bound is exclusive, so 256 gives the full range 0 to 255.
    random.fill(noise, cv::RNG::UNIFORM, 0, 256);
    for (const cv::Mat &grey : {noise, cv::Mat(size, CV_8UC1, cv::Scalar(240))}) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
      cv::Mat bgra;
      // Blue, green and red all receive the grey value, and the grey weights add up to one.
      // Converting back must therefore return exactly the grey started from, which allows a
      // comparison without tolerance.
      cv::cvtColor(grey, bgra, cv::COLOR_GRAY2BGRA);
      const Pixels p = Of(bgra);
      interfaceP fennix;
      std::string reply;
      ASSERT_EQ(
          fennix.InterfaceRGB2Gray(p.data, p.size, 4, p.width, p.height, p.stride, reply, true), 0);
      const cv::Mat decoded = cv::imdecode(
          cv::Mat(1, static_cast<int>(reply.size()), CV_8UC1, reply.data()), cv::IMREAD_UNCHANGED);
      ASSERT_EQ(decoded.type(), CV_8UC1);
      ASSERT_EQ(decoded.size(), size);
      EXPECT_EQ(cv::norm(decoded, grey, cv::NORM_INF), 0.0);
    }
  }
}

TEST(FacadeTest, DenoiseWorksInPlaceOnARowPaddedBuffer) {
  const LayoutPages &pages = PagesOf("a4-150");
  // Rows padded by 16 bytes, as a bitmap's stride may be.
  cv::Mat padded(pages.bgra[0].rows, pages.bgra[0].cols + 4, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  // A view into the padded buffer, not a copy: its rows are as far apart as the padded ones, 4
  // pixels of 4 bytes beyond the page's width.
  cv::Mat page = padded(cv::Rect(0, 0, pages.bgra[0].cols, pages.bgra[0].rows));
  // Size and type match the view, so copyTo writes into the padded buffer. With a mismatch it
  // would allocate new pixels and detach the view.
  pages.bgra[0].copyTo(page);
  AddSpecks(page, 30, 3);
  interfaceP fennix;
  // Size and stride come from the padded buffer, width and height from the page. The specks are
  // removed through the padded pointer and checked through the view.
  EXPECT_EQ(fennix.InterfaceDenoise(padded.data, static_cast<int>(padded.step * padded.rows), 4,
                                    page.cols, page.rows, static_cast<int>(padded.step), 12),
            30);
  EXPECT_EQ(cv::norm(page, pages.bgra[0], cv::NORM_INF), 0.0);
  // Column page.cols is the first pixel past the page in the top row and must keep its fill value.
  EXPECT_EQ(padded.at<cv::Vec4b>(0, page.cols), cv::Vec4b(1, 2, 3, 4)) << "padding untouched";
}

// Every bad buffer is refused by every pixel operation, which writes nothing.
TEST(FacadeTest, BadPixelBuffersAreRefusedAndNothingIsWritten) {
  cv::Mat image(40, 30, CV_8UC4, cv::Scalar(255, 255, 255, 255));
  // A small black square on white gives the denoiser something to remove, so a bad buffer that was
  // accepted could show up as a changed image.
  cv::rectangle(image, cv::Rect(10, 10, 3, 3), cv::Scalar(0, 0, 0, 255), cv::FILLED);
  const Pixels good = Of(image);
  // Several cases sit right at a limit: a row of 30 pixels needs 120 bytes, so stride 119 is one
  // short, and 120 x 40 = 4800 bytes are needed, so 4799 is one short.
  const struct {
    const char *name;
    Pixels pixels;
  } cases[] = {
      {"null pixels", {nullptr, good.size, 4, good.width, good.height, good.stride}},
      {"3 bytes a pixel", {good.data, good.size, 3, good.width, good.height, good.stride}},
      {"size below stride x height", {good.data, good.size - 1, 4, 30, 40, good.stride}},
      {"zero width", {good.data, good.size, 4, 0, 40, good.stride}},
      {"negative height", {good.data, good.size, 4, 30, -1, good.stride}},
      {"stride below width x 4", {good.data, good.size, 4, 30, 40, 119}},
      {"side beyond a 600-dpi A3 page", {good.data, good.size, 4, 9922, 1, 9922 * 4}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Pixels &p = c.pixels;
    interfaceP fennix;
    // The reply starts non-empty so that a refusal that merely cleared it would be noticed too.
    std::string reply = "untouched";
    // Only the sign is checked here, so any negative code counts as a refusal.
    EXPECT_LT(fennix.InterfaceRGB2Gray(p.data, p.size, p.bytesPerPixel, p.width, p.height, p.stride,
                                       reply, true),
              0);
    EXPECT_EQ(reply, "untouched");
    EXPECT_LT(
        fennix.InterfaceInitiate(p.data, p.size, p.bytesPerPixel, p.width, p.height, p.stride), 0);
    const cv::Mat before = image.clone();
    // Denoise takes a writable pointer because it works in place. The cast is legal because the
    // image behind the const pointer is not itself const.
    EXPECT_LT(fennix.InterfaceDenoise(const_cast<unsigned char *>(p.data), p.size, p.bytesPerPixel,
                                      p.width, p.height, p.stride, 12),
              0);
    EXPECT_EQ(cv::norm(image, before, cv::NORM_INF), 0.0);
  }
  interfaceP fennix;
  // The buffer is a good one here, so the refusal can only come from level 0.
  EXPECT_EQ(fennix.InterfaceDenoise(image.data, good.size, 4, 30, 40, good.stride, 0),
            FENNIX_BAD_ARGUMENT);
  // These setters run on an object that was never given an image. The calls returning 0 differ
  // from the refused ones only in the negative value, so that value is what gets refused.
  EXPECT_EQ(fennix.InterfaceFirstClusterPara(-1, 1), FENNIX_BAD_ARGUMENT);
  EXPECT_EQ(fennix.InterfaceFirstClusterPara(8, -1), FENNIX_BAD_ARGUMENT);
  EXPECT_EQ(fennix.InterfaceRectangleLength(100, -5, 100, 5), FENNIX_BAD_ARGUMENT);
  EXPECT_EQ(fennix.InterfaceRectangleLength(100, 5, 100, 5), 0);
  EXPECT_EQ(fennix.InterfaceFirstClusterPara(8, 1), 0);
}

// Area calls before the analysis image is set, with a rect turned inside out or with bad
// parameters are refused and write nothing.
TEST(FacadeTest, BadAreaCallsAreRefusedAndNothingIsWritten) {
  // One object is never initiated and the other is, so each case can choose the state it needs.
  interfaceP fresh;
  interfaceP ready;
  // This copies the Mat header only; the pixels are those of the shared cached page.
  cv::Mat page = PagesOf("a4-150").bgra[0];
  ASSERT_EQ(ready.InterfaceInitiate(page.data, static_cast<int>(page.step * page.rows), 4,
                                    page.cols, page.rows, static_cast<int>(page.step)),
            0);
  using Call = std::function<int(interfaceP &, std::string &)>;
  // Each case carries its call as a function, because the operations take different arguments but
  // share the same checks. The last rect is well formed, with right greater than left, and merely
  // misses the page, hence FENNIX_NOT_FOUND instead of FENNIX_BAD_ARGUMENT.
  const struct {
    const char *name;
    interfaceP *object;
    int expected;
    Call call;
  } cases[] = {
      {"black before initiate", &fresh, FENNIX_NOT_INITIATED,
       [](interfaceP &f, std::string &r) { return f.InterfaceRecBlack(0, 0, 50, 50, r); }},
      {"row before initiate", &fresh, FENNIX_NOT_INITIATED,
       [](interfaceP &f, std::string &r) { return f.InterfaceRecRow(0, 0, 50, 50, r); }},
      {"anchors before initiate", &fresh, FENNIX_NOT_INITIATED,
       [](interfaceP &f, std::string &r) { return f.InterfaceGetAllAnchors(r); }},
      {"ocr before initiate", &fresh, FENNIX_NOT_INITIATED,
       [](interfaceP &f, std::string &r) {
         // This call writes a wide string, so its own marker is checked here and translated into
         // the narrow one the loop compares.
         std::wstring text = L"untouched";
         const int result = f.InterfaceOCR(0, 0, 50, 50, text);
         r = text == L"untouched" ? "untouched" : "written";
         return result;
       }},
      {"column with right left of left", &ready, FENNIX_BAD_ARGUMENT,
       [](interfaceP &f, std::string &r) { return f.InterfaceRecCol(50, 0, 10, 50, r); }},
      {"grid with bottom above top", &ready, FENNIX_BAD_ARGUMENT,
       [](interfaceP &f, std::string &r) { return f.InterfaceSetArea(0, 50, 50, 10, 3, r); }},
      {"grid of type 2", &ready, FENNIX_BAD_ARGUMENT,
       [](interfaceP &f, std::string &r) { return f.InterfaceSetArea(0, 0, 500, 500, 2, r); }},
      {"special of mode -1", &ready, FENNIX_BAD_ARGUMENT,
       [](interfaceP &f, std::string &r) { return f.InterfaceRecRow2(0, 0, 500, 500, -1, r); }},
      {"a rect outside the page", &ready, FENNIX_NOT_FOUND,
       [](interfaceP &f, std::string &r) { return f.InterfaceRecBlack(-90, -90, -10, -10, r); }},
  };
  // The cases run in order on the same two objects, so a refused call must not alter the object in
  // a way that changes the next answer.
  for (const auto &c : cases) {
    std::string reply = "untouched";
    EXPECT_EQ(c.call(*c.object, reply), c.expected) << c.name;
    EXPECT_EQ(reply, "untouched") << c.name;
  }
}

} // namespace
