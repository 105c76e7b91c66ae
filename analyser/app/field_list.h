#pragma once

#include <cstdio>
#include <string_view>

#include "exit_status.h"

namespace app {

// --list-fields: every registered protocol and field, one per line.
void list_fields(std::FILE *out);

// --list-values FIELD: the field's value texts, one "VALUE<TAB>TEXT" per
// line; a field that is not registered or has no texts is refused on
// stderr (exit_usage).
ExitStatus list_values(std::string_view field, std::FILE *out);

}  // namespace app
