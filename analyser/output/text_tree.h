// The decoded tree as indented text (-V), and the hex dump (-x).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sink.h"
#include "tree.h"

namespace output {

inline constexpr std::size_t MAX_LINE_DISPLAY = 240;

// Appends s with bytes outside printable ASCII as \xNN; beyond `limit`
// characters it stops and marks the cut with "…".
void append_display(std::string_view s, std::string &out, std::size_t limit = MAX_LINE_DISPLAY);
// The one escape of every text that reaches a terminal (tables, findings on
// stderr): append_display without a length limit, so that no control byte
// from a packet (ESC, CR, BEL) goes out raw.
std::string display_text(std::string_view s);

// Every item under root, one line each, four blanks of indent per level.
// With `only_protocols` not empty, only the items of those protocols (-O):
// each such protocol item with all under it, wherever it lies; the rest left
// out.
void write_tree(const host_node *root, Sink &sink, const std::vector<int32_t> &only_protocols = {});

void write_hex_dump(const uint8_t *data, std::size_t length, Sink &sink);

}  // namespace output
