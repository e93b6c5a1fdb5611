// Page identification of an attached sheet: which scan is the front, how each scan is turned,
// the title shift and the title check; and the folding of the two page codes.
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Quillon.h"
#include "page_buffer.h"
#include "tarnis.h"
#include <quillon/image_intake.h>
#include <quillon/library_log.h>
#include <quillon/page_loop.h>
#include <quillon/sheet_attach.h>
#include <quillon/spectral_transform.h>
#include <quillon/title_correlation.h>
#include <quillon/title_region.h>

using namespace quillon;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 560;
const TemplateRect kTitle{100, 40, 299, 89};

// A page with random blocks: distinctive enough for the title match to find one place only.
cv::Mat RandomPage(unsigned seed, bool withTitle) {
  cv::Mat page(kHeight, kWidth, CV_8UC1, cv::Scalar(255));
  std::mt19937 random(seed);
  for (int i = 0; i < 120; ++i) {
    const int x = static_cast<int>(random() % (kWidth - 20));
    const int y = static_cast<int>(random() % (kHeight - 20)) + 100;
    cv::rectangle(page, cv::Rect(x, std::min(y, kHeight - 12), 4 + random() % 14, 3 + random() % 9),
                  cv::Scalar(random() % 120), cv::FILLED);
  }
  if (withTitle)
    for (int i = 0; i < 25; ++i)
      cv::rectangle(page,
                    cv::Rect(kTitle.left + 4 + static_cast<int>(random() % 180),
                             kTitle.top + 4 + static_cast<int>(random() % 36), 3 + random() % 12,
                             4 + random() % 8),
                    cv::Scalar(0), cv::FILLED);
  return page;
}

cv::Mat Turned(const cv::Mat &image, int angle) {
  cv::Mat turned = image.clone();
  RotateImage(angle, turned);
  return turned;
}

double Difference(const cv::Mat &a, const cv::Mat &b) {
  if (a.size() != b.size())
    return 255.0;
  return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total());
}

class SheetAttachTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_nPoolBase = 23400000;
    m_front = RandomPage(1, true);
    m_back = RandomPage(2, false);
    m_pages.resize(2);
    for (TemplatePage &page : m_pages) {
      page.m_nWidth = kWidth;
      page.m_nHeight = kHeight;
    }
    TemplatePage &page0 = m_pages[0];
    page0.m_rcPageId = kTitle;
    page0.m_pTitleImage = std::make_unique<cv::Mat>(
        m_front(cv::Rect(kTitle.left, kTitle.top, kTitle.Width(), kTitle.Height())).clone());
    m_config = Json::Value(Json::arrayValue);
    m_config.append(Json::Value(Json::objectValue));
    m_config.append(Json::Value(Json::objectValue));
  }

  int Attach(const cv::Mat &first, const cv::Mat &second, int hint = -1, int r0 = -1, int r1 = -1) {
    PageBuffer a(first);
    PageBuffer b(second);
    const IMAGE_INFO scans[2] = {a.info, b.info};
    return AttachSheet({2, scans, hint, r0, r1}, AttachSteps{}, m_pages, m_config, m_papers,
                       m_result, m_correlator)
        .code;
  }

  void ExpectStoredPages(const cv::Mat &front, const cv::Mat &back) {
    ASSERT_EQ(m_papers.size(), 2u);
    ASSERT_NE(m_papers[0].pPaperImage, nullptr);
    ASSERT_NE(m_papers[1].pPaperImage, nullptr);
    EXPECT_LT(Difference(*m_papers[0].pPaperImage, front), 2.0);
    EXPECT_LT(Difference(*m_papers[1].pPaperImage, back), 2.0);
  }

  cv::Mat m_front;
  cv::Mat m_back;
  std::vector<TemplatePage> m_pages;
  Json::Value m_config;
  std::vector<PaperSlot> m_papers;
  Json::Value m_result;
  TitleCorrelator m_correlator;
};

