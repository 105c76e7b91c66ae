#include "simple_format.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace model {
namespace {

// What glibc prints for a null %s.
constexpr std::string_view NULL_TEXT = "(null)";

// A text rendered into a fixed buffer; `fits` turns false, and stays so,
// once a piece would not fit.
struct Rendered {
  char *data;
  std::size_t room;
  std::size_t size = 0;
  bool fits = true;

  void add(std::string_view piece) {
    if (piece.size() > room - size) {
      fits = false;
      return;
    }
    std::memcpy(data + size, piece.data(), piece.size());
    size += piece.size();
  }
  // Bytes up to `stop` or the end of the string: a byte at a time, as the
  // pieces are short and strchr or strlen then memcpy cost more.
  const char *add_until(const char *s, char stop) {
    for (; *s && *s != stop; ++s) {
      if (size == room) {
        fits = false;
        return s;
      }
      data[size++] = *s;
    }
    return s;
  }
  template <typename Integer>
  void add_decimal(Integer value) {
    char digits[16];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    add(std::string_view(digits, std::size_t(end - digits)));
  }
};

// The ".*s" conversion: at most `precision` bytes, up to a NUL; negative
// means no limit.
void add_precision_string(Rendered &out, int precision, const char *s) {
  if (!s) {
    // glibc prints "(null)" only when the precision leaves room for all of it.
    if (precision < 0 || std::size_t(precision) >= NULL_TEXT.size()) out.add(NULL_TEXT);
  } else if (precision < 0) {
    out.add(s);
  } else {
    out.add(std::string_view(s, strnlen(s, std::size_t(precision))));
  }
}

}  // namespace

// One pass over the format into a buffer on the stack, then one append:
// checking the format first and appending piece by piece cost more than
// the conversions.
bool append_simple_format(Packet *packet, Text &text, const char *format, va_list args) {
  char buffer[256];
  Rendered out{buffer, sizeof buffer};
  const char *p = format;
  for (;;) {
    p = out.add_until(p, '%');
    if (!out.fits) return false;
    if (!*p) break;
    ++p;
    switch (*p) {
      case '%':
        out.add("%");
        break;
      case 'd':
        out.add_decimal(va_arg(args, int));
        break;
      case 'u':
        out.add_decimal(va_arg(args, unsigned));
        break;
      case 's': {
        const char *s = va_arg(args, const char *);
        if (s)
          out.add_until(s, '\0');
        else
          out.add(NULL_TEXT);
        break;
      }
      case '.':
        if (p[1] != '*' || p[2] != 's') return false;
        p += 2;
        {
          const int precision = va_arg(args, int);
          add_precision_string(out, precision, va_arg(args, const char *));
        }
        break;
      default:
        return false;
    }
    if (!out.fits) return false;
    ++p;
  }
  text_append(packet, text, std::string_view(buffer, out.size));
  return true;
}

}  // namespace model
