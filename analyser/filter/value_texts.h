// Value texts and field names as a user types them: a field's value text
// matched without regard to case, blanks and hyphens ("data request" is
// "Data request", "OFF HOOK" is "Off-hook"), and the near one for a
// "did you mean" when nothing matches.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "registry.h"

namespace filter {

// The value of the field's first row whose text is `text`, else of the
// first whose text is the same without regard to case, blanks and hyphens,
// else of the first whose text before a remark in parentheses is.
std::optional<uint32_t> value_of_text(const model::FieldInfo &field, std::string_view text);

// The field's value text nearest to `text` (a few letters apart), or "".
std::string_view near_value_text(const model::FieldInfo &field, std::string_view text);

// The registered filter name nearest to `name` (a few letters apart), or "".
std::string near_field_name(const model::Registry &registry, std::string_view name);

}  // namespace filter