// A scan that the attach must turn by `angle` to be upright; the back of the same sheet is
// turned by the opposite quarter (or the same half) turn.
TEST_F(SheetAttachTest, FindsFrontAndTurnOfEveryFeed) {
  const struct {
    int angle;
    bool frontFirst;
    int backAngle;
  } cases[] = {{0, true, 0},    {180, true, 180}, {0, false, 0},   {180, false, 180},
               {90, true, -90}, {-90, true, 90},  {90, false, -90}};
  for (const auto &c : cases) {
    SCOPED_TRACE("angle " + std::to_string(c.angle) +
                 (c.frontFirst ? " front first" : " back first"));
    const cv::Mat frontScan = Turned(m_front, -c.angle == -180 ? 180 : -c.angle);
    const cv::Mat backScan = Turned(m_back, -c.backAngle == -180 ? 180 : -c.backAngle);
    const int result = c.frontFirst ? Attach(frontScan, backScan) : Attach(backScan, frontScan);
    EXPECT_EQ(result, 0);
    ExpectStoredPages(m_front, m_back);
    EXPECT_EQ(m_papers[0].nShiftX, 0);
    EXPECT_EQ(m_papers[0].nShiftY, 0);
  }
}

TEST_F(SheetAttachTest, MeasuresTheTitleShiftAndScalesLargerScans) {
  cv::Mat shifted(kHeight, kWidth, CV_8UC1, cv::Scalar(255));
  m_front(cv::Rect(0, 0, kWidth - 7, kHeight - 5))
      .copyTo(shifted(cv::Rect(7, 5, kWidth - 7, kHeight - 5)));
  cv::Mat large;
  cv::resize(m_back, large, {}, 1.5, 1.5, cv::INTER_LINEAR);
  EXPECT_EQ(Attach(large, shifted), 0);
  EXPECT_EQ(m_papers[0].nShiftX, 7);
  EXPECT_EQ(m_papers[0].nShiftY, 5);
  EXPECT_TRUE(m_papers[0].bTitlePlaced) << "registration may take the title as a found point";
  EXPECT_FALSE(m_papers[1].bTitlePlaced);
  EXPECT_EQ(m_papers[1].pPaperImage->size(), cv::Size(kWidth, kHeight));
}

TEST_F(SheetAttachTest, TurnedTemplateFlagTurnsTheBackOnceMore) {
  m_pages[0].m_bRotate = true;
  EXPECT_EQ(Attach(m_front, Turned(m_back, 180)), 0);
  ExpectStoredPages(m_front, m_back);
}

TEST_F(SheetAttachTest, RefusesSheetsWithoutTheTitle) {
  const cv::Mat blank(kHeight, kWidth, CV_8UC1, cv::Scalar(255));
  EXPECT_EQ(Attach(blank, blank), -1);
  const cv::Mat otherSheet = RandomPage(3, true);
  EXPECT_EQ(Attach(otherSheet, blank), -1);
  EXPECT_EQ(m_papers[0].pPaperImage, nullptr);
}

TEST_F(SheetAttachTest, GivenOrientationOnlyTurnsAndScales) {
  ASSERT_EQ(Attach(m_front, m_back), 0);
  EXPECT_EQ(Attach(m_back, m_front, 1), 0);
  ExpectStoredPages(m_front, m_back);
  EXPECT_FALSE(m_papers[0].bTitlePlaced) << "no title was searched on this sheet";
  EXPECT_EQ(Attach(Turned(m_front, 90), m_back, 0, -90, -1), 0);
  ExpectStoredPages(m_front, m_back);
  EXPECT_EQ(Attach(m_front, m_back, 2), -1);
  // 270 is the same turn as -90, and 360 a whole turn.
  EXPECT_EQ(Attach(Turned(m_front, 90), Turned(m_back, 180), 0, 270, -180), 0);
  ExpectStoredPages(m_front, m_back);
  EXPECT_EQ(Attach(m_front, m_back, 0, 360, 0), 0);
  ExpectStoredPages(m_front, m_back);
  for (const auto &[first, second] : {std::pair{45, 0}, std::pair{0, 7}, std::pair{0, 450}}) {
    EXPECT_EQ(Attach(m_front, m_back, 0, first, second), -1) << first << " " << second;
    EXPECT_NE(Refusal().find("not a quarter turn"), std::string::npos) << Refusal();
  }
}

