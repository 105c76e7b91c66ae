// The "Expert Info" item of a frame with findings.
#include <string>

#include "expert.h"
#include "registry.h"

namespace expert {
namespace {

// All ids are -1 until register_fields runs; proto_expert alone is tested to tell whether it has.
int32_t proto_expert = -1;
int32_t field_code = -1;
int32_t field_severity = -1;
int32_t field_protocol = -1;
int32_t field_text = -1;
int32_t subtree_expert = -1;
int32_t subtree_finding = -1;

// Each entry holds the address of its id variable, through which registration can hand back the
// id. The array and the ids are static, so those addresses stay good.
field_descriptor expert_fields[] = {
    {&field_code, "Code", "expert.code", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
    {&field_severity, "Severity", "expert.severity", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_protocol, "Protocol", "expert.protocol", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
    {&field_text, "Text", "expert.text", FIELD_STRING, DISPLAY_NONE, nullptr, 0, "", HOST_MEMBERS},
};

}  // namespace

void register_fields() {
  // Makes a second call do nothing, so the fields are registered once.
  if (proto_expert >= 0) return;
  model::Registry &reg = model::registry();
  proto_expert = reg.register_protocol("Expert Info", "Expert", "expert");
  reg.register_fields(proto_expert, expert_fields, int32_t(std::size(expert_fields)));
  int32_t *subtrees[] = {&subtree_expert, &subtree_finding};
  reg.register_subtrees(subtrees, 2);
}

// Needs the test on proto_expert: before registration the ids are all -1, and an id of -1 would
// otherwise match.
bool is_expert_field(int32_t id) {
  return proto_expert >= 0 && (id == proto_expert || id == field_code || id == field_severity ||
                               id == field_protocol || id == field_text);
}

void add_tree_items(model::Packet &packet, const std::vector<const Finding *> &findings,
                    const Names &names) {
  // A packet without a tree, or a frame without findings, gets no item at all, not an empty one.
  if (!packet.root || findings.empty() || proto_expert < 0) return;
  // Null data with offset and length 0, since findings belong to the frame as a whole and not to
  // some of its bytes.
  host_node *item = model::tree_add_field(packet.root, proto_expert, nullptr, 0, 0);
  if (!item) return;
  item->has_text = true;
  model::text_append(&packet, item->text,
                     "Expert Info (" + std::to_string(findings.size()) +
                         (findings.size() == 1 ? " finding)" : " findings)"));
  host_node *tree = model::item_open_subtree(item, subtree_expert);
  for (const Finding *f : findings) {
    const std::string text = finding_text(*f);
    // Reads as "[severity] code: text (key)", so a finding can be understood without opening it.
    // The fields below it repeat the code, severity, protocol and text one by one under their own
    // expert.* names; the key is in the label only.
    host_node *child = model::tree_add_label(
        tree, nullptr, 0, 0,
        std::string("[") + severity_name(f->severity()) + "] " + code_info(f->code).name + ": " + text +
            " (" + key_text(*f, names) + ")");
    host_node *sub = model::item_open_subtree(child, subtree_finding);
    model::add_text_field(sub, field_code, nullptr, 0, 0, code_info(f->code).name);
    model::add_text_field(sub, field_severity, nullptr, 0, 0, severity_name(f->severity()));
    model::add_text_field(sub, field_protocol, nullptr, 0, 0, protocol_name(f->protocol));
    model::add_text_field(sub, field_text, nullptr, 0, 0, text);
  }
}

}  // namespace expert
