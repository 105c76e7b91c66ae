// Per-message state: set for each message before it is read, and read only
// while that message is decoded (the analyser decodes one packet at a time).
#pragma once

#include <cstdint>

namespace v5ua {

inline constexpr int32_t FORMAT_STANDARD = 1;
inline constexpr int32_t FORMAT_DRAFT = 2;

extern int32_t format_variant;  // -1 until the first message

// The draft header snapshot, written only in FORMAT_DRAFT.
extern int32_t draft_msg_class;
extern int32_t draft_msg_type;
extern int32_t draft_msg_length;

}  // namespace v5ua