class FixedReader : public tarnis::TextReader {
public:
  explicit FixedReader(std::wstring text) : m_text(std::move(text)) {}
  int Recognize(const cv::Mat &, int, std::wstring &text) override {
    ++calls;
    text = m_text;
    return 0;
  }
  static inline int calls = 0;

private:
  std::wstring m_text;
};

TEST_F(SheetAttachTest, TitleTextIsComparedWithoutBlanksAndLineFeeds) {
  TemplatePage &page0 = m_pages[0];
  page0.m_strTitleText = "数学A卷";
  FixedReader::calls = 0;
  tarnis::SetTextReader(std::make_unique<FixedReader>(L"数 学A\n卷"));
  EXPECT_EQ(Attach(m_front, m_back), 0);
  EXPECT_EQ(FixedReader::calls, 0) << "titles not given as text are not read";

  page0.m_bTitleText = true;
  EXPECT_EQ(Attach(m_front, m_back), 0);
  EXPECT_EQ(FixedReader::calls, 1);
  tarnis::SetTextReader(std::make_unique<FixedReader>(L"英语"));
  EXPECT_EQ(Attach(m_front, m_back), RECOG_ERR_TITLE_MISMATCH);
  tarnis::SetTextReader(std::make_unique<FixedReader>(L""));
  EXPECT_EQ(Attach(m_front, m_back), RECOG_ERR_TITLE_MISMATCH);
  tarnis::SetTextReader(nullptr);
}

// Keeps the image it was given to read.
class RecordingReader : public tarnis::TextReader {
public:
  static inline cv::Mat seen;
  int Recognize(const cv::Mat &image, int, std::wstring &text) override {
    seen = image.clone();
    text = L"";
    return 0;
  }
};

// The title is read on the stored front page, however the sheet was fed: the title area of the
// upright front, cut level, its print alone.
TEST_F(SheetAttachTest, TitleIsReadOnTheStoredFront) {
  m_pages[0].m_bTitleText = true;
  m_pages[0].m_strTitleText = "数学";
  tarnis::SetTextReader(std::make_unique<RecordingReader>());
  const cv::Mat title = TitlePrintOnly(LevelledTitleRegion(
      m_front, cv::Rect(kTitle.left, kTitle.top, kTitle.Width(), kTitle.Height())));
  const std::pair<cv::Mat, cv::Mat> feeds[] = {{m_front, m_back},
                                               {Turned(m_back, 180), Turned(m_front, 180)},
                                               {Turned(m_front, 180), m_back}};
  for (const auto &[first, second] : feeds) {
    RecordingReader::seen = cv::Mat();
    EXPECT_EQ(Attach(first, second), RECOG_ERR_TITLE_MISMATCH);
    ASSERT_EQ(RecordingReader::seen.size(), title.size());
    EXPECT_EQ(cv::norm(RecordingReader::seen, title, cv::NORM_INF), 0.0);
    ASSERT_NE(m_papers[0].pPaperImage, nullptr);
    EXPECT_EQ(Difference(*m_papers[0].pPaperImage, m_front), 0.0);
  }
  tarnis::SetTextReader(nullptr);
}

