// How near two names or texts are: for "did you mean" hints (options, field
// names, value texts).
#pragma once

#include <cstddef>
#include <string_view>

namespace model {

// Edits (insert, delete, replace one character) from a to b, letters
// compared without regard to case.
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace model
