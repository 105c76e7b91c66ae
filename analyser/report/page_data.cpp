#include "page_data.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "item_text.h"
#include "json.h"
#include "number_text.h"
#include "registry.h"

namespace report {
namespace {

uint64_t hash_bytes(std::string_view s) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, s.data() + i, s.size() - i);
  h = (h ^ tail) * 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 29);
}

void append_number(int64_t v, std::string &out) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, std::size_t(end - digits));
}

// As the JSON output escapes, and '<' too: the document sits in a script
// element, where "</script" would end it.
void append_page_string(std::string_view bytes, std::string &out) {
  const std::size_t at = out.size();
  output::append_json_string(bytes, out);
  if (bytes.find('<') == std::string_view::npos) return;
  std::string tail = out.substr(at);
  out.resize(at);
  for (char c : tail) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
}

// Bytes 0x00 to 0x7f are ASCII, others stand for U+0080..U+00FF, as in the
// JSON output.
constexpr uint8_t TEMPLATE_NUMBER = 0x01;
constexpr uint8_t TEMPLATE_LITERAL = 0x02;
constexpr int NODE_SOURCE_LIMIT = 127;  // sources beyond it are shown as the last

}  // namespace

uint32_t Interner::intern(std::string_view encoded) {
  if (2 * std::size_t(count_) >= slots_.size()) grow();
  const uint64_t h = hash_bytes(encoded);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
    Slot &slot = slots_[i];
    if (slot.id == UINT32_MAX) {
      slot = Slot{h, joined_.size(), uint32_t(encoded.size()), count_};
      joined_.append(encoded);
      joined_ += ',';
      return count_++;
    }
    if (slot.hash == h && slot.length == encoded.size() &&
        std::memcmp(joined_.data() + slot.offset, encoded.data(), encoded.size()) == 0)
      return slot.id;
  }
}

void Interner::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.size() * 2, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot &s : old) {
    if (s.id == UINT32_MAX) continue;
    std::size_t i = std::size_t(s.hash) & mask;
    while (slots_[i].id != UINT32_MAX) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void split_numbers(std::string_view text, std::string &out, std::vector<uint32_t> &numbers) {
  out.clear();
  numbers.clear();
  if (text.find(char(TEMPLATE_NUMBER)) != std::string_view::npos) {
    out += char(TEMPLATE_LITERAL);
    out.append(text);
    return;
  }
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t digits = end - i;
    const bool zero_of_hex = digits == 1 && c == '0' && end < n && text[end] == 'x';
    if (digits > 9 || (digits > 1 && c == '0') || zero_of_hex) {
      out.append(text.substr(i, digits));
    } else {
      uint32_t v = 0;
      std::from_chars(text.data() + i, text.data() + end, v);
      numbers.push_back(v);
      out += char(TEMPLATE_NUMBER);
    }
    i = end;
  }
}

void append_base64(const uint8_t *p, std::size_t n, std::string &out) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    const char quad[4] = {table[v >> 18], table[(v >> 12) & 63], table[(v >> 6) & 63],
                          table[v & 63]};
    out.append(quad, 4);
  }
  if (i < n) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= uint32_t(p[i + 1]) << 8;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += i + 1 < n ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
}

uint32_t PageData::text_id(std::string_view text) {
  escaped_.clear();
  append_page_string(text, escaped_);
  return strings_.intern(escaped_);
}

// uinteger and boolean: the value; string: its text's id; bytes: -1 when they
// are the item's own bytes in its data source (the page reads them there),
// else the id of their hex text; none: 0.
void PageData::value_of(const host_node &n, std::span<const DataSource> sources) {
  switch (n.value_type) {
    case model::ValueType::uinteger:
    case model::ValueType::boolean:
      value_ = n.value;
      return;
    case model::ValueType::string:
      value_ = text_id({reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)});
      return;
    case model::ValueType::bytes: {
      const std::size_t s = std::size_t(n.source);
      if (s < sources.size() && n.offset >= 0 && n.bytes_length == n.length &&
          std::size_t(n.offset) + std::size_t(n.length) <= sources[s].length &&
          (n.length == 0 ||
           std::memcmp(sources[s].data + n.offset, n.bytes, std::size_t(n.length)) == 0)) {
        value_ = -1;
        return;
      }
      std::string hex(2 * std::size_t(n.bytes_length), '\0');
      output::put_hex_bytes(hex.data(), n.bytes, n.bytes_length);
      value_ = text_id(hex);
      return;
    }
    case model::ValueType::none:
      break;
  }
  value_ = 0;
}

