// Placeholder until the full decoder lands: the protocol item and the raw bytes.
#include "q931.h"

#include "registry.h"
#include "tree.h"

namespace dissectors {
namespace {

int32_t proto_q931 = -1;
int32_t field_raw = -1;

field_descriptor fields[] = {
    {&field_raw, "Message bytes", "q931.bytes", FIELD_BYTES, DISPLAY_NONE, nullptr, 0, "",
     HOST_MEMBERS},
};

void decode_q931(host_buffer *b, packet_info *, host_node *tree) {
  host_node *item = model::tree_add_field(tree, proto_q931, b, 0, -1);
  model::tree_add_field(item, field_raw, b, 0, -1);
}

}  // namespace

void register_q931() {
  model::Registry &reg = model::registry();
  proto_q931 = reg.register_protocol("Q.931", "Q.931", "q931");
  reg.register_fields(proto_q931, fields, int32_t(std::size(fields)));
  reg.register_dissector("q931", &decode_q931, proto_q931);
}

}  // namespace dissectors
