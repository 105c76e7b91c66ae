/*
 * Turns --decode-as rules into entries of the registry's dispatch tables. Each rule is split at
 * its separators, checked against a short list of accepted tables and ranges, and its decoder
 * looked up by name. Attaching waits until the whole list has passed. The lookup sees what is
 * registered at that moment, so decoders have to be registered before the rules are applied.
 */
#include "decode_as.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "registry.h"

namespace app {
namespace {

struct TableRange {
  std::string_view name;
  uint64_t max;
  bool sctp_only;  // the decoder named "sctp" and no other
};
constexpr TableRange TABLES[] = {
    {"sctp.port", 65535, false},
    {"sctp.ppi", 0xffffffffu, false},
    {"udp.port", 65535, true},
};

// A handle registered under the name, else the decoder of the protocol with
// that filter name (plug-ins make unnamed handles).
host_dissector *decoder_named(std::string_view name) {
  const model::Registry &reg = model::registry();
  if (host_dissector *h = reg.find_dissector(name)) return h;
  // The handles are walked as const while callers need a mutable pointer, hence the cast. A handle
  // without a valid protocol is passed over before its field is read.
  for (const host_dissector &h : reg.handles())
    if (reg.valid(h.protocol) && reg.field(h.protocol).filter_name == name)
      return const_cast<host_dissector *>(&h);
  return nullptr;
}

struct Rule {
  const TableRange *table;
  uint32_t value;
  host_dissector *decoder;
};

bool parse(std::string_view rule, Rule &out, std::string &error) {
  auto fail = [&](const std::string &why) {
    error = "--decode-as " + std::string(rule) + ": " + why;
    return false;
  };
  std::size_t eq = rule.find("==");
  std::size_t comma = rule.find(',', eq == std::string_view::npos ? 0 : eq);
  if (eq == std::string_view::npos || comma == std::string_view::npos)
    return fail("expected TABLE==VALUE,DECODER, e.g. sctp.port==2905,v5ua");
  // With sctp.port==2905,v5ua, eq is 9 and comma is 15: the value is the 4 characters from 11 and
  // the decoder starts at 16.
  std::string_view table = rule.substr(0, eq), value = rule.substr(eq + 2, comma - eq - 2),
                   decoder = rule.substr(comma + 1);
  out.table = nullptr;
  for (const TableRange &t : TABLES)
    if (t.name == table) out.table = &t;
  if (!out.table) return fail("unknown table \"" + std::string(table) + "\" (sctp.port, sctp.ppi, udp.port)");
  uint64_t number = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // The whole value has to be decimal digits: from_chars takes no sign or space here, and end
  // catches trailing text as in 2905x. The range is tested before the cast to 32 bits, which would
  // turn 4294967296 into 0.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || number > out.table->max)
    return fail("value " + std::string(value) + " is not within 0 to " + std::to_string(out.table->max) +
                " for " + std::string(table));
  out.value = uint32_t(number);
  out.decoder = decoder_named(decoder);
  if (!out.decoder) return fail("unknown decoder \"" + std::string(decoder) + "\"");
  if (out.table->sctp_only != (decoder == "sctp"))
    return fail(out.table->sctp_only ? "udp.port takes only the decoder sctp"
                                     : "the decoder sctp goes only in udp.port");
  return true;
}

}  // namespace

bool apply_decode_as(const std::vector<std::string> &rules, std::string &error) {
  std::vector<Rule> parsed(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i)
    if (!parse(rules[i], parsed[i], error)) return false;
  for (const Rule &r : parsed) model::registry().table(r.table->name).attach(r.value, r.decoder);
  return true;
}

}  // namespace app
