#include <twain/folder_source.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>

#include <QImage>

#include <twain/device_source.h>
#include <twain/page_convert.h>

namespace twain {

namespace {

bool IsPageFile(const std::filesystem::path &path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".bmp" || extension == ".png" || extension == ".jpg" ||
         extension == ".jpeg" || extension == ".tif" || extension == ".tiff";
}

std::optional<PageImage> ReadPageFile(const std::filesystem::path &path) {
  QImage image(QString::fromStdString(path.string()));
  if (image.isNull())
    return std::nullopt;
  const bool grey = image.isGrayscale();
  image =
      std::move(image).convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  PageImage page{image.width(), image.height(), grey ? 8 : 24, 0, {}};
  if (image.dotsPerMeterX() > 0)
    page.dpi = image.dotsPerMeterX() * 0.0254;
  const std::size_t rowBytes = static_cast<std::size_t>(page.width) * (grey ? 1 : 3);
  page.rows.resize(rowBytes * page.height);
  for (int y = 0; y < page.height; ++y)
    std::memcpy(page.rows.data() + rowBytes * y, image.constScanLine(y), rowBytes);
  return page;
}

// A page file as a transfer delivers it: the DIB, or the condition that kept it back.
struct PageDib {
  TW_UINT16 condition = TWCC_SUCCESS;
  win::UniqueHGlobal dib;
};

PageDib ReadPageDib(const std::filesystem::path &path, TW_UINT16 pixelType, double resolution) {
  auto page = ReadPageFile(path);
  if (!page)
    return {TWCC_OPERATIONERROR, {}};
  if (page->dpi <= 0)
    page->dpi = resolution;
  win::UniqueHGlobal dib(MakeDib(ConvertPage(std::move(*page), pixelType)));
  if (!dib)
    return {TWCC_LOWMEMORY, {}};
  return {TWCC_SUCCESS, std::move(dib)};
}

// Pages decoded ahead of their transfer, each on a thread of its own: decoding a file takes
// longer than a fast feeder takes for a page, and the transfers would otherwise wait for it.
constexpr std::size_t kPagesAhead = 4;

class FolderSource : public DeviceSource {
public:
  explicit FolderSource(std::vector<std::filesystem::path> files)
      : DeviceSource(TWPT_RGB, 200), m_files(std::move(files)) {}

  PageStart StartDevicePage() override {
    if (m_next >= m_files.size())
      return {PageStart::Empty, TWCC_SUCCESS};
    m_started = m_next++;
    ReadAhead(*m_started);
    return {PageStart::Started, TWCC_SUCCESS};
  }

  PageRead ReadPage() override {
    if (!m_started)
      return {TWRC_FAILURE, TWCC_SEQERROR, nullptr};
    const std::size_t index = *m_started;
    m_started.reset();
    PageDib read = m_ahead.empty() || m_ahead.front().index != index
                       ? ReadPageDib(m_files[index], PixelType(), Resolution())
                       : m_ahead.front().read.get();
    if (!m_ahead.empty() && m_ahead.front().index == index)
      m_ahead.pop_front();
    if (!read.dib)
      return {TWRC_FAILURE, read.condition, nullptr};
    return {TWRC_XFERDONE, TWCC_SUCCESS, read.dib.release()};
  }

  void StopPages() override {
    // The page started ahead goes back to the feeder; the pages read ahead of it stay read
    // for the next enabling.
    if (m_started)
      m_next = *m_started;
    m_started.reset();
  }

protected:
  std::optional<bool> FeederLoaded() override { return m_next < m_files.size(); }

private:
  struct Ahead {
    std::size_t index;
    TW_UINT16 pixelType;
    double resolution;
    std::future<PageDib> read;
  };

  // Keeps the reads of the pages from `first` on under way, as the scan now asks for them:
  // reads of earlier pages or of other settings are dropped.
  void ReadAhead(std::size_t first) {
    const TW_UINT16 pixelType = PixelType();
    const double resolution = Resolution();
    std::erase_if(m_ahead, [&](const Ahead &ahead) {
      return ahead.index < first || ahead.pixelType != pixelType || ahead.resolution != resolution;
    });
    if (!m_ahead.empty() && m_ahead.front().index != first)
      m_ahead.clear();
    std::size_t next = m_ahead.empty() ? first : m_ahead.back().index + 1;
    for (; next < m_files.size() && next < first + kPagesAhead; ++next)
      m_ahead.push_back(
          {next, pixelType, resolution,
           std::async(std::launch::async, ReadPageDib, m_files[next], pixelType, resolution)});
  }

  std::vector<std::filesystem::path> m_files;
  std::size_t m_next = 0;
  std::optional<std::size_t> m_started;
  // Ordered by index, consecutive; a dropped read's thread is waited for where it is dropped.
  std::deque<Ahead> m_ahead;
};

} // namespace

std::vector<std::filesystem::path> FolderPages(const std::filesystem::path &folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (auto &entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && IsPageFile(entry.path()))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) {
    return a.filename().string() < b.filename().string();
  });
  return files;
}

FolderSourceProvider::FolderSourceProvider(std::filesystem::path folder, std::string name)
    : m_folder(std::filesystem::absolute(folder).lexically_normal()), m_name(std::move(name)) {
  if (!m_folder.has_filename())
    m_folder = m_folder.parent_path();
  if (m_name.empty())
    m_name = "Folder " + m_folder.filename().string();
}

std::vector<SourceListing> FolderSourceProvider::List() {
  return {SourceListing{"folder:" + m_folder.string(), m_name, "Folder", "Image folder"}};
}

SourceProvider::Opened FolderSourceProvider::Open(const SourceListing &) {
  std::error_code error;
  if (!std::filesystem::is_directory(m_folder, error))
    return {nullptr, TWCC_CHECKDEVICEONLINE};
  return {std::make_unique<FolderSource>(FolderPages(m_folder)), TWCC_SUCCESS};
}

int AddFolderSource(const std::filesystem::path &folder, const std::string &name) {
  return AddSourceProvider(std::make_shared<FolderSourceProvider>(folder, name));
}

} // namespace twain
