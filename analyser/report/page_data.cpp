#include "page_data.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base64.h"
#include "item_text.h"
#include "json.h"
#include "number_text.h"
#include "layer3.h"
#include "registry.h"

namespace report {
namespace {

void append_number(int64_t v, std::string &out) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, std::size_t(end - digits));
}

// As the JSON output escapes, and '<' too: the document sits in a script
// element, where "</script" would end it.
void append_page_string(std::string_view bytes, std::string &out) {
  // Only the part just appended is rewritten; what out held before stays as it is. Inside a JSON
  // string the escape reads back as the same character.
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

// The source takes seven bits of a node's head, between the value type below and the field above:
// 127 * 8 + 7 is 1023, just under the field's step of 1024.
constexpr int NODE_SOURCE_LIMIT = 127;  // sources beyond it are shown as the last

}  // namespace

// Strings are interned in escaped form, so that write can output the joined table as JSON without
// another pass. NEW means the string was just added, which makes it the last one.
uint32_t PageData::text_id(std::string_view text) {
  escaped_.clear();
  append_page_string(text, escaped_);
  const uint32_t id = strings_.find_or_add(escaped_);
  return id == Interner::NEW ? strings_.size() - 1 : id;
}

// uinteger and boolean: the value; string: its text's id; bytes: -1 when they
// are the item's own bytes in its data source (the page reads them there),
// else the id of their hex text.
int64_t PageData::value_of(const host_node &n) {
  switch (n.value_type) {
    case model::ValueType::uinteger:
    case model::ValueType::boolean:
      return n.value;
    case model::ValueType::string:
      return text_id({reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)});
    case model::ValueType::bytes: {
      const std::size_t s = std::size_t(n.source);
      const std::span<const DataSource> sources = sources_;
      // A negative source turns into a huge s and fails the first test. The range is checked
      // before memcmp reads the source, and the bytes are compared because an item may carry bytes
      // that differ from those at its position, such as decoded ones.
      if (s < sources.size() && n.offset >= 0 && n.bytes_length == n.length &&
          std::size_t(n.offset) + std::size_t(n.length) <= sources[s].length &&
          (n.length == 0 ||
           std::memcmp(sources[s].data + n.offset, n.bytes, std::size_t(n.length)) == 0))
        return -1;
      std::string hex(2 * std::size_t(n.bytes_length), '\0');
      output::put_hex_bytes(hex.data(), n.bytes, n.bytes_length);
      return text_id(hex);
    }
    case model::ValueType::none:
      break;
  }
  return 0;
}

namespace {

// A reference to node `target` from node (or frame) `self`: the id itself,
// or its distance back from self as a negative number when that is shorter.
void append_reference(uint32_t target, uint32_t self, std::string &out) {
  const uint32_t back = self - target;
  // The target is an earlier node, so back is at least 1 and the sign is unambiguous. Being under
  // a tenth of the id, back has fewer digits, which pays for the minus: from 1000, node 995 is
  // written as -5 and node 40 as 40.
  if (back < target / 10) {
    out += '-';
    append_number(back, out);
  } else {
    append_number(target, out);
  }
}

}  // namespace

// [head, text, offset, length, value (none for items without one),
// numbers..., children...] where head is (field + 1) * 1024 + source * 8 +
// value type.
void PageData::encode_node(const host_node &n, int64_t offset,
                           std::span<const uint32_t> children) {
  TemplateValue value;
  const int64_t v = value_of(n);
  if (n.value_type == model::ValueType::uinteger || n.value_type == model::ValueType::boolean) {
    value.has_number = true;
    value.number = n.value;
  } else if (n.value_type == model::ValueType::string) {
    value.string = {reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)};
  }
  scratch_.clear();
  output::append_item_text(n, scratch_);
  split_numbers(scratch_, value, template_, numbers_);
  const uint32_t text = text_id(template_);
  const int64_t source = std::min<int32_t>(std::max<int32_t>(n.source, 0), NODE_SOURCE_LIMIT);
  const int64_t head = (int64_t(n.field) + 1) * 1024 + source * 8 + int64_t(n.value_type);
  std::string &t = nodes_json_.tail();
  t += '[';
  append_number(head, t);
  t += ',';
  append_number(text, t);
  t += ',';
  append_number(offset, t);
  t += ',';
  append_number(n.length, t);
  if (n.value_type != model::ValueType::none) {
    t += ',';
    append_number(v, t);
  }
  for (uint32_t number : numbers_) {
    t += ',';
    append_number(number, t);
  }
  for (uint32_t c : children) {
    t += ',';
    append_reference(c, nodes_, t);
  }
  t += "],";
  nodes_json_.entry_done();
}

