/*
 * Runs the template client inside the test process and gives the tests what they need to talk to
 * it and check results. SetUp starts a server on a free port and attaches it to the worker, which
 * stays stopped until startWorker, so a test can look at requests still in the queue. Connections
 * go to the port found in SetUp, and TearDown ends the context before the temporary folder goes
 * with the fixture. Beside this stand a log capture that replaces spdlog's default logger, and
 * image helpers that encode a test picture and read size or pixels back through one shared
 * decoder.
 */
#include "server_fixture.h"

#include "base64.h"
#include "image_store.h"

#include <FreeImage.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace brisel_test {

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "brisel-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs a writable buffer.
  m_path = ::mkdtemp(pattern.data());
}

TemporaryFolder::~TemporaryFolder() {
  // With an error code remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(m_path, ignored);
}

// The base class holds mutex_ while it calls sink_it_, so that must not lock again; the readers
// take the same mutex themselves.
class CapturedLog::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
  std::string text() {
    std::lock_guard lock(mutex_);
    return m_text;
  }
  bool waitFor(const std::vector<std::string> &alternatives, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so other threads can log meanwhile. The search covers all text
    // since the capture began: words logged before the call count at once.
    return m_logged.wait_for(lock, limit, [&] {
      return std::any_of(alternatives.begin(), alternatives.end(), [&](const std::string &words) {
        return m_text.find(words) != std::string::npos;
      });
    });
  }

protected:
  void sink_it_(const spdlog::details::log_msg &message) override {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    m_text.append(line.data(), line.size());
    m_logged.notify_all();
  }
  void flush_() override {}

private:
  std::string m_text;
  std::condition_variable_any m_logged;
};

CapturedLog::CapturedLog() : m_sink(std::make_shared<Sink>()) {
  // Kept before it is replaced, for the destructor to put back.
  m_previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", m_sink));
  spdlog::default_logger()->set_pattern("[%l] %v");
}

CapturedLog::~CapturedLog() { spdlog::set_default_logger(m_previous); }

std::string CapturedLog::text() { return m_sink->text(); }

bool CapturedLog::waitFor(const std::vector<std::string> &alternatives,
                          std::chrono::milliseconds limit) {
  return m_sink->waitFor(alternatives, limit);
}

void ServerFixture::SetUp() {
  prepareImageStore(imageFolder(), std::chrono::hours(1));
  m_config.server_host = "localhost";
  // Port 0 lets the system choose; the real number is known only once the server listens.
  m_config.server_port = 0;
  m_config.allowed_origins = {"https://platform.example", "http://localhost:8080"};
  m_context = std::make_unique<AppContext>(imageFolder());
  m_context->server().start(m_config, m_limits);
  const auto port = m_context->server().waitUntilListening();
  // On failure this leaves SetUp, and GoogleTest skips the test body but still runs TearDown.
  ASSERT_TRUE(port.has_value());
  m_port = *port;
  m_context->worker().setServer(&m_context->server());
}

void ServerFixture::TearDown() {
  // Null when SetUp ended before creating the context.
  if (m_context)
    m_context->end();
  m_context.reset();
}

void ServerFixture::startWorker() { m_context->worker().start(); }

std::unique_ptr<ProbeClient> ServerFixture::connect(const std::string &clientId) {
  auto client = std::make_unique<ProbeClient>();
  EXPECT_EQ(client->connect(m_port, ProbeClient::targetFor(clientId)), 101);
  return client;
}

nlohmann::json ServerFixture::ask(ProbeClient &client, const std::string &text) {
  EXPECT_TRUE(client.send(text));
  const auto reply = client.read(kReplyTime);
  EXPECT_TRUE(reply.has_value()) << "no reply to " << text.substr(0, 200);
  // After a missing reply the test goes on with a null json, on which value() throws.
  return reply ? nlohmann::json::parse(*reply) : nlohmann::json();
}

std::vector<fs::path> ServerFixture::storedImages() const {
  std::vector<fs::path> files;
  // The order of the files is unspecified, and subfolders are not entered.
  for (const auto &entry : fs::directory_iterator(imageFolder()))
    if (entry.path().extension() == ".png")
      files.push_back(entry.path());
  return files;
}

std::vector<std::uint8_t> encodedImage(unsigned width, unsigned height, int format) {
  FIBITMAP *bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24);
  for (unsigned y = 0; y < height; ++y) {
    BYTE *row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) {
      // A dark square in the bottom left corner (rows count from the bottom), so that a turn
      // shows.
      const BYTE value = (x < width / 4 && y < height / 4) ? 0 : 255;
      // At 40x30 the dark square is 10 wide and 7 high (30 / 4 rounds down); with a side under 4
      // there is none.
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
    }
  }
  FIMEMORY *memory = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(static_cast<FREE_IMAGE_FORMAT>(format), bitmap, memory, 0);
  BYTE *data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &data, &size);
  // The data still belongs to the memory stream, so it is copied before the stream closes.
  std::vector<std::uint8_t> bytes(data, data + size);
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(bitmap);
  return bytes;
}

std::string dataUrl(const std::string &mime, const std::vector<std::uint8_t> &bytes) {
  return "data:" + mime + ";base64," + base64Encode(bytes);
}

namespace {

struct BitmapUnload {
  void operator()(FIBITMAP *bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnload>;

Bitmap decoded(std::vector<std::uint8_t> bytes) {
  // The stream reads from this buffer without copying it, so bytes must outlive the load.
  FIMEMORY *memory = FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
  // The format comes from the content, not from a file extension or MIME type.
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(memory, 0);
  Bitmap bitmap(format == FIF_UNKNOWN ? nullptr : FreeImage_LoadFromMemory(format, memory, 0));
  FreeImage_CloseMemory(memory);
  return bitmap;
}

std::optional<std::pair<unsigned, unsigned>> sizeOf(std::vector<std::uint8_t> bytes) {
  const Bitmap bitmap = decoded(std::move(bytes));
  if (!bitmap)
    return std::nullopt;
  return std::pair{FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get())};
}

std::vector<std::uint8_t> dataUrlBytes(const std::string &url) {
  const auto comma = url.find(',');
  // Without a comma the result is empty, which leads to no image rather than an exception.
  return comma == std::string::npos ? std::vector<std::uint8_t>()
                                    : base64Decode(std::string_view(url).substr(comma + 1));
}

} // namespace

std::optional<std::pair<unsigned, unsigned>> imageFileSize(const fs::path &file) {
  const auto bytes = readFile(file);
  return bytes ? sizeOf(*bytes) : std::nullopt;
}

std::optional<std::pair<unsigned, unsigned>> dataUrlImageSize(const std::string &url) {
  return sizeOf(dataUrlBytes(url));
}

std::optional<int> dataUrlPixel(const std::string &url, unsigned x, unsigned y) {
  const Bitmap bitmap = decoded(dataUrlBytes(url));
  if (!bitmap)
    return std::nullopt;
  // FreeImage_GetPixelColor fails on palette and 8-bit grey images, hence the conversion. At
  // height 30, y = 0 reads row 29; y = 30 wraps to a huge row, which is refused and gives nothing.
  const Bitmap colour(FreeImage_ConvertTo24Bits(bitmap.get()));
  RGBQUAD pixel{};
  // The image library counts rows from the bottom.
  if (!colour ||
      !FreeImage_GetPixelColor(colour.get(), x, FreeImage_GetHeight(colour.get()) - 1 - y, &pixel))
    return std::nullopt;
  return pixel.rgbGreen;
}

} // namespace brisel_test
