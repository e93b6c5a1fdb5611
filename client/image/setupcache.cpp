/*
 * Hands set-up recognizers from one bridge to the next for as long as the template stays the same.
 * A bridge tries Take first, asks KeyOf for a key after setting up a new template, and returns its
 * set-up through Give. One mutex guards the key and the kept list, and a set-up that is taken
 * belongs to the caller alone.
 */
#include "setupcache.h"

#include <cstring>

namespace {

// A block that cannot be locked matches nothing, not even the empty string KeyOf stores for such a
// page.
bool SameBytes(const std::string &kept, HGLOBAL block) {
  const win::GlobalLockGuard bytes(block);
  return bytes.data() != nullptr && bytes.size() == kept.size() &&
         std::memcmp(bytes.data(), kept.data(), kept.size()) == 0;
}

bool Matches(const TemplateKey &key, const std::string &text, int count, const HGLOBAL pages[]) {
  if (key.text != text || static_cast<int>(key.pages.size()) != count)
    return false;
  for (int i = 0; i < count; ++i)
    if (!SameBytes(key.pages[i], pages[i]))
      return false;
  return true;
}

// Frees the images the set-ups' recognizers hold, outside the cache's lock.
void LetGo(std::vector<std::unique_ptr<TemplateSetup>> setups) {
  for (const auto &setup : setups)
    for (const auto &recognizer : setup->recognizers)
      if (recognizer)
        recognizer->recog_clearCache();
}

} // namespace

SetupCache &SetupCache::Shared() {
  static SetupCache cache;
  return cache;
}

std::pair<std::unique_ptr<TemplateSetup>, TemplateKeyRef>
SetupCache::Take(const std::string &text, int count, const HGLOBAL pages[]) {
  std::lock_guard lock(m_mutex);
  if (!m_key || !Matches(*m_key, text, count, pages))
    return {};
  std::unique_ptr<TemplateSetup> setup;
  if (!m_kept.empty()) {
    setup = std::move(m_kept.back());
    m_kept.pop_back();
  }
  // A null set-up with a key still tells the caller that the template is known, which spares
  // copying its pages again.
  return {std::move(setup), m_key};
}

TemplateKeyRef SetupCache::KeyOf(const std::string &text, int count, const HGLOBAL pages[]) {
  {
    std::lock_guard lock(m_mutex);
    if (m_key && Matches(*m_key, text, count, pages))
      return m_key;
  }
  // Built outside the lock, so that copying large page images does not hold up other bridges.
  auto key = std::make_shared<TemplateKey>();
  key->text = text;
  for (int i = 0; i < count; ++i) {
    const win::GlobalLockGuard bytes(pages[i]);
    key->pages.emplace_back(bytes.data() != nullptr
                                ? std::string(static_cast<const char *>(bytes.data()), bytes.size())
                                : std::string());
  }
  return key;
}

void SetupCache::Give(const TemplateKeyRef &key, std::unique_ptr<TemplateSetup> setup) {
  std::vector<std::unique_ptr<TemplateSetup>> gone;
  {
    std::lock_guard lock(m_mutex);
    // The pointers are compared first because that is cheap; the contents follow, since two
    // bridges may each have built a key for the same template.
    if (m_key != key && !(m_key && key && *m_key == *key)) {
      gone = std::move(m_kept);
      // A moved-from vector has no promised content, so it is emptied before its size is tested.
      m_kept.clear();
      m_key = key;
    }
    if (m_kept.size() < kKept)
      m_kept.push_back(std::move(setup));
    else
      gone.push_back(std::move(setup));
  }
  // Runs after the lock is released, so clearing and destroying recognizers does not block the
  // cache. A ninth set-up of one template ends here too.
  LetGo(std::move(gone));
}

std::size_t SetupCache::KeptCount() {
  std::lock_guard lock(m_mutex);
  return m_kept.size();
}
