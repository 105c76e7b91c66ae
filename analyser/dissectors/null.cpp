// BSD loopback / null encapsulation (a 4-byte address family) and raw IP.
#include <cstdio>

#include "field_helpers.h"
#include "layers.h"
#include "registry.h"

namespace dissectors {
namespace {

int32_t proto_null = -1;
int32_t field_family = -1;
int32_t subtree_null = -1;

// IPv6's family number differs between the BSDs and Linux; all of them.
const value_string family_values[] = {
    {2, "IP"},
    {10, "IPv6 (Linux)"},
    {24, "IPv6 (NetBSD, OpenBSD)"},
    {28, "IPv6 (FreeBSD)"},
    {30, "IPv6 (Darwin)"},
    {0, nullptr},
};

field_descriptor null_fields[] = {
    {&field_family, "Family", "null.family", FIELD_UINT32, DISPLAY_DECIMAL, family_values, 0, "",
     HOST_MEMBERS},
};

// The header's family read in `order`, then what it carries.
enum class FamilyOrder { writer_host, network };

void decode_family_header(FrameContext &ctx, host_buffer *b, FamilyOrder order) {
  ctx.set_protocol("Null");
  const uint8_t *p = model::buffer_bytes(b, 0, 4);
  uint32_t big = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  uint32_t little = (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  // DLT_NULL is in the byte order of the machine that wrote it: a family is
  // small, so the order in which it is small is the right one.
  uint32_t family = order == FamilyOrder::network || big <= 0xffff ? big : little;
  host_node *tree = add_protocol_item(ctx.packet->root, proto_null, b, 0, 4, subtree_null,
                                      "Null/Loopback");
  model::tree_add_field_value(tree, field_family, b, 0, 4, family);
  host_buffer *rest = model::buffer_slice(b, 4, -1, -1);
  if (family == 2)
    decode_ipv4(ctx, rest);
  else if (family == 10 || family == 24 || family == 28 || family == 30)
    decode_ipv6(ctx, rest);
  else
    add_data_item(ctx, rest, 0);
}

}  // namespace

void decode_null(FrameContext &ctx, host_buffer *b) {
  decode_family_header(ctx, b, FamilyOrder::writer_host);
}

void decode_loop(FrameContext &ctx, host_buffer *b) {
  decode_family_header(ctx, b, FamilyOrder::network);
}

void decode_raw_ip(FrameContext &ctx, host_buffer *b) {
  ctx.set_protocol("Raw IP");
  uint8_t version = model::buffer_u8(b, 0) >> 4;
  if (version == 4)
    decode_ipv4(ctx, b);
  else if (version == 6)
    decode_ipv6(ctx, b);
  else
    add_data_item(ctx, b, 0);
}

void register_null() {
  model::Registry &reg = model::registry();
  proto_null = reg.register_protocol("Null/Loopback", "Null", "null");
  reg.register_fields(proto_null, null_fields, int32_t(std::size(null_fields)));
  subtree_null = new_subtree_id();
}

}  // namespace dissectors