uint32_t PageData::node_id(const host_node &n, int32_t parent_offset, int32_t parent_source,
                           std::span<const uint32_t> children) {
  const int64_t offset = n.source == parent_source ? int64_t(n.offset) - parent_offset : n.offset;
  // Sized once, then filled by copies: appending piece by piece cost more
  // than the lookup.
  const bool has_bytes =
      n.value_type == model::ValueType::string || n.value_type == model::ValueType::bytes;
  const std::size_t size = 2 + 6 * 4 + (n.has_text ? 4 + n.text.size : 0) + n.appended.size +
                           (has_bytes ? 4 + std::size_t(n.bytes_length) : 0) + 4 * children.size();
  std::string &k = key_;
  k.resize(size);
  char *p = k.data();
  auto put = [&p](const void *data, std::size_t length) {
    if (length) std::memcpy(p, data, length);
    p += length;
  };
  auto put32 = [&put](int64_t v) {
    const uint32_t w = uint32_t(v);
    put(&w, 4);
  };
  const uint8_t flags[2] = {uint8_t(n.value_type), uint8_t(n.has_text)};
  put(flags, 2);
  put32(n.field);
  put32(n.value);
  put32(offset);
  put32(n.length);
  put32(n.source);
  put32(n.appended.size);
  put(n.appended.data, n.appended.size);
  if (n.has_text) {
    put32(n.text.size);
    put(n.text.data, n.text.size);
  }
  if (has_bytes) {
    put32(n.bytes_length);
    put(n.bytes, std::size_t(n.bytes_length));
  }
  put(children.data(), children.size() * sizeof(uint32_t));
  // Keys are about 85 bytes an item: 64 MiB for 50,000 frames of the bench
  // capture when they were all held.
  if (items_.keys.bytes() >= held_bytes_) {
    std::swap(items_, older_items_);
    // A key or two past the bound fits without moving the rest.
    items_.keys.clear(held_bytes_ + std::min(held_bytes_, std::size_t(256) << 10));
    items_.nodes = {};
  }
  const uint32_t seen = items_.keys.find_or_add(k);
  if (seen != Interner::NEW) return items_.nodes[seen];
  if (const uint32_t old = older_items_.keys.find(k); old != Interner::NEW) {
    items_.nodes.push_back(older_items_.nodes[old]);
    return items_.nodes.back();
  }
  encode_node(n, offset, children);
  items_.nodes.push_back(nodes_);
  return nodes_++;
}

// Children before their parent, without recursion: an item is encoded once
// all of its children have their ids.
void PageData::add_finding(const Finding &finding) {
  expert_on_ = true;
  if (!std::binary_search(frame_numbers_.begin(), frame_numbers_.end(), finding.frame)) {
    ++findings_left_out_;
    return;
  }
  std::string &out = findings_json_.tail();
  out += '[';
  append_number(int64_t(finding.frame), out);
  for (std::string_view text : {finding.time, finding.severity, finding.code, finding.protocol,
                                finding.key, finding.text}) {
    out += ',';
    append_number(text_id(text), out);
  }
  out += "],";
  findings_json_.entry_done();
}

namespace {

// The heading and the page's cell class of a packet list column.
std::pair<std::string_view, std::string_view> column_heading(const output::Column &c) {
  using K = output::ColumnKind;
  switch (c.kind) {
    case K::number: return {"No.", "c-no"};
    case K::time: return {"Time", "c-time"};
    case K::source: return {"Source", "c-src"};
    case K::destination: return {"Destination", "c-dst"};
    case K::source_port: return {"Src port", "c-port"};
    case K::destination_port: return {"Dst port", "c-port"};
    case K::protocol: return {"Protocol", "c-proto"};
    case K::length: return {"Length", "c-len"};
    case K::info: return {"Info", "c-info"};
    case K::layer3: return {"Layer 3", "c-layer3"};
    case K::field: break;
  }
  return {c.name, "c-field"};
}

}  // namespace

