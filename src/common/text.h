#pragma once
// Text helpers. Texts are held as UTF-8; the on-disk partition names are
// UTF-16LE and are converted when listed.
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace quillet
