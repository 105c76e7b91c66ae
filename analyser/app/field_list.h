#pragma once

#include <cstdio>

namespace app {

// --list-fields: every registered protocol and field, one per line.
void list_fields(std::FILE *out);

}  // namespace app
