/*
 * Turns a decoded item tree into indented text lines, and raw bytes into a hex dump, both appended
 * to a Sink's buffer. write_tree picks one of two walks: write_node for every item, write_only for
 * listed protocols. Both print through write_item, which builds an item's text in one string
 * shared by the whole walk and escapes it on the way into the buffer. Nothing here flushes, so the
 * buffer grows until the caller does so.
 */
#include "text_tree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "item_text.h"

namespace output {

namespace {

constexpr bool printable(unsigned char c) { return c >= 0x20 && c < 0x7f; }

}  // namespace

void append_display(std::string_view s, std::string &out, std::size_t limit) {
  std::size_t shown = 0;
  const std::size_t size = s.size();
  for (std::size_t i = 0; i < size;) {
    // Tested before each run or escape, so limit - shown below cannot wrap. A text of exactly
    // `limit` printable characters ends the loop first and gets no mark.
    if (shown >= limit) {
      out += "…";
      return;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (printable(c)) {
      // A run of printable bytes goes out in one append, up to the limit.
      std::size_t run = i + 1;
      while (run < size && printable(static_cast<unsigned char>(s[run]))) ++run;
      const std::size_t take = std::min(run - i, limit - shown);
      out.append(s.data() + i, take);
      shown += take;
      i += take;
    } else {
      static const char hex[] = "0123456789abcdef";
      const char escaped[] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
      out.append(escaped, sizeof escaped);
      // An escape is never split: with 239 of 240 shown, a control byte brings the count to 243,
      // and the next round stops.
      shown += 4;
      ++i;
    }
  }
}

namespace {

void write_item(const host_node *n, int level, std::string &line, Sink &sink) {
  sink.buffer().append(std::size_t(level) * 4, ' ');
  line.clear();
  append_item_text(*n, line);
  append_display(line, sink.buffer());
  sink.put('\n');
}

void write_node(const host_node *n, int level, std::string &line, Sink &sink) {
  for (; n; n = n->next) {
    write_item(n, level, line, sink);
    write_node(n->first_child, level + 1, line, sink);
  }
}

// The items of the listed protocols, at the top level whatever their depth
// (a Q.931 message lies inside its V5UA message).
void write_only(const host_node *n, const std::vector<int32_t> &only, std::string &line, Sink &sink) {
  for (; n; n = n->next) {
    // A listed item's subtree goes out whole through write_node, so a listed protocol nested in
    // another is not printed twice.
    if (std::find(only.begin(), only.end(), n->field) != only.end()) {
      write_item(n, 0, line, sink);
      write_node(n->first_child, 1, line, sink);
    } else {
      write_only(n->first_child, only, line, sink);
    }
  }
}

}  // namespace

std::string display_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_display(s, out, SIZE_MAX);
  return out;
}

void write_tree(const host_node *root, Sink &sink, const std::vector<int32_t> &only_protocols) {
  if (!root) return;
  std::string line;
  if (only_protocols.empty())
    write_node(root->first_child, 0, line, sink);
  else
    write_only(root->first_child, only_protocols, line, sink);
}

void write_hex_dump(const uint8_t *data, std::size_t length, Sink &sink) {
  char text[32];
  // For 20 bytes the second row starts at 0010 and holds 4 bytes; twelve blank triples keep its
  // text column aligned.
  for (std::size_t row = 0; row < length; row += 16) {
    std::snprintf(text, sizeof text, "%04zx  ", row);
    sink.put(text);
    for (std::size_t i = 0; i < 16; ++i) {
      if (row + i < length) {
        std::snprintf(text, sizeof text, "%02x ", data[row + i]);
        sink.put(text);
      } else {
        sink.put("   ");
      }
      if (i == 7) sink.put(' ');
    }
    sink.put(' ');
    for (std::size_t i = 0; i < 16 && row + i < length; ++i) {
      unsigned char c = data[row + i];
      sink.put(c >= 0x20 && c < 0x7f ? char(c) : '.');
    }
    sink.put('\n');
  }
}

}  // namespace output
