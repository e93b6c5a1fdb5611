/*
 * Orders texts with an ICU collator behind the standard collate facet, so code that takes a
 * std::locale needs no ICU calls. MakeChineseLocale opens the collator and installs the facet,
 * which falls back to plain comparison when it has no collator. HasChineseCollator tells the two
 * cases apart.
 */
#include "chinesecollate.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/sortkey.h>
#include <unicode/unistr.h>

#include <functional>
#include <memory>
#include <string_view>

namespace {

class IcuChineseCollate final : public std::collate<char> {
public:
  // A reference count of 0 leaves the facet's lifetime to the locales that hold it; the last one
  // deletes it.
  explicit IcuChineseCollate(std::unique_ptr<icu::Collator> collator)
      : std::collate<char>(std::size_t{0}), m_collator(std::move(collator)) {}

  bool HasCollator() const { return m_collator != nullptr; }

protected:
  int do_compare(const char *low1, const char *high1, const char *low2,
                 const char *high2) const override {
    if (m_collator) {
      // A collator's const operations may run on several threads at once.
      UErrorCode status = U_ZERO_ERROR;
      // ICU's results are -1, 0 and 1, just what do_compare must return.
      const UCollationResult result = m_collator->compareUTF8(
          icu::StringPiece(low1, static_cast<int32_t>(high1 - low1)),
          icu::StringPiece(low2, static_cast<int32_t>(high2 - low2)), status);
      if (U_SUCCESS(status))
        return result;
    }
    return std::collate<char>::do_compare(low1, high1, low2, high2);
  }

  string_type do_transform(const char *low, const char *high) const override {
    if (!m_collator)
      return string_type(low, high);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(low, static_cast<int32_t>(high - low)));
    // The first call only measures, terminator included; the second fills the buffer. A length of
    // 9 gives a key of 8 bytes.
    const int32_t length = m_collator->getSortKey(text, nullptr, 0);
    string_type key(static_cast<std::size_t>(length), '\0');
    m_collator->getSortKey(text, reinterpret_cast<uint8_t *>(key.data()), length);
    if (!key.empty() && key.back() == '\0')
      key.pop_back(); // the key's terminator
    return key;
  }

  // Hashes the sort key and not the text, since texts that compare equal must hash alike.
  long do_hash(const char *low, const char *high) const override {
    return static_cast<long>(std::hash<std::string_view>{}(do_transform(low, high)));
  }

private:
  std::unique_ptr<icu::Collator> m_collator;
};

std::unique_ptr<icu::Collator> OpenChineseCollator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::getChina(), status));
  if (U_FAILURE(status))
    return nullptr;
  return collator;
}

} // namespace

std::locale MakeChineseLocale() noexcept {
  try {
    return std::locale(std::locale::classic(), new IcuChineseCollate(OpenChineseCollator()));
  } catch (...) {
    return std::locale::classic();
  }
}

bool HasChineseCollator(const std::locale &locale) noexcept {
  const auto *facet =
      dynamic_cast<const IcuChineseCollate *>(&std::use_facet<std::collate<char>>(locale));
  return facet != nullptr && facet->HasCollator();
}
