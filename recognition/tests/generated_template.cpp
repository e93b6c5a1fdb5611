#include "generated_template.h"

#include <filesystem>
#include <unistd.h>

#include <json/reader.h>

#include "sheetgen/sheet.h"
#include "tarnis_text.h"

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
  title = tarnis::WideFromUtf8(pages[0]["pageID"]["content"].asString());
}
