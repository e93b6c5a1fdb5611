#include <twain/folder_source.h>

#include <algorithm>
#include <cstring>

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
  image = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  PageImage page{image.width(), image.height(), grey ? 8 : 24, 0, {}};
  if (image.dotsPerMeterX() > 0)
    page.dpi = image.dotsPerMeterX() * 0.0254;
  const std::size_t rowBytes = static_cast<std::size_t>(page.width) * (grey ? 1 : 3);
  page.rows.resize(rowBytes * page.height);
  for (int y = 0; y < page.height; ++y)
    std::memcpy(page.rows.data() + rowBytes * y, image.constScanLine(y), rowBytes);
  return page;
}

class FolderSource : public DeviceSource {
public:
  explicit FolderSource(std::vector<std::filesystem::path> files)
      : DeviceSource(TWPT_RGB, 200), m_files(std::move(files)) {}

  PageStart StartDevicePage() override {
    if (m_next >= m_files.size())
      return {PageStart::Empty, TWCC_SUCCESS};
    m_started = m_next++;
    return {PageStart::Started, TWCC_SUCCESS};
  }

  PageRead ReadPage() override {
    if (!m_started)
      return {TWRC_FAILURE, TWCC_SEQERROR, nullptr};
    const auto path = m_files[*m_started];
    m_started.reset();
    auto page = ReadPageFile(path);
    if (!page)
      return {TWRC_FAILURE, TWCC_OPERATIONERROR, nullptr};
    if (page->dpi <= 0)
      page->dpi = Resolution();
    HGLOBAL dib = MakeDib(ConvertPage(*page, PixelType()));
    if (dib == nullptr)
      return {TWRC_FAILURE, TWCC_LOWMEMORY, nullptr};
    return {TWRC_XFERDONE, TWCC_SUCCESS, dib};
  }

  void StopPages() override {
    // The page started ahead goes back to the feeder.
    if (m_started)
      m_next = *m_started;
    m_started.reset();
  }

protected:
  std::optional<bool> FeederLoaded() override { return m_next < m_files.size(); }

private:
  std::vector<std::filesystem::path> m_files;
  std::size_t m_next = 0;
  std::optional<std::size_t> m_started;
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
