#include "text_tree.h"

#include <cstdio>

#include "item_text.h"

namespace output {

void append_display(std::string_view s, std::string &out, std::size_t limit) {
  std::size_t shown = 0;
  for (unsigned char c : s) {
    if (shown >= limit) {
      out += "…";
      return;
    }
    if (c >= 0x20 && c < 0x7f) {
      out += char(c);
      ++shown;
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      shown += 4;
    }
  }
}

namespace {

void write_node(const host_node *n, int level, std::string &line, Sink &sink) {
  for (; n; n = n->next) {
    sink.buffer().append(std::size_t(level) * 4, ' ');
    line.clear();
    append_item_text(*n, line);
    append_display(line, sink.buffer());
    sink.put('\n');
    write_node(n->first_child, level + 1, line, sink);
  }
}

}  // namespace

void write_tree(const host_node *root, Sink &sink) {
  if (!root) return;
  std::string line;
  write_node(root->first_child, 0, line, sink);
}

void write_hex_dump(const uint8_t *data, std::size_t length, Sink &sink) {
  char text[32];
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