// [head, text, offset, length, value, numbers..., children...] where head is
// (field + 1) * 1024 + source * 8 + value type, and offset counts from the
// parent's when both lie in the same data source.
uint32_t PageData::node_id(const host_node &n, int32_t parent_offset, int32_t parent_source,
                           std::span<const uint32_t> children) {
  scratch_.clear();
  output::append_item_text(n, scratch_);
  split_numbers(scratch_, template_, numbers_);
  const uint32_t text = text_id(template_);
  value_of(n, sources_);
  const int64_t source = std::min<int32_t>(std::max<int32_t>(n.source, 0), NODE_SOURCE_LIMIT);
  const int64_t head = (int64_t(n.field) + 1) * 1024 + source * 8 + int64_t(n.value_type);
  const int64_t offset = n.source == parent_source ? int64_t(n.offset) - parent_offset : n.offset;
  std::string &t = node_text_;
  t.clear();
  t += '[';
  append_number(head, t);
  t += ',';
  append_number(text, t);
  t += ',';
  append_number(offset, t);
  t += ',';
  append_number(n.length, t);
  t += ',';
  append_number(value_, t);
  for (uint32_t v : numbers_) {
    t += ',';
    append_number(v, t);
  }
  for (uint32_t c : children) {
    t += ',';
    append_number(c, t);
  }
  t += ']';
  return nodes_.intern(t);
}

// Children before their parent, without recursion: an item is encoded once
// all of its children have their ids.
void PageData::add_frame(const model::Packet &packet, const FrameColumns &columns,
                         std::span<const DataSource> sources) {
  sources_ = sources;
  open_.clear();
  done_.clear();
  const host_node *n = packet.root ? packet.root->first_child : nullptr;
  while (n) {
    open_.push_back({n, done_.size()});
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    for (;;) {
      const Open o = open_.back();
      open_.pop_back();
      const host_node *parent = open_.empty() ? nullptr : open_.back().node;
      const uint32_t id =
          node_id(*o.node, parent ? parent->offset : 0, parent ? parent->source : 0,
                  std::span<const uint32_t>(done_).subspan(o.child_base));
      done_.resize(o.child_base);
      done_.push_back(id);
      if (o.node->next) {
        n = o.node->next;
        break;
      }
      if (open_.empty()) {
        n = nullptr;
        break;
      }
    }
  }
  std::string &f = frames_json_;
  f += '[';
  append_number(int64_t(columns.number), f);
  const std::string_view texts[] = {columns.time, columns.source, columns.destination,
                                    packet.columns.text[COLUMN_PROTOCOL]};
  for (std::string_view text : texts) {
    f += ',';
    append_number(text_id(text), f);
  }
  f += ',';
  append_number(columns.length, f);
  f += ',';
  append_number(text_id(packet.columns.text[COLUMN_INFO]), f);
  f += ",[";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i) f += ',';
    f += '"';
    append_base64(sources[i].data, sources[i].length, f);
    f += '"';
  }
  f += ']';
  for (uint32_t id : done_) {
    f += ',';
    append_number(id, f);
  }
  f += "],";
  ++frames_;
}

namespace {

// [filter name, label, kind, display, mask, is protocol, [[value, text]...]]
// in registry order, so that a node's field id indexes it.
void append_fields(std::string &out) {
  const model::Registry &reg = model::registry();
  out += "\"fields\":[";
  for (std::size_t id = 0; id < reg.size(); ++id) {
    const model::FieldInfo &f = reg.field(int32_t(id));
    if (id) out += ',';
    out += '[';
    append_page_string(f.filter_name, out);
    out += ',';
    append_page_string(f.is_protocol ? f.short_name : f.label, out);
    out += ',';
    append_number(f.kind, out);
    out += ',';
    append_number(f.display, out);
    out += ',';
    append_number(f.mask, out);
    out += f.is_protocol ? ",1,[" : ",0,[";
    for (std::size_t i = 0; i < f.value_texts.size(); ++i) {
      if (i) out += ',';
      out += '[';
      append_number(f.value_texts[i].value, out);
      out += ',';
      append_page_string(f.value_texts[i].text, out);
      out += ']';
    }
    out += "]]";
  }
  out += ']';
}

}  // namespace

void PageData::write(const std::function<void(std::string_view)> &put, std::string_view title,
                     bool truncated, uint64_t max_frames) const {
  std::string out = "{\"format\":1,\"title\":";
  append_page_string(title, out);
  out += ",\"frames_kept\":";
  append_number(int64_t(frames_), out);
  out += ",\"truncated\":";
  out += truncated ? "true" : "false";
  out += ",\"max_frames\":";
  append_number(int64_t(max_frames), out);
  out += ',';
  append_fields(out);
  put(out);
  const std::pair<std::string_view, std::string_view> lists[] = {
      {"strings", strings_.joined()}, {"nodes", nodes_.joined()}, {"frames", frames_json_}};
  for (auto [name, joined] : lists) {
    out = ",\"";
    out += name;
    out += "\":[";
    put(out);
    if (!joined.empty()) joined.remove_suffix(1);
    put(joined);
    put("]");
  }
  put("}");
}

}  // namespace report
