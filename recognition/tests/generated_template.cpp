#include "generated_template.h"

#include <filesystem>
#include <unistd.h>

#include <json/reader.h>

#include "sheetgen/sheet.h"

std::wstring WideFromUtf8(const std::string &utf8) {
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

GeneratedTemplate::GeneratedTemplate(const std::string &layoutName) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() /
                          ("quillon-template-" + layoutName + "-" + std::to_string(getpid()));
  sheetgen::CorpusOptions options;
  options.folder = folder;
  options.profile = "clean";
  options.count = 1;
  options.layout = *sheetgen::BuiltinLayout(layoutName);
  options.overwrite = true;
  const sheetgen::Corpus corpus = sheetgen::GenerateCorpus(options);
  fs::remove_all(folder);
  sheet = corpus.sheetTemplate;
  json = corpus.templateJson;
  blank = sheetgen::RenderTemplatePages(sheet);
  Json::Value pages;
  Json::Reader().parse(json, pages);
  title = WideFromUtf8(pages[0]["pageID"]["content"].asString());
}