void PageData::set_columns(const std::vector<output::Column> &columns) {
  columns_json_.clear();
  for (const output::Column &c : columns) {
    const auto [heading, cls] = column_heading(c);
    if (!columns_json_.empty()) columns_json_ += ',';
    columns_json_ += '[';
    append_page_string(heading, columns_json_);
    columns_json_ += ',';
    append_page_string(cls, columns_json_);
    columns_json_ += ']';
  }
}

void PageData::add_frame(const model::Packet &packet, const FrameColumns &columns,
                         std::span<const DataSource> sources, std::span<const std::string> shown) {
  std::string &row = rows_json_.tail();
  row += '[';
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i) row += ',';
    append_number(text_id(shown[i]), row);
  }
  row += "],";
  rows_json_.entry_done();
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
  // [number, time, source, destination, protocol, length, info,
  //  [base64 of each data source], nodes so far, top-level nodes...]
  std::string &f = frames_json_.tail();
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
  append_number(text_id(output::info_text(packet)), f);
  f += ",[";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (i) f += ',';
    f += '"';
    append_base64(sources[i].data, sources[i].length, f);
    f += '"';
  }
  f += "],";
  append_number(nodes_, f);
  for (uint32_t id : done_) {
    f += ',';
    append_reference(id, nodes_, f);
  }
  f += "],";
  frames_json_.entry_done();
  ++frames_;
  frame_numbers_.push_back(columns.number);
}

namespace {

// [filter name, label, kind, display, mask, is protocol, [[value, text]...]]
// in registry order, so that a node's field id indexes it.
void append_fields(std::string &out) {
  const model::Registry &reg = model::registry();
  out += "\"fields\":[";
  // The position in this array is the field id that nodes refer to, so no entry may be left out,
  // not even an unused field.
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

bool PageData::write(const std::function<void(std::string_view)> &put, const PageFacts &page,
                     std::string &error) {
  const std::string_view statistics = page.statistics;
  std::string out = "{\"format\":1,\"title\":";
  append_page_string(page.title, out);
  out += ",\"frames_kept\":";
  append_number(int64_t(frames_), out);
  out += ",\"truncated\":";
  out += page.truncated ? "true" : "false";
  out += ",\"max_frames\":";
  append_number(int64_t(page.max_frames), out);
  out += ',';
  append_fields(out);
  if (!statistics.empty()) {
    // '<' stands only inside JSON strings, where \u003c means the same.
    out += ",\"statistics_document\":";
    for (char c : statistics) {
      if (c == '<')
        out += "\\u003c";
      else
        out += c;
    }
  }
  // The layer 3 protocols by message type, as -z v5ua,msgs groups them:
  // [[first, last, name]...], the name of Q.931's and of a type outside them.
  out += ",\"layer3\":{\"groups\":[";
  for (const v5ua_view::Layer3Group &g : v5ua_view::layer3_groups) {
    if (&g != v5ua_view::layer3_groups) out += ',';
    out += '[';
    append_number(g.first, out);
    out += ',';
    append_number(g.last, out);
    out += ',';
    append_page_string(v5ua_view::layer3_protocol_name(g.protocol), out);
    out += ']';
  }
  out += "],\"isdn\":";
  append_page_string(v5ua_view::layer3_protocol_name(v5ua_view::Layer3Protocol::isdn), out);
  out += ",\"unknown\":\"unknown\"}";
  // The packet list: its columns, and each frame's texts in them (string
  // ids; an empty row: the frame's own texts).
  out += ",\"columns\":[";
  out += columns_json_;
  out += ']';
  if (expert_on_ || !findings_json_.empty()) {
    out += ",\"findings_left_out\":";
    append_number(int64_t(findings_left_out_), out);
  }
  put(out);
  out = ",\"strings\":[";
  put(out);
  std::string_view strings = strings_.joined();
  if (!strings.empty()) strings.remove_suffix(1);
  put(strings);
  put("]");
  const std::pair<std::string_view, SpooledText *> lists[] = {
      {"nodes", &nodes_json_}, {"frames", &frames_json_}, {"rows", &rows_json_},
      {"findings", &findings_json_}};
  for (auto [name, list] : lists) {
    if (name == "findings" && !expert_on_ && list->empty()) continue;
    out = ",\"";
    out += name;
    out += "\":[";
    put(out);
    // Less the comma after the last entry.
    if (!list->empty() && !list->write(put, 1, error)) return false;
    put("]");
  }
  put("}");
  return true;
}

}  // namespace report