// The normalised correlation coefficient in double precision: the crop less its mean correlated
// with the window through a double transform, over the window's spread from its integral images.
cv::Mat ReferenceScores(const cv::Mat &window, const cv::Mat &crop) {
  const cv::Size size(cv::getOptimalDFTSize(window.cols), cv::getOptimalDFTSize(window.rows));
  cv::Mat w = cv::Mat::zeros(size, CV_64F);
  cv::Mat c = cv::Mat::zeros(size, CV_64F);
  window.convertTo(w(cv::Rect({}, window.size())), CV_64F);
  cv::Mat centred;
  crop.convertTo(centred, CV_64F);
  centred -= cv::mean(centred);
  centred.copyTo(c(cv::Rect({}, crop.size())));
  cv::dft(w, w);
  cv::dft(c, c);
  cv::mulSpectrums(w, c, w, 0, true);
  cv::dft(w, w, cv::DFT_INVERSE | cv::DFT_SCALE);
  cv::Mat sums;
  cv::Mat squares;
  cv::integral(window, sums, squares, CV_64F, CV_64F);
  const cv::Size places(window.cols - crop.cols + 1, window.rows - crop.rows + 1);
  const double cropSpread = cv::norm(centred);
  cv::Mat scores(places, CV_64F);
  for (int y = 0; y < places.height; ++y)
    for (int x = 0; x < places.width; ++x) {
      const auto box = [&](const cv::Mat &m) {
        return m.at<double>(y + crop.rows, x + crop.cols) - m.at<double>(y, x + crop.cols) -
               m.at<double>(y + crop.rows, x) + m.at<double>(y, x);
      };
      const double sum = box(sums);
      const double spread = box(squares) - sum * sum / static_cast<double>(crop.total());
      scores.at<double>(y, x) =
          spread < 0.5 ? 0.0 : w.at<double>(y, x) / (std::sqrt(spread) * cropSpread);
    }
  return scores;
}

