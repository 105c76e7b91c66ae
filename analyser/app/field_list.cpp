/*
 * Prints the registry as tab-separated text, one line per id, after two # lines that name the
 * columns. P lines describe protocols and F lines fields, whose numeric kind and display are
 * turned into words, with a fallback word for values the switches do not list.
 */
#include "field_list.h"

#include "registry.h"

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

const char *display_name(int32_t kind, int32_t display) {
  // For a flag the display tells the width of the bit field, not a number base, so it is settled
  // before the switch.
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
  // Relies on ids running from 0 to size() - 1 without gaps.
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

}  // namespace app
