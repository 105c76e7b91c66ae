// SCTP internals shared by the packet decoder and the user data handling.
#pragma once

#include <cstdint>

#include "frame_context.h"
#include "session.h"

namespace dissectors {

// Registers the user data fields under the SCTP protocol.
void register_sctp_user_data(int32_t protocol);

// The two chunks that carry user data: DATA (RFC 9260) and I-DATA (RFC 8260).
enum class UserDataKind { data, idata };

// A DATA or I-DATA chunk: its fields, then the user message it completes,
// handed to its decoder.
void decode_user_data_chunk(FrameContext &ctx, const SctpDirection &direction, host_buffer *chunk,
                            host_node *chunk_tree, UserDataKind kind);

// The sequential stage's part of the same chunk, read straight from its
// `length` bytes (all captured): the session asked what
// decode_user_data_chunk asks it, in the same order, and nothing else.
// direction_hash: hash_direction(direction), worked out once a packet.
void record_user_data(FrameContext &ctx, const SctpDirection &direction, uint64_t direction_hash,
                      const uint8_t *chunk, int32_t length, UserDataKind kind);

}  // namespace dissectors
