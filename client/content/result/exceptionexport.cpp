#include <content/result/exceptionexport.h>

#include <content/result/imagepairs.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

bool CopyInto(const fs::path &source, const fs::path &folder) {
  std::ifstream in(source, std::ios::binary);
  if (!in)
    return false;
  std::ofstream out(folder / source.filename(),
                    std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

} // namespace

ExceptionExport ExportExceptionPairs(const std::vector<std::string> &fronts,
                                     int nStyle, const std::string &folder) {
  ExceptionExport result;
  for (const std::string &name : fronts) {
    const fs::path front(name);
    std::optional<fs::path> back;
    std::error_code error;
    if (const std::optional<std::string> backName =
            BackPageName(nStyle, front.filename().string());
        backName && fs::is_regular_file(front.parent_path() / *backName, error))
      back = front.parent_path() / *backName;
    const bool frontWritten = CopyInto(front, folder);
    const bool backWritten = back && CopyInto(*back, folder);
    if (frontWritten && backWritten)
      ++result.pairs;
    else if (frontWritten && !back)
      ++result.fronts;
    else
      ++result.failed;
  }
  return result;
}
