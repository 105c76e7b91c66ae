/*
 * Holds the table of finding codes and makes the words for a finding: its severity, the key that
 * says what it concerns, and a sentence about what happened. A finding carries only numbers, and
 * their meaning in args depends on its code, so finding_text() and the rules that fill args have
 * to agree slot by slot. Names for message types and causes come from the decoders' value tables
 * in the registry, which have to be registered before texts are made.
 */
#include "findings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "layer3.h"
#include "registry.h"

namespace expert {
namespace {

// Indexed by Code, so the entries stand in the enumeration's order. The names are also what
// parse_selection() accepts, so renaming one changes what users can type.
constexpr CodeInfo codes[] = {
    {"asp-no-ack", Severity::warning},
    {"data-before-active", Severity::warning},
    {"v5ua-error", Severity::error},
    {"link-establish-unconfirmed", Severity::warning},
    {"link-release-unconfirmed", Severity::warning},
    {"data-on-released-link", Severity::warning},
    {"link-status-change", Severity::note},
    {"pstn-establish-unanswered", Severity::warning},
    {"pstn-establish-collision", Severity::note},
    {"pstn-establish-on-blocked-port", Severity::error},
    {"pstn-signal-without-path", Severity::error},
    {"pstn-sequence-error", Severity::warning},
    {"pstn-disconnect-unanswered", Severity::warning},
    {"pstn-status-unanswered", Severity::warning},
    {"pstn-cause", Severity::warning},
    {"control-unanswered", Severity::warning},
    {"bcc-unanswered", Severity::warning},
    {"bcc-rejected", Severity::warning},
    {"bcc-timeslot-in-use", Severity::error},
    {"bcc-deallocation-of-free-slot", Severity::warning},
    {"bcc-protocol-error", Severity::error},
    {"bcc-an-fault", Severity::warning},
    {"protection-switch-over", Severity::note},
    {"protection-switch-over-rejected", Severity::warning},
    {"protection-protocol-error", Severity::error},
    {"protection-sequence-error", Severity::warning},
    {"link-control-unanswered", Severity::warning},
    {"isdn-setup-unanswered", Severity::warning},
    {"isdn-call-failed", Severity::note},
    {"pending-at-end", Severity::note},
    {"expert-open-limit", Severity::note},
};
// A code added without an entry stops the build, but two swapped entries do not.
static_assert(std::size(codes) == std::size_t(Code::count));

// The layer 3 protocols as every output spells them (v5ua_view), by Protocol.
constexpr std::string_view protocol_names[] = {
    "V5UA",
    v5ua_view::layer3_protocol_name(v5ua_view::Layer3Protocol::pstn),
    v5ua_view::layer3_protocol_name(v5ua_view::Layer3Protocol::control),
    v5ua_view::layer3_protocol_name(v5ua_view::Layer3Protocol::bcc),
    v5ua_view::layer3_protocol_name(v5ua_view::Layer3Protocol::protection),
    v5ua_view::layer3_protocol_name(v5ua_view::Layer3Protocol::link_control),
    v5ua_view::layer3_protocol_name(v5ua_view::Layer3Protocol::isdn)};


// The text a decoder's value table gives a field's value, or "unknown".
std::string value_name(const char *field, uint32_t value) {
  const model::Registry &reg = model::registry();
  return std::string(reg.value_text(reg.find_field(field), value).value_or("unknown"));
}

// The remainder is padded to three digits: 1500 ms gives "1.500 s" and 12 ms gives "0.012 s".
std::string seconds_text(uint32_t ms) { return text_printf("%u.%03u s", ms / 1000, ms % 1000); }

}  // namespace

std::string text_printf(const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text would need, which can exceed the buffer, or a
  // negative number on failure. Clamping cuts long texts to 511 characters and turns a failure
  // into an empty string.
  return std::string(buffer, std::size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

// There is no range check: code must be below Code::count.
const CodeInfo &code_info(Code code) { return codes[std::size_t(code)]; }

const char *severity_name(Severity s) {
  switch (s) {
    case Severity::error: return "error";
    case Severity::warning: return "warning";
    case Severity::note: return "note";
  }
  // Reached only for a number that is none of the enumerators.
  return "note";
}

// (the names are literals, so their data ends in a NUL)
const char *protocol_name(Protocol p) { return protocol_names[std::size_t(p)].data(); }

// Returns Code::count when no name matches; callers have to test for it before using the result as
// an index.
Code code_by_name(std::string_view name) {
  for (std::size_t i = 0; i < std::size(codes); ++i)
    if (name == codes[i].name) return Code(i);
  return Code::count;
}

// The same number means different messages in different protocols, so kind picks the value table.
// It is a plain integer because it is kept in a finding's args.
std::string request_name(uint32_t kind, uint32_t value) {
  switch (RequestKind(kind)) {
    case RequestKind::v5ua: return value_name("v5ua.msg_type_id", value);
    case RequestKind::layer3: return value_name("v5ua.l3_msg_type", value);
    case RequestKind::q931: return value_name("q931.message_type", value);
  }
  return "unknown";
}

// The text starts with the association and adds what the key's kind calls for. The fields b and c
// have no fixed meaning: only kind, and for addresses the protocol, tells what they hold.
std::string key_text(const Finding &f, const Names &names) {
  const Key &k = f.key;
  std::string text = names.association(k.association);
  auto add_interface = [&] {
    if (k.interface_is_text)
      text += " if \"" + names.interface_text(k.interface) + "\"";
    else
      text += text_printf(" if %u/%u", k.interface >> 5, k.interface & 0x1F);
  };
  switch (k.kind) {
    case KeyKind::association: break;
    case KeyKind::interface: add_interface(); break;
    case KeyKind::data_link:
      add_interface();
      text += text_printf(" efa %u", k.b);
      break;
    case KeyKind::address:
      // One key kind serves several protocols, so 7 reads as "ref 7" under BCC, "link 7" under
      // link control and "port 7" otherwise.
      switch (f.protocol) {
        case Protocol::bcc: text += text_printf(" ref %u", k.b); break;
        case Protocol::link_control: text += text_printf(" link %u", k.b); break;
        default: text += text_printf(" port %u", k.b); break;
      }
      break;
    case KeyKind::time_slot: text += text_printf(" slot %u/%u", k.b, k.c); break;
    // The arrow is read against the association text in front of it: "->" for 0, "<-" for anything
    // else.
    case KeyKind::direction: text += k.b ? " dir <-" : " dir ->"; break;
    case KeyKind::call: text += text_printf(" efa %u cref %u", k.b, k.c); break;
  }
  return text;
}

// Each case reads the args slots its code defines. Some also use the finding's key or protocol, so
// texts can be reused only where code, args, key and protocol are all the same.
std::string finding_text(const Finding &f) {
  const uint32_t *a = f.args;
  switch (f.code) {
    case Code::asp_no_ack:
    case Code::link_establish_unconfirmed:
    case Code::link_release_unconfirmed:
    case Code::pstn_establish_unanswered:
    case Code::pstn_disconnect_unanswered:
    case Code::pstn_status_unanswered:
    case Code::control_unanswered:
    case Code::bcc_unanswered:
    case Code::link_control_unanswered:
    case Code::isdn_setup_unanswered:
      // Shared by every timeout: a[0] is the request's kind, a[1] its message type and a[2] the
      // limit in milliseconds, so 2000 ends the text with "2.000 s".
      return request_name(a[0], a[1]) + " not answered within " + seconds_text(a[2]);
    case Code::pending_at_end:
      // Here a[2] is how long the request had been open, and a[3] is the code named in brackets.
      return request_name(a[0], a[1]) + " still open at the end, " + seconds_text(a[2]) +
             " after it (" + code_info(Code(a[3])).name + ")";
    case Code::open_limit_dropped: {
      // a[3]: the code the request's timeout gives, or none for a path
      // session or call of -z v5ua,calls
      const char *what = a[3] < uint32_t(Code::count)     ? code_info(Code(a[3])).name
                         : f.protocol == Protocol::isdn ? "ISDN call"
                                                         : "PSTN path session";
      // a[2] is a count here, not a time as in the timeouts.
      return request_name(a[0], a[1]) + " no longer followed: more than " + std::to_string(a[2]) + " open (" +
             what + ")";
    }
    case Code::data_before_active:
      return request_name(a[0], a[1]) + " before any ASP active ack";
    case Code::v5ua_error:
      // a[1] chooses between the draft's error table and the final one, since the same number can
      // have another name in each. The temporary string behind c_str() lives until the call has
      // returned.
      return a[1] ? text_printf("Error: %s (0x%x, draft)", value_name("v5ua.draft_error_code", a[0]).c_str(), a[0])
                  : text_printf("Error: %s (0x%x)", value_name("v5ua.error_code", a[0]).c_str(), a[0]);
    case Code::data_on_released_link:
      // a[1] is the message that arrived and a[3] the one that released the link. Both are looked
      // up under the one kind in a[0].
      return request_name(a[0], a[1]) + " on a data link released in frame " + std::to_string(a[2]) +
             " (" + request_name(a[0], a[3]) + ")";
    case Code::link_status_change:
      // The old status is in a[0] and the new one in a[1], so the text prints them in reverse
      // order.
      return text_printf("link status 0x%x, was 0x%x", a[1], a[0]);
    case Code::pstn_establish_collision:
      return text_printf("ESTABLISH from both sides, the other in frame %u", a[0]);
    case Code::pstn_establish_on_blocked_port:
      return text_printf("ESTABLISH on a port blocked in frame %u", a[0]);
    case Code::pstn_signal_without_path:
      return text_printf("SIGNAL with no path: DISCONNECT COMPLETE in frame %u, no ESTABLISH ACK since", a[0]);
    case Code::pstn_sequence_error:
      // a[0] is the expected number and a[1] the received one, again printed the other way round.
      return text_printf("SIGNAL sequence number %u, expected %u", a[1], a[0]);
    case Code::pstn_cause:
      return request_name(uint32_t(RequestKind::layer3), a[0]) + " with cause " +
             value_name("v5ua.l3_cause_type", a[1]) + text_printf(" (0x%02x)", a[1]);
    case Code::bcc_rejected:
      // a[2] says whether a cause was present, so a cause of 0 is still shown as a value and not
      // taken for a missing one.
      return request_name(uint32_t(RequestKind::layer3), a[0]) +
             (a[2] ? ": " + value_name("v5ua.l3_reject_cause_type", a[1]) + text_printf(" (0x%02x)", a[1])
                   : std::string(", no reject cause"));
    case Code::bcc_timeslot_in_use:
      return text_printf("time slot %u/%u allocated again, held since frame %u", f.key.b, f.key.c, a[0]);
    case Code::bcc_deallocation_of_free_slot:
      return text_printf("DE ALLOCATION of time slot %u/%u, freed in frame %u", f.key.b, f.key.c, a[0]);
    case Code::bcc_protocol_error:
      // a[1] is the presence flag for the cause in a[0].
      return a[1] ? "BCC PROTOCOL ERROR: " + value_name("v5ua.l3_bcc_protocol_cause", a[0]) +
                        text_printf(" (0x%02x)", a[0])
                  : std::string("BCC PROTOCOL ERROR, no cause");
    case Code::bcc_an_fault: return "AN FAULT";
    case Code::protection_switch_over:
      // a[3] tells whether a link and time slot were given; without it a[1] and a[2] are not
      // printed.
      return request_name(uint32_t(RequestKind::layer3), a[0]) +
             (a[3] ? text_printf(": new C-channel link %u, time slot %u", a[1], a[2])
                   : std::string(", no C-channel named"));
    case Code::protection_switch_over_rejected: return "SWITCH-OVER REJECT";
    case Code::protection_protocol_error: return "PROTECTION PROTOCOL ERROR";
    // As with the PSTN sequence error, a[0] is expected and a[1] received; the message type sits
    // in a[2].
    case Code::protection_sequence_error:
      return request_name(uint32_t(RequestKind::layer3), a[2]) +
             text_printf(" sequence number %u, expected %u", a[1], a[0]);
    case Code::isdn_call_failed:
      // Q.931 causes are printed in decimal, unlike the V5 causes above, which are in hexadecimal.
      return request_name(uint32_t(RequestKind::q931), a[0]) + " with cause " +
             value_name("q931.cause_value", a[1]) + text_printf(" (%u)", a[1]);
    // Listed in place of a default case, so that compilers which check switches over enumerations
    // can point out a new code without a text.
    case Code::count: break;
  }
  return {};
}

}  // namespace expert
