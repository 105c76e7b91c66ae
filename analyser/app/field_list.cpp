/*
 * Writes the field registry as tab-separated text, either whole or narrowed to the value texts of
 * one field. Both listings walk the registry by index and so keep its order. Rows go to the given
 * stream, while refusals go to stderr and leave that stream untouched.
 */
#include "field_list.h"

#include <string>
#include <vector>

#include "exit_status.h"
#include "registry.h"
#include "value_texts.h"

namespace app {
namespace {

const char *kind_name(int32_t kind) {
  switch (kind) {
    case FIELD_FLAG:
      return "flag";
    case FIELD_UINT8:
      return "uint8";
    case FIELD_UINT16:
      return "uint16";
    case FIELD_UINT32:
      return "uint32";
    case FIELD_STRING:
      return "string";
    case FIELD_BYTES:
      return "bytes";
    default:
      return "unknown";
  }
}

// A flag's display is read as a bit width, not a number base, so flags are answered before the
// switch.
const char *display_name(int32_t kind, int32_t display) {
  if (kind == FIELD_FLAG) return display == DISPLAY_BITS_8 ? "8 bits" : "bits";
  switch (display) {
    case DISPLAY_NONE:
      return "none";
    case DISPLAY_DECIMAL:
      return "decimal";
    case DISPLAY_HEX:
      return "hex";
    default:
      return "other";
  }
}

}  // namespace

void list_fields(std::FILE *out) {
  const model::Registry &reg = model::registry();
  std::fprintf(out, "# P filter-name<TAB>full-name<TAB>short-name\n");
  std::fprintf(out, "# F filter-name<TAB>label<TAB>kind<TAB>display<TAB>mask<TAB>value-table\n");
  for (std::size_t id = 0; id < reg.size(); ++id) {
    const model::FieldInfo &f = reg.field(int32_t(id));
    if (f.is_protocol)
      std::fprintf(out, "P\t%s\t%s\t%s\n", f.filter_name.c_str(), f.label.c_str(),
                   f.short_name.c_str());
    else
      std::fprintf(out, "F\t%s\t%s\t%s\t%s\t0x%08x\t%s\n", f.filter_name.c_str(), f.label.c_str(),
                   kind_name(f.kind), display_name(f.kind, f.display), f.mask,
                   f.values ? "yes" : "no");
  }
}

ExitStatus list_values(std::string_view name, std::FILE *out) {
  const model::Registry &reg = model::registry();
  // Every descriptor of the name, in order, each value once.
  std::vector<model::ValueText> rows;
  // Tells an unknown name from a known field without texts; both leave rows empty but get
  // different messages.
  bool found = false;
  for (std::size_t id = 0; id < reg.size(); ++id) {
    const model::FieldInfo &f = reg.field(int32_t(id));
    if (f.filter_name != name) continue;
    found = true;
    for (const model::ValueText &row : f.value_texts) {
      // The first text met for a value wins. With 1=A, 2=B in one descriptor and 2=C, 3=D in the
      // next, the rows are 1=A, 2=B, 3=D.
      bool seen = false;
      for (const model::ValueText &r : rows) seen = seen || r.value == row.value;
      if (!seen) rows.push_back(row);
    }
  }
  // A string_view need not end in a zero byte, which %s relies on, hence the copy.
  const std::string shown(name);
  if (!found) {
    const std::string near = filter::near_field_name(reg, name);
    // The joined hint is a temporary that lives until the fprintf call ends, so its c_str() stays
    // valid.
    std::fprintf(stderr, "v5ua-decode: --list-values: \"%s\" is not a field%s\n", shown.c_str(),
                 near.empty() ? "" : (" (did you mean '" + near + "'?)").c_str());
    return ExitStatus::usage;
  }
  if (rows.empty()) {
    std::fprintf(stderr, "v5ua-decode: --list-values: %s has no value texts (it takes numbers)\n",
                 shown.c_str());
    return ExitStatus::usage;
  }
  std::fprintf(out, "# value<TAB>text of %s\n", shown.c_str());
  for (const model::ValueText &row : rows)
    std::fprintf(out, "%u\t%.*s\n", row.value, int(row.text.size()), row.text.data());
  return ExitStatus::ok;
}

}  // namespace app
