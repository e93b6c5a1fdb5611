// Recognizers already set up from a template, kept between the bridges that a scan batch makes
// one per sheet: each would otherwise decode the template's pages and set the template up again.
// Only the template last set up is kept; a set-up of another template lets it go.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <win/global_memory.h>

#include "pageholder.h"
#include "recognizer.h"
#include "records.h"

// What a bridge holds once the template is set up.
struct TemplateSetup {
  std::array<std::unique_ptr<Recognizer>, 2> recognizers; // one per paper volume
  std::array<_RECOG_ANSWER, 2> answerTemplates;
  std::array<bool, 2> ready = {false, false}; // the volume's recognizer was set up
  int iscolorScan = 0;
  // The sheets' decoded pages: kept with the set-up, so the bridges of a batch decode each
  // sheet into the memory of the sheet before.
  PageHolder sheetPages;
};

// A template as it was set up: its text and the bytes of its page images, compared exactly.
struct TemplateKey {
  std::string text;
  std::vector<std::string> pages;
  bool operator==(const TemplateKey &) const = default;
};
using TemplateKeyRef = std::shared_ptr<const TemplateKey>;

class SetupCache {
public:
  // The process's cache, for bridges over the recognition library.
  static SetupCache &Shared();

  // A kept set-up of this template (text and count page images), taken out of the cache, with
  // the template's key; both null when the template is not the one kept, the set-up alone null
  // when none of it is left.
  std::pair<std::unique_ptr<TemplateSetup>, TemplateKeyRef> Take(const std::string &text, int count,
                                                                 const HGLOBAL pages[]);
  // The key of a template just set up (the kept one's when it is the same).
  TemplateKeyRef KeyOf(const std::string &text, int count, const HGLOBAL pages[]);
  // Keeps a set-up for the next bridge: at most kKept; a key of another template lets every
  // kept set-up of the old one go.
  void Give(const TemplateKeyRef &key, std::unique_ptr<TemplateSetup> setup);
  std::size_t KeptCount();

private:
  static constexpr std::size_t kKept = 8;
  std::mutex m_mutex;
  TemplateKeyRef m_key;
  std::vector<std::unique_ptr<TemplateSetup>> m_kept;
};
