#pragma once
// Text helpers. Texts are held as UTF-8; the on-disk partition names are
// UTF-16LE and are converted when listed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet {

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Converts up to `maxUnits` UTF-16LE code units, stopping at the first zero
// unit. An unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* data, size_t maxUnits);

// The C library's wcstol-style reading used by the dialog: leading white
// space, an optional sign, then decimal digits up to the first non-digit;
// no digits give 0. Saturates at the long range like strtol.
long ParseLeadingInteger(const std::string& text);

// Every C0 control character, DEL and every C1 control character (U+0080 to
// U+009F, two bytes in UTF-8) written as `\xHH`, each byte, as sfdisk shows
// them; with keepLineFeeds the line feeds between lines stay. A partition
// name put into a message line goes through this, so it cannot add a line.
[[nodiscard]] std::string ControlsEscaped(std::string_view text, bool keepLineFeeds = false);

}  // namespace quillet
