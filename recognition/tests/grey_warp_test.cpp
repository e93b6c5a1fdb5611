// The grey page warp against the image library's own, pixel for pixel.
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <quillon/grey_warp.h>

using namespace quillon;

namespace {

// On grey images only the first value counts, so the border is 255; the colour test uses the first
// three.
const cv::Scalar kWhite(255, 255, 255, 0);

// A page-like image: paper, printed boxes, noise, and a hard black block at the bottom right.
cv::Mat PageLike(cv::Size size, unsigned seed) {
  // The paper is 232 rather than 255, so a target pixel wrongly taken from the white border
  // differs from one taken from the page.
  cv::Mat page(size, CV_8UC1, cv::Scalar(232));
  cv::RNG rng(seed);
  for (int i = 0; i < 60; ++i) {
    // The corner lies on the page but the box may run over the right or lower edge, where
    // cv::rectangle clips it. Thickness runs from -1 to 2, and -1 fills the box. The order in
    // which a call's arguments are evaluated is left to the compiler, so one seed may draw other
    // boxes elsewhere; the comparison still holds, because both warps read the same page.
    const cv::Point corner(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::rectangle(page, cv::Rect(corner, cv::Size(rng.uniform(8, 60), rng.uniform(8, 40))),
                  cv::Scalar(rng.uniform(0, 200)), rng.uniform(-1, 3));
  }
  // The noise is unsigned, so negative draws are clipped to 0 and noise only brightens. The sum
  // saturates too: 232 plus 30 gives 255.
  cv::Mat noise(size, CV_8UC1);
  rng.fill(noise, cv::RNG::NORMAL, 0, 12);
  cv::add(page, noise, page);
  // Drawn after the noise, so the block stays exactly 0 up to the last row and column, and a wrong
  // blend with the white border there shows at full contrast.
  cv::rectangle(page, cv::Rect(size.width - 9, size.height - 9, 9, 9), cv::Scalar(0), -1);
  return page;
}

// Builds the 2 x 3 matrix of doubles that maps source to target, the direction cv::warpAffine
// expects without its inverse flag. The shift is added after the rotation and scale, so it counts
// in target pixels: dx = -7 moves the picture seven pixels left whatever the scale.
cv::Mat Turn(cv::Point2f centre, double degrees, double scale, double dx, double dy) {
  cv::Mat m = cv::getRotationMatrix2D(centre, degrees, scale);
  m.at<double>(0, 2) += dx;
  m.at<double>(1, 2) += dy;
  return m;
}

// Demands identical pixels, with no tolerance. The size and type assertions come first because the
// comparison needs matching images. A failed assertion leaves only this helper, so the caller's
// loop goes on to its next case, and the text in what tells the cases apart.
void ExpectSameAsLibrary(const cv::Mat &source, const cv::Mat &matrix, cv::Size size,
                         const std::string &what, const cv::Scalar &border = kWhite) {
  cv::Mat expected;
  cv::warpAffine(source, expected, matrix, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
  cv::Mat warped;
  WarpGreyAffine(source, warped, matrix, size, border);
  ASSERT_EQ(warped.size(), expected.size()) << what;
  ASSERT_EQ(warped.type(), CV_8UC1) << what;
  EXPECT_EQ(cv::countNonZero(warped != expected), 0) << what;
}

TEST(GreyWarpTest, EqualsTheLibraryWarpOnPagesTurnedScaledAndShifted) {
  const cv::Mat page = PageLike({1240, 1754}, 3);
  const cv::Point2f centre(620, 877);
  // At scale 0.47 neighbouring targets lie 1 / 0.47 = 2.13 source pixels apart, so eight of them
  // span 7 x 2.13 = 14.9, which touches 15 or 16 columns. The mirrored case reads column 1239.5 -
  // x, halfway between two pixels, and at x = 0 half of the value comes from the border. The last
  // case passes floats where Turn gives doubles.
  const struct {
    const char *what;
    cv::Mat matrix;
    cv::Size size;
  } cases[] = {
      {"identity", Turn(centre, 0, 1, 0, 0), page.size()},
      {"whole-pixel shift", Turn(centre, 0, 1, -7, 12), page.size()},
      {"sub-pixel shift", Turn(centre, 0, 1, 3.3, -0.71), page.size()},
      {"skew 0.4 degrees", Turn(centre, 0.4, 1, 2.5, -1.5), page.size()},
      {"skew -2.5 degrees", Turn(centre, -2.5, 1, -4, 6), page.size()},
      {"scaled up 3 %", Turn(centre, 1.1, 1.03, 0, 0), page.size()},
      {"scaled down 3 %", Turn(centre, -0.8, 0.97, 1, 1), page.size()},
      {"scaled to 0.9, turned 5 degrees", Turn(centre, 5, 0.9, 3.7, -2.2), page.size()},
      {"scaled to 1.1, turned -5 degrees", Turn(centre, -5, 1.1, -6.1, 8.4), page.size()},
      {"halved", Turn(centre, 0.2, 0.5, 0, 0), page.size()},
      {"eight targets across 15 or 16 source pixels", Turn(centre, 0, 0.47, 0, 0), page.size()},
      {"doubled", Turn(centre, -0.2, 2, 0, 0), page.size()},
      {"quarter turn", Turn(centre, 90, 1, 0, 0), page.size()},
      {"mirrored", cv::Mat((cv::Mat_<double>(2, 3) << -1, 0, 1239.5, 0, 1, 0)), page.size()},
      {"mostly off the page", Turn(centre, 3, 1, 1100, -1500), page.size()},
      {"larger target", Turn(centre, 0.7, 1, 5, 5), cv::Size(1301, 1800)},
      {"smaller target, odd width", Turn(centre, -0.3, 1.01, -3, 2), cv::Size(917, 1203)},
      {"narrower than a group", Turn(centre, 0.5, 1, 0, 0), cv::Size(13, 40)},
      {"float matrix",
       cv::Mat((cv::Mat_<float>(2, 3) << 1.001f, 0.02f, -3.25f, -0.02f, 0.999f, 4.5f)),
       page.size()},
  };
  for (const auto &c : cases)
    ExpectSameAsLibrary(page, c.matrix, c.size, c.what);
}

TEST(GreyWarpTest, EqualsTheLibraryWarpOnRandomImagesAndTransforms) {
  std::mt19937 random(17);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 200; ++i) {
    // Rows run from 40 to 136 and columns from 30 to 118; as 97 and 89 share no factor, no pair of
    // sizes repeats within the 200 cases.
    cv::Mat source(40 + i % 97, 30 + i % 89, CV_8UC1);
    cv::randu(source, 0, 256);
    // The factor 0.5 + unit / 2 lies between 0 and 1, which keeps the centre of the turn on the
    // image.
    const cv::Point2f centre(static_cast<float>(source.cols * (0.5 + unit(random) / 2)),
                             static_cast<float>(source.rows * (0.5 + unit(random) / 2)));
    const cv::Mat matrix = Turn(centre, unit(random) * 4, 1 + unit(random) * 0.05,
                                unit(random) * 12, unit(random) * 12);
    // The target is up to three columns and two rows smaller or larger than the source, so its
    // width passes through seven different remainders.
    const cv::Size size(source.cols + i % 7 - 3, source.rows + i % 5 - 2);
    ExpectSameAsLibrary(source, matrix, size, "random case " + std::to_string(i));
  }
}

// Scans as they come: scaled by up to 10 %, turned by up to 5 degrees (16 targets then read up to
// three source rows), shifted past the page's edges, read from a region of a larger image into
// a target of another size, with any border grey.
TEST(GreyWarpTest, EqualsTheLibraryWarpOnScansOfAPage) {
  const cv::Mat sheet = PageLike({1320, 1840}, 7);
  std::mt19937 random(29);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 40; ++i) {
    // The limits keep the region on the sheet: left is below 80 and width below 1240, together at
    // most 1320; top is below 80 and height below 1760, together at most 1840. Widening one range
    // needs a larger sheet, or taking the region throws.
    const cv::Rect region(
        static_cast<int>(40 + unit(random) * 40), static_cast<int>(40 + unit(random) * 40),
        static_cast<int>(1200 + unit(random) * 40), static_cast<int>(1700 + unit(random) * 60));
    // Shares the sheet's rows, so real pixels follow the page's right edge; reading past it would
    // give those instead of the border grey.
    const cv::Mat page = sheet(region);
    const cv::Point2f centre(static_cast<float>(page.cols / 2 + unit(random) * 200),
                             static_cast<float>(page.rows / 2 + unit(random) * 200));
    const cv::Mat matrix = Turn(centre, unit(random) * 5, 1 + unit(random) * 0.1, unit(random) * 40,
                                unit(random) * 40);
    const cv::Size size(page.cols + static_cast<int>(unit(random) * 30),
                        page.rows + static_cast<int>(unit(random) * 30));
    const cv::Scalar border(static_cast<double>(random() % 256));
    ExpectSameAsLibrary(page, matrix, size, "scan " + std::to_string(i), border);
  }
}

TEST(GreyWarpTest, EqualsTheLibraryWarpOnSourcesNarrowerOrLowerThanItsLoads) {
  // Widths 15, 16 and 17 lie on both sides of 16. With a single row or column, a position between
  // pixels has a neighbour outside the image, which must count as border.
  for (const cv::Size sourceSize : {cv::Size(15, 40), cv::Size(16, 3), cv::Size(17, 2),
                                    cv::Size(40, 1), cv::Size(1, 40), cv::Size(33, 4)}) {
    cv::Mat source(sourceSize, CV_8UC1);
    cv::randu(source, 0, 256);
    const cv::Point2f centre(sourceSize.width / 2.f, sourceSize.height / 2.f);
    for (const double degrees : {0.0, 1.5, -4.0})
      ExpectSameAsLibrary(source, Turn(centre, degrees, 1.02, 0.3, -0.6), {48, 48},
                          std::to_string(sourceSize.width) + "x" +
                              std::to_string(sourceSize.height) + " turned " +
                              std::to_string(degrees),
                          cv::Scalar(90));
  }
}

// Reduced to about half, the last targets' source pixels fall on every place near the row's end,
// in every fraction of a pixel; the source is a region whose rows go on in the larger image.
TEST(GreyWarpTest, EqualsTheLibraryWarpAtEveryPlaceNearTheRowsEnd) {
  cv::Mat larger(12, 96, CV_8UC1);
  cv::randu(larger, 0, 256);
  const cv::Mat source = larger(cv::Rect(0, 2, 64, 8));
  // At scale 0.5, target x reads source column 2x + shift / 16. Target 31 thus moves from column
  // 62 to 65.9 in sixteenths, and at shift 16 it meets 63, the last column, exactly.
  for (int shift = 0; shift < 64; ++shift)
    for (const double scale : {0.5, 0.53})
      ExpectSameAsLibrary(source, Turn({0, 0}, 0, scale, -shift / 32.0, 0), {40, 6},
                          "shifted " + std::to_string(shift) + "/32, scaled " +
                              std::to_string(scale));
}

TEST(GreyWarpTest, ReadsARegionOfALargerImageAndWarpsInPlace) {
  const cv::Mat page = PageLike({600, 800}, 5);
  const cv::Mat region = page(cv::Rect(37, 51, 480, 640));
  const cv::Mat matrix = Turn({240, 320}, 1.3, 1, 2, -3);
  ExpectSameAsLibrary(region, matrix, region.size(), "region");

  cv::Mat expected;
  cv::warpAffine(page, expected, matrix, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 kWhite);
  // Source and target have the same size and type, so the target needs no new memory and a warp
  // that wrote straight into it would overwrite pixels it has yet to read. The expected image is
  // made from the untouched page.
  cv::Mat same = page.clone();
  WarpGreyAffine(same, same, matrix, page.size(), kWhite);
  EXPECT_EQ(cv::countNonZero(same != expected), 0);
}

TEST(GreyWarpTest, OtherImagesGoToTheLibrary) {
  cv::Mat colour(50, 60, CV_8UC3, cv::Scalar(10, 200, 30));
  const cv::Mat matrix = Turn({30, 25}, 2, 1, 1, 1);
  cv::Mat expected;
  cv::warpAffine(colour, expected, matrix, colour.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 kWhite);
  cv::Mat warped;
  WarpGreyAffine(colour, warped, matrix, colour.size(), kWhite);
  ASSERT_EQ(warped.type(), CV_8UC3);
  // The largest difference over all channels; countNonZero, used for the grey pages, takes one
  // channel only.
  EXPECT_EQ(cv::norm(warped, expected, cv::NORM_INF), 0.0);
  cv::Mat none;
  EXPECT_THROW(WarpGreyAffine(cv::Mat(), none, matrix, {10, 10}, kWhite), cv::Exception);
}

} // namespace
