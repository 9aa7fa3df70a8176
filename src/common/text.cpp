/*
 * Formats text, converts on-disk names to UTF-8, reads integers and makes control characters
 * visible. The functions keep no state between calls and build their results in fresh strings,
 * with the two Append helpers adding one character or one escape at a time.
 */
#include "common/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace quillet {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It works on a copy because vsnprintf uses up the argument list,
  // which the second pass needs from its start.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(length > 0 ? size_t(length) : 0, '\0');
  // The size includes the terminating zero, which lands on the string's own terminator. A negative
  // length, meaning a formatting error, leaves the result empty.
  if (length > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

namespace {

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Utf16LeToUtf8(const uint8_t* data, size_t maxUnits) {
  std::string out;
  for (size_t i = 0; i < maxUnits; ++i) {
    const uint32_t unit = uint32_t(data[2 * i]) | (uint32_t(data[2 * i + 1]) << 8);
    if (unit == 0) break;
    // The bound on i + 1 keeps a high surrogate in the last unit from reading past the data.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < maxUnits) {
      const uint32_t next = uint32_t(data[2 * i + 2]) | (uint32_t(data[2 * i + 3]) << 8);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached by ordinary units and by unpaired halves; after a high half without its partner, the
    // next unit is still converted on its own.
    AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
  }
  return out;
}

long ParseLeadingInteger(const std::string& text) {
  // strtol follows the same rules (white space, sign, digits, 0 without any).
  errno = 0;
  return std::strtol(text.c_str(), nullptr, 10);
}

namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

}  // namespace

std::string ControlsEscaped(std::string_view text, bool keepLineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n' && keepLineFeeds) {
      out += '\n';
    } else if (byte < 0x20 || byte == 0x7f) {
      AppendEscaped(out, byte);
    } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // A C1 control such as CSI (U+009B) drives a terminal like ESC [.
      AppendEscaped(out, byte);
      // Takes the second byte as well, so the loop does not meet it again: C2 9B becomes \xc2\x9b.
      AppendEscaped(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace quillet
