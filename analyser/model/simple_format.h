// printf for the conversions decoders use in item texts: %s, %.*s, %d, %u and
// %%, with no flags or widths. Anything else is left to vsnprintf.
#pragma once

#include <cstdarg>

#include "tree.h"

namespace model {

// Appends the formatted text and returns true, or returns false having
// appended nothing when the format holds a conversion it does not handle or
// the text would take more than 255 bytes. Consumes `args` either way.
bool append_simple_format(Packet *packet, Text &text, const char *format, va_list args);

}  // namespace model
