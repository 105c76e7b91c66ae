#pragma once

namespace v5ua {

// Registers the protocol, its fields and its subtrees; plugin_init calls it once.
void register_v5ua();

}  // namespace v5ua
