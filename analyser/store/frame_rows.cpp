#include "frame_rows.h"

#include <charconv>
#include <cstring>

#include "packed_bytes.h"
#include "registry.h"

namespace store {
namespace {

void append_integer(std::string &out, int64_t v) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, std::size_t(end - digits));
}

std::string_view bytes_of(const host_node &n) {
  return {reinterpret_cast<const char *>(n.bytes), std::size_t(n.bytes_length)};
}

}  // namespace

void append_json_string(std::string &out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// As field export writes the value with value texts (-T fields -E value=text).
Display display_of(const model::FieldInfo &f, model::ValueType type) {
  if (f.is_protocol) return Display::label;
  switch (type) {
    case model::ValueType::boolean:
      return Display::boolean;
    case model::ValueType::uinteger:
      if (f.values) return Display::value_table;
      if (f.display != DISPLAY_HEX) return Display::decimal;
      switch (f.integer_octets()) {
        case 1:
          return Display::hex2;
        case 2:
          return Display::hex4;
        default:
          return Display::hex8;
      }
    case model::ValueType::string:
      return Display::itself;
    case model::ValueType::bytes:
      return Display::bytes;
    case model::ValueType::none:
      break;
  }
  return Display::none;
}

FramePacker::FramePacker(const std::vector<int32_t> &indexed)
    : ids_(MessageFieldIds::look_up(model::registry())) {
  for (int32_t f : indexed) {
    if (f < 0) continue;
    if (std::size_t(f) >= indexed_.size()) indexed_.resize(std::size_t(f) + 1, 0);
    indexed_[std::size_t(f)] = 1;
  }
}

void FramePacker::pack(const FrameRow &row, const model::Packet &packet, std::string &out) {
  Packed p(out);
  // The head (its counts filled in at the end).
  const std::size_t head = out.size();
  p.number(FrameCounts{});
  p.number(row.number);
  p.number(row.seconds);
  p.number(row.nanoseconds);
  p.number(row.length);
  p.text(row.source);
  p.text(row.destination);
  p.text(row.protocol);
  p.text(row.info);
  message_rows(packet, ids_, rows_, occurrences_, counts_);
  p.number(uint32_t(rows_.size()));
  FrameCounts counts;
  const model::Registry &reg = model::registry();
  std::size_t o = 0;
  for (const MessageRow &m : rows_) {
    p.number(m.index);
    visit_message_columns(m, [&p](const auto &column) { p.optional(column); });
    std::size_t end = o;
    while (end < occurrences_.size() && occurrences_[end].message_index == m.index) ++end;
    // The shape: each occurrence's field and how it reads.
    p.number(uint32_t(end - o));
    for (std::size_t i = o; i < end; ++i) {
      const host_node &n = *occurrences_[i].node;
      p.number(n.field);
      p.number(uint8_t(display_of(reg.field(n.field), n.value_type)));
    }
    // The values, as one JSON array; the indexed ones again, by position.
    // clear() and a char, not = "[": GCC 12 at -O3 reports a false -Wrestrict
    // for the assignment of a literal to a reused string.
    json_.clear();
    json_ += '[';
    bytes_.clear();
    bool has_bytes = false;
    uint32_t index_entries = 0;
    for (std::size_t i = o; i < end; ++i) {
      const host_node &n = *occurrences_[i].node;
      if (i > o) json_ += ',';
      switch (n.value_type) {
        case model::ValueType::uinteger:
        case model::ValueType::boolean:
          append_integer(json_, int64_t(n.value));
          break;
        case model::ValueType::string:
          append_json_string(json_, bytes_of(n));
          break;
        case model::ValueType::bytes:
          json_ += '[';
          append_integer(json_, int64_t(bytes_.size()));
          json_ += ',';
          append_integer(json_, n.bytes_length);
          json_ += ']';
          bytes_.append(bytes_of(n));
          has_bytes = true;
          break;
        case model::ValueType::none:
          json_ += "null";
          break;
      }
      if (indexes(n)) ++index_entries;
    }
    json_ += ']';
    p.text(json_);
    p.optional(has_bytes ? std::optional<std::string_view>(bytes_) : std::nullopt);
    p.number(index_entries);
    for (std::size_t i = o; i < end && index_entries; ++i) {
      const host_node &n = *occurrences_[i].node;
      if (!indexes(n)) continue;
      p.number(n.field);
      p.number(uint32_t(i - o));
      switch (n.value_type) {
        case model::ValueType::uinteger:
        case model::ValueType::boolean:
          p.number(uint8_t(0));
          p.number(int64_t(n.value));
          break;
        case model::ValueType::none:
          p.number(uint8_t(3));
          break;
        case model::ValueType::string:
          p.number(uint8_t(1));
          p.text(bytes_of(n));
          break;
        case model::ValueType::bytes:
          p.number(uint8_t(2));
          p.text(bytes_of(n));
          break;
      }
    }
    o = end;
  }
  counts.bytes = uint32_t(out.size() - head);
  counts.messages = uint32_t(rows_.size());
  std::memcpy(out.data() + head, &counts, sizeof counts);
}

bool FrameReader::next(FrameRow &row, std::vector<PackedMessage> &messages) {
  messages.clear();
  if (at_.empty()) return false;
  Unpacked u(at_);
  u.number<FrameCounts>();
  row.number = u.number<uint64_t>();
  row.seconds = u.number<int64_t>();
  row.nanoseconds = u.number<uint32_t>();
  row.length = u.number<int64_t>();
  row.source = u.text();
  row.destination = u.text();
  row.protocol = u.text();
  row.info = u.text();
  const auto count = u.number<uint32_t>();
  messages.resize(count);
  for (PackedMessage &m : messages) {
    m.index = u.number<int32_t>();
    visit_message_columns(m, [&u](auto &column) { u.optional(column); });
    const auto fields = u.number<uint32_t>();
    const std::size_t shape_bytes = fields * (sizeof(int32_t) + sizeof(uint8_t));
    m.shape = at_.substr(0, shape_bytes);
    at_.remove_prefix(shape_bytes);
    m.values = u.text();
    m.bytes.reset();
    u.optional(m.bytes);
    m.index_entries.resize(u.number<uint32_t>());
    for (IndexEntry &e : m.index_entries) {
      e.field = u.number<int32_t>();
      e.position = u.number<uint32_t>();
      const auto kind = u.number<uint8_t>();
      e.bytes = kind == 2;
      e.none = kind == 3;
      e.integer.reset();
      if (kind == 0) e.integer = u.number<int64_t>();
      if (kind == 1 || kind == 2) e.text = u.text();
    }
  }
  return true;
}

std::vector<ShapeField> shape_fields(std::string_view shape) {
  std::vector<ShapeField> out;
  Unpacked u(shape);
  while (!shape.empty()) {
    const auto field = u.number<int32_t>();
    out.push_back({field, Display(u.number<uint8_t>())});
  }
  return out;
}

}  // namespace store