// The title correlator shares the crop's spectrum between windows. Its scores are the true
// coefficient to within float rounding, so the image library's own (whose float products lose
// more on faint windows) are met to within the library's error, and the best place is the
// library's: for crops of several sizes, windows of several sizes (reused and changing, large and
// small), blank and flat paper, and windows too small for the crop (the library's exception).
TEST(TitleMatchTest, ScoresAsTheImageLibrary) {
  cv::Mat page = RandomPage(5, true);
  cv::resize(page, page, cv::Size(1200, 900), 0, 0, cv::INTER_NEAREST);
  page.rowRange(450, 900).colRange(0, 400).setTo(cv::Scalar(255));
  cv::Mat noise(page.size(), CV_8UC1);
  cv::randu(noise, 0, 9);
  cv::Mat scan = page - noise;
  scan.rowRange(0, 120).colRange(900, 1200).setTo(cv::Scalar(250)); // flat paper
  struct Case {
    cv::Rect crop;
    std::vector<cv::Rect> windows;
  } cases[] = {
      {{100, 40, 200, 50}, {{0, 0, 400, 200}, {0, 0, 400, 200}, {40, 300, 400, 200}}},
      {{300, 100, 700, 65}, {{0, 0, 1200, 255}, {0, 600, 1200, 255}, {0, 0, 1100, 230}}},
      {{10, 460, 120, 40}, {{0, 420, 400, 160}, {0, 700, 400, 160}}},
      {{500, 200, 31, 17}, {{400, 150, 300, 120}, {0, 0, 1200, 900}, {850, 0, 350, 120}}},
      {{600, 300, 80, 30}, {{560, 280, 80, 30}, {560, 280, 79, 40}, {560, 280, 81, 31}}},
  };
  for (const Case &c : cases) {
    const cv::Mat crop = scan(c.crop).clone();
    TitleCorrelator correlator(crop);
    for (const cv::Rect &window : c.windows) {
      SCOPED_TRACE(::testing::Message() << c.crop << " in " << window);
      cv::Mat expected;
      cv::Mat scores;
      try {
        cv::matchTemplate(scan(window), crop, expected, cv::TM_CCOEFF_NORMED);
      } catch (const cv::Exception &) {
        EXPECT_THROW(correlator.Scores(scan(window), scores), cv::Exception);
        continue;
      }
      correlator.Scores(scan(window), scores);
      ASSERT_EQ(scores.size(), expected.size());
      ASSERT_EQ(scores.type(), CV_32F);
      cv::Mat reference = ReferenceScores(scan(window), crop);
      cv::Mat precise;
      cv::Mat library;
      scores.convertTo(precise, CV_64F);
      expected.convertTo(library, CV_64F);
      EXPECT_LE(cv::norm(precise, reference, cv::NORM_INF), 1e-4);
      EXPECT_LE(cv::norm(precise, library, cv::NORM_INF),
                cv::norm(library, reference, cv::NORM_INF) + 1e-4);
      // Where the library scores a flat stretch of paper 0, so does the correlator.
      EXPECT_EQ(cv::countNonZero(expected == 0), cv::countNonZero((expected == 0) & (scores == 0)));
      cv::Point at;
      cv::Point expectedAt;
      cv::minMaxLoc(scores, nullptr, nullptr, nullptr, &at);
      cv::minMaxLoc(expected, nullptr, nullptr, nullptr, &expectedAt);
      EXPECT_EQ(at, expectedAt);
    }
  }
  cv::Mat blank(40, 100, CV_8UC1, cv::Scalar(255));
  TitleCorrelator flat(blank);
  cv::Mat expected;
  cv::Mat scores;
  cv::matchTemplate(scan(cv::Rect(0, 0, 300, 150)), blank, expected, cv::TM_CCOEFF_NORMED);
  flat.Scores(scan(cv::Rect(0, 0, 300, 150)), scores);
  EXPECT_EQ(cv::norm(scores, expected, cv::NORM_INF), 0.0);
  TitleCorrelator none{cv::Mat()};
  EXPECT_THROW(none.Scores(scan(cv::Rect(0, 0, 300, 150)), scores), cv::Exception);
  TitleCorrelator colour{cv::Mat(40, 100, CV_8UC3, cv::Scalar(1, 2, 3))};
  EXPECT_THROW(colour.Scores(scan(cv::Rect(0, 0, 300, 150)), scores), cv::Exception);
}

// The engine keeps its correlator from sheet to sheet: a template set up again with a title crop
// of the same size but other pixels must not be scored with the old crop's spectrum.
TEST(TitleMatchTest, ACorrelatorGivenANewCropScoresThatCrop) {
  const cv::Mat page = RandomPage(7, true);
  const cv::Rect window(0, 0, 400, 200);
  const cv::Mat first = page(cv::Rect(100, 40, 200, 50)).clone();
  const cv::Mat second = page(cv::Rect(150, 120, 200, 50)).clone();
  TitleCorrelator kept(first);
  cv::Mat scores;
  kept.Scores(page(window), scores);
  kept.UseCrop(second);
  kept.Scores(page(window), scores);
  cv::Mat fresh;
  TitleCorrelator(second).Scores(page(window), fresh);
  EXPECT_EQ(cv::norm(scores, fresh, cv::NORM_INF), 0.0);
  double best = 0.0;
  cv::Point at;
  kept.Best(page(window), best, at);
  EXPECT_EQ(at, cv::Point(150, 120));
  EXPECT_NEAR(best, 1.0, 1e-5);
}

