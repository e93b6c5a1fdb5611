// The reader's text is wide; the rest of the system keeps UTF-8. One pair of converters for both.
#pragma once

#include <string>
#include <string_view>

namespace tarnis {

// Decodes UTF-8 into one wide character per code point. The text comes from the reader's
// engine and the template, so it is taken as well formed: a truncated sequence keeps the bits
// it has.
std::wstring WideFromUtf8(std::string_view utf8);

// Encodes each wide character (a code point) as UTF-8.
std::string Utf8FromWide(std::wstring_view wide);

} // namespace tarnis
