// The Chinese collation that orders student names: ICU's collator for Chinese (China),
// which sorts Han characters by their pinyin, behind the standard collate facet.
#pragma once

#include <locale>

// A locale whose collate<char> facet compares narrow (UTF-8) texts the Chinese way. Never
// throws: when the collator cannot be had, texts compare byte-wise.
std::locale MakeChineseLocale() noexcept;

// True when the locale's facet is backed by the Chinese collator.
bool HasChineseCollator(const std::locale &locale) noexcept;