// Recognizers correlate on several threads at once, sharing the transform plans, while new window
// sizes make new plans: every thread gets the scores it gets alone.
TEST(TitleMatchTest, CorrelatorsOnSeveralThreadsScoreAsAlone) {
  // Tiled rather than resized: the image library's parallel loops would bring in their own
  // worker threads.
  const cv::Mat page = cv::repeat(RandomPage(9, true), 2, 2);
  const cv::Rect crop(200, 80, 160, 40);
  constexpr int kThreads = 6;
  const auto window = [](int thread, int round) {
    return cv::Rect(0, 0, 500 + 18 * thread + 2 * round, 180 + 3 * thread);
  };
  std::vector<std::vector<cv::Mat>> alone(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int round = 0; round < 4; ++round) {
      TitleCorrelator correlator(page(crop));
      correlator.Scores(page(window(t, round)), alone[t].emplace_back());
    }
  std::vector<int> differing(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      TitleCorrelator correlator(page(crop));
      for (int round = 0; round < 4; ++round) {
        cv::Mat scores;
        correlator.Scores(page(window(t, round)), scores);
        if (scores.size() != alone[t][round].size() ||
            cv::norm(scores, alone[t][round], cv::NORM_INF) != 0.0)
          ++differing[t];
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(differing, std::vector<int>(kThreads, 0));
}

// A transform taken out to its padded size and back gives the image times the padded area, also
// after the shapes made since have pushed its plans out of the shared cache.
TEST(SpectralTransformTest, RoundTripsOnPlansPushedOutOfTheCache) {
  const cv::Size padded(48, 20);
  const SpectralTransform kept(padded, 15, 12);
  for (int n = 0; n < 40; ++n)
    SpectralTransform other(cv::Size(30 + 2 * n, 16), 16, 16);
  cv::Mat image(15, padded.width, CV_32F);
  cv::randu(image, -100.0, 100.0);
  AlignedBuffer<float> real = AllocateReals(image.total());
  std::copy(image.begin<float>(), image.end<float>(), real.get());
  AlignedBuffer<std::complex<float>> spectrum = AllocateComplexes(kept.SpectrumSize());
  kept.Forward(real.get(), spectrum.get());
  AlignedBuffer<float> back = AllocateReals(12 * padded.width);
  kept.Inverse(spectrum.get(), back.get());
  const cv::Mat result(12, padded.width, CV_32F, back.get());
  EXPECT_LE(cv::norm(result / padded.area(), image.rowRange(0, 12), cv::NORM_INF), 1e-3);
  EXPECT_EQ(FastTransformLength(1654, true), 1728);
  EXPECT_EQ(FastTransformLength(255, false), 256);
  EXPECT_EQ(FastTransformLength(25, true), 30);
}

TEST(PageCodeFoldTest, FoldsTheTwoPageCodes) {
  const int none = RECOG_PAGE_NO_ANCHOR;
  const int ear = RECOG_ERR_DOG_EAR;
  const struct {
    int front, back, sheet;
  } cases[] = {{0, 0, 0},
               {none, 0, RECOG_ERR_FRONT_ANCHOR},
               {0, none, RECOG_ERR_BACK_ANCHOR},
               {none, none, RECOG_ERR_BOTH_ANCHOR},
               {none, ear, ear},
               {ear, 0, ear}};
  for (const auto &c : cases)
    EXPECT_EQ(FoldPageCodes(c.front, c.back), c.sheet) << c.front << " " << c.back;
}

// Correlators share the spectra of the crops they were given, across recognizers and threads:
// each still finds its own crop (run under the thread sanitizer too).
TEST(TitleMatchTest, CorrelatorsOnSeveralThreadsShareSpectraOfTheirOwnCrops) {
  const cv::Mat page = RandomPage(9, true);
  const cv::Rect window(0, 0, 400, 200);
  const cv::Rect places[] = {{100, 40, 200, 50}, {150, 120, 200, 50}, {30, 10, 200, 50}};
  std::vector<cv::Point> found(12);
  {
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < found.size(); ++t)
      threads.emplace_back([&, t] {
        TitleCorrelator correlator(page(places[t % 3]).clone());
        double best = 0.0;
        correlator.Best(page(window), best, found[t]);
      });
  }
  for (std::size_t t = 0; t < found.size(); ++t)
    EXPECT_EQ(found[t], places[t % 3].tl()) << "correlator " << t;
}

} // namespace
