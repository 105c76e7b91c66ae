// The analyser's own decoders of the layers below V5UA. Each adds its
// protocol item at the top level of the tree and hands its payload on.
#pragma once

#include <cstdint>

#include "frame_context.h"

namespace dissectors {

void register_link_layers();  // frame, Ethernet, VLAN, Linux cooked, null
void register_ip();           // IPv4, IPv6, UDP
void register_sctp();

// The whole frame: the frame item, then the link layer of its type.
void decode_frame(FrameContext &ctx);
// The time of the capture's first frame and the reassemblies dropped in
// this frame: the session's own, or (replaying) the recorded ones.
void begin_session_frame(FrameContext &ctx);
// The sequential stage (SessionUse::record) for a frame whose every byte its
// walk reads was captured: Ethernet, IPv4 not fragmented, SCTP with each
// chunk within the frame. Reads the frame's bytes alone, asks the session
// what decode_frame would ask it, in the same order, and returns true; false
// (nothing asked) for any other frame, which then needs decode_frame.
bool record_session_directly(FrameContext &ctx);

void decode_ethernet(FrameContext &ctx, host_buffer *b);
// An Ethernet type and what follows it (VLAN tags, IPv4, IPv6).
void decode_ethertype(FrameContext &ctx, uint16_t type, host_buffer *b);
void decode_linux_cooked(FrameContext &ctx, host_buffer *b);
void decode_linux_cooked_v2(FrameContext &ctx, host_buffer *b);
// DLT_NULL: the family in the byte order of the machine that wrote it.
void decode_null(FrameContext &ctx, host_buffer *b);
// DLT_LOOP: the same header, in network byte order.
void decode_loop(FrameContext &ctx, host_buffer *b);
void decode_raw_ip(FrameContext &ctx, host_buffer *b);

void decode_ipv4(FrameContext &ctx, host_buffer *b);
void decode_ipv6(FrameContext &ctx, host_buffer *b);
// The payload of an IP header with protocol / next header `protocol`.
void decode_ip_payload(FrameContext &ctx, uint8_t protocol, host_buffer *b);
const char *ip_protocol_name(uint8_t protocol);

void decode_udp(FrameContext &ctx, host_buffer *b);
void decode_sctp(FrameContext &ctx, host_buffer *b);

// Bytes no decoder here takes: a "Data" item with their length.
void add_data_item(FrameContext &ctx, host_buffer *b, int32_t offset);

}  // namespace dissectors
