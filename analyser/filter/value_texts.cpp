#include "value_texts.h"

#include <algorithm>
#include <cctype>

#include "near_text.h"

namespace filter {
namespace {

// The text without case, blanks and hyphens: the spelling a user may not know.
std::string loose(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '-' && c != '\t') out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A text's remark in parentheses may be left out: "Off hook" names "Off
// hook (loop closed)".
std::string_view without_remark(std::string_view text) {
  const std::size_t open = text.find(" (");
  return open == std::string_view::npos || open == 0 ? text : text.substr(0, open);
}

// How far a hint may be: a letter in four, at least one, at most three.
std::size_t allowed_edits(std::size_t length) {
  return std::clamp<std::size_t>(length / 4, 1, 3);
}

}  // namespace

std::optional<uint32_t> value_of_text(const model::FieldInfo &field, std::string_view text) {
  for (const model::ValueText &row : field.value_texts)
    if (row.text == text) return row.value;
  const std::string key = loose(text);
  if (key.empty()) return std::nullopt;
  for (const model::ValueText &row : field.value_texts)
    if (loose(row.text) == key) return row.value;
  for (const model::ValueText &row : field.value_texts)
    if (loose(without_remark(row.text)) == key) return row.value;
  return std::nullopt;
}

std::string_view near_value_text(const model::FieldInfo &field, std::string_view text) {
  const std::string key = loose(text);
  std::string_view best;
  std::size_t best_distance = allowed_edits(key.size()) + 1;
  for (const model::ValueText &row : field.value_texts) {
    const std::size_t d = std::min(model::edit_distance(key, loose(row.text)),
                                   model::edit_distance(key, loose(without_remark(row.text))));
    if (d < best_distance) {
      best = row.text;
      best_distance = d;
    }
  }
  return best;
}

std::string near_field_name(const model::Registry &registry, std::string_view name) {
  std::string best;
  std::size_t best_distance = allowed_edits(name.size()) + 1;
  for (std::size_t id = 0; id < registry.size(); ++id) {
    const std::string &candidate = registry.field(int32_t(id)).filter_name;
    if (candidate.empty()) continue;
    const std::size_t d = model::edit_distance(name, candidate);
    if (d < best_distance) {
      best = candidate;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace filter
