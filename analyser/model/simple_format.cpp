#include "simple_format.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace model {
namespace {

// The supported conversions, found before anything is appended so that a
// format falls back as a whole.
bool only_simple_conversions(const char *format) {
  for (const char *p = std::strchr(format, '%'); p; p = std::strchr(p + 1, '%')) {
    ++p;
    if (*p == '%' || *p == 's' || *p == 'd' || *p == 'u') continue;
    if (p[0] == '.' && p[1] == '*' && p[2] == 's') {
      p += 2;
      continue;
    }
    return false;
  }
  return true;
}

// What glibc prints for a null %s.
constexpr std::string_view NULL_TEXT = "(null)";

}  // namespace

bool append_simple_format(Packet *packet, Text &text, const char *format, va_list args) {
  if (!only_simple_conversions(format)) return false;
  char digits[16];
  const char *p = format;
  while (*p) {
    const char *percent = std::strchr(p, '%');
    if (!percent) {
      text_append(packet, text, p);
      break;
    }
    text_append(packet, text, std::string_view(p, std::size_t(percent - p)));
    p = percent + 1;
    switch (*p) {
      case '%':
        text_append(packet, text, "%");
        break;
      case 'd': {
        auto end = std::to_chars(digits, digits + sizeof digits, va_arg(args, int)).ptr;
        text_append(packet, text, std::string_view(digits, std::size_t(end - digits)));
        break;
      }
      case 'u': {
        auto end = std::to_chars(digits, digits + sizeof digits, va_arg(args, unsigned)).ptr;
        text_append(packet, text, std::string_view(digits, std::size_t(end - digits)));
        break;
      }
      case 's': {
        const char *s = va_arg(args, const char *);
        text_append(packet, text, s ? std::string_view(s) : NULL_TEXT);
        break;
      }
      default: {  // ".*s": at most `precision` bytes, up to a NUL; negative means no limit
        const int precision = va_arg(args, int);
        const char *s = va_arg(args, const char *);
        p += 2;
        if (!s) {
          // glibc prints "(null)" only when the precision leaves room for all of it.
          if (precision < 0 || std::size_t(precision) >= NULL_TEXT.size())
            text_append(packet, text, NULL_TEXT);
        } else if (precision < 0) {
          text_append(packet, text, s);
        } else {
          text_append(packet, text, std::string_view(s, strnlen(s, std::size_t(precision))));
        }
        break;
      }
    }
    ++p;
  }
  return true;
}

}  // namespace model
