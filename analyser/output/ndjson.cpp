/*
 * Turns decoded packets into lines of JSON and writes the index mapping that goes with them. The
 * constructor walks the field registry once and gives each distinct filter name a slot holding its
 * ready-made keys; packet() then sorts the tree's nodes into those slots and writes them out in
 * order of first occurrence. The slot lists are reused from packet to packet, so one writer
 * handles one packet at a time. write_ndjson_mapping() filters the same registry through
 * written(), which keeps its names in step with the documents.
 */
#include "ndjson.h"

#include <unordered_map>

#include "json_text.h"
#include "registry.h"
#include "time_text.h"
#include "tree_walk.h"

namespace output {

using namespace json_text;

namespace {

// Columns in documents, as field export names them (frame.number stands for
// col.number).
constexpr ColumnKind DOCUMENT_COLUMNS[] = {
    ColumnKind::time,     ColumnKind::source,      ColumnKind::destination,
    ColumnKind::source_port, ColumnKind::destination_port, ColumnKind::protocol,
    ColumnKind::length,   ColumnKind::info,        ColumnKind::layer3,
};

// Parallel to DOCUMENT_COLUMNS: the loops below use one index for both, so a new column needs its
// name at the same position here.
constexpr std::string_view COLUMN_FIELD_NAMES[] = {
    "col.time", "col.src", "col.dst", "col.srcport", "col.dstport",
    "col.protocol", "col.length", "col.info", "col.layer3",
};

// Fields whose strings are more than text; the others map by their kind.
struct TypedField {
  std::string_view name;
  std::string_view mapping;
};
constexpr TypedField TYPED_FIELDS[] = {
    {"ip.src", R"({"type":"ip"})"},
    {"ip.dst", R"({"type":"ip"})"},
    {"ipv6.src", R"({"type":"ip"})"},
    {"ipv6.dst", R"({"type":"ip"})"},
    {"frame.time_epoch", R"({"type":"date","format":"epoch_second"})"},
    {"frame.time_relative", R"({"type":"double"})"},
};

// The name table is searched before the kind, so ip.src becomes "ip" whatever kind it was
// registered with.
std::string_view mapping_of(const model::FieldInfo &f) {
  for (const TypedField &t : TYPED_FIELDS)
    if (t.name == f.filter_name) return t.mapping;
  switch (f.kind) {
    case FIELD_UINT8:
    case FIELD_UINT16:
    case FIELD_UINT32:
      return R"({"type":"long"})";
    case FIELD_FLAG:
      return R"({"type":"boolean"})";
    default:
      return R"({"type":"keyword"})";
  }
}

// Written in documents: fields with a value, not protocols, and not
// frame.number (the document's first member).
bool written(const model::FieldInfo &f) {
  return !f.is_protocol && !f.filter_name.empty() && f.filter_name != "frame.number";
}

std::string_view value_text(const host_node &n) {
  return model::registry().field(n.field).value_text(n.value).value_or("Unknown");
}

void append_value(const host_node &n, std::string &out) {
  // Grows the string to the upper bound, writes through a raw pointer, then cuts it back to what
  // was written. The pointer is taken after resize(), which may move the storage.
  const std::size_t at = out.size();
  out.resize(at + value_bound(n));
  char *end = json_text::put_value(out.data() + at, n);
  out.resize(std::size_t(end - out.data()));
}

void append_string(std::string_view text, std::string &out) {
  const std::size_t at = out.size();
  out.resize(at + json_string_bound(text.size()));
  char *end = put_json_string(out.data() + at, text);
  out.resize(std::size_t(end - out.data()));
}

// The leading comma is part of the key, so ip.src becomes ,"ip.src": and can follow any earlier
// member.
std::string member_key(std::string_view name) {
  std::string key = ",";
  append_string(name, key);
  key += ':';
  return key;
}

}  // namespace

NdjsonWriter::NdjsonWriter(Sink &sink, NdjsonOptions options, const ColumnValues &values)
    : sink_(sink), values_(values) {
  if (!options.bulk_index.empty()) {
    action_ = R"({"index":{"_index":)";
    append_string(options.bulk_index, action_);
    action_ += "}}\n";
  }
  const model::Registry &reg = model::registry();
  std::unordered_map<std::string_view, int32_t> by_name;
  name_of_field_.assign(reg.size(), -1);
  for (std::size_t id = 0; id < reg.size(); ++id) {
    const model::FieldInfo &f = reg.field(int32_t(id));
    if (!written(f)) continue;
    // Registry entries that share a filter name share one slot; otherwise a document could carry
    // the same key twice.
    auto [it, added] = by_name.emplace(f.filter_name, int32_t(names_.size()));
    if (added) names_.push_back({member_key(f.filter_name), {}});
    Name &name = names_[std::size_t(it->second)];
    // The entry with a value table need not be the one that created the slot, so a later one can
    // still supply the text key.
    if (f.values && name.text_key.empty())
      name.text_key = member_key(f.filter_name + ".text");
    name_of_field_[id] = it->second;
  }
  found_.resize(names_.size());
}

void NdjsonWriter::packet(const model::Packet &packet, const FrameSummary &facts) {
  // Only the lists the previous packet filled are cleared, not one per registered name; their node
  // pointers belong to that packet's tree.
  for (int32_t name : order_) found_[std::size_t(name)].clear();
  order_.clear();
  const std::size_t known = name_of_field_.size();
  model::for_each_node(packet.root, [&](const host_node *n) {
    // Ids that are negative or beyond the registry size seen at construction have no slot and are
    // skipped.
    if (n->field < 0 || std::size_t(n->field) >= known) return;
    const int32_t name = name_of_field_[std::size_t(n->field)];
    if (name < 0) return;
    auto &list = found_[std::size_t(name)];
    // Tested before the push, so a name enters order_ once however often it occurs.
    if (list.empty()) order_.push_back(name);
    list.push_back(n);
  });

  std::string &out = sink_.buffer();
  out += action_;
  // Written unconditionally and without a comma, which is what lets every later member start with
  // one.
  out += R"({"frame.number":)";
  out += std::to_string(facts.number);
  if (facts.has_time) {
    out += R"(,"@timestamp":")";
    out += model::rfc3339_text(facts.seconds, facts.nanoseconds);
    out += '"';
  }
  for (std::size_t i = 0; i < std::size(DOCUMENT_COLUMNS); ++i) {
    text_.clear();
    values_.append(Column{DOCUMENT_COLUMNS[i], {}, {}}, packet, facts, text_);
    // An empty column is left out whole; a numeric one would otherwise leave a key with no value,
    // which is not valid JSON.
    if (text_.empty()) continue;
    out += ",\"";
    out += COLUMN_FIELD_NAMES[i];
    out += "\":";
    if (is_numeric(DOCUMENT_COLUMNS[i]))
      out += text_;
    else
      append_string(text_, out);
  }
  for (int32_t index : order_) {
    const Name &name = names_[std::size_t(index)];
    const auto &nodes = found_[std::size_t(index)];
    // One node gives "X":1, two give "X":[1,2].
    const bool many = nodes.size() > 1;
    out += name.key;
    if (many) out += '[';
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      if (k) out += ',';
      append_value(*nodes[k], out);
    }
    if (many) out += ']';
    if (name.text_key.empty()) continue;
    out += name.text_key;
    if (many) out += '[';
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      if (k) out += ',';
      // null keeps the texts aligned with the values: if only the second of two nodes is not an
      // unsigned integer, the result is ["A",null].
      if (nodes[k]->value_type == model::ValueType::uinteger)
        append_string(value_text(*nodes[k]), out);
      else
        out += "null";
    }
    if (many) out += ']';
  }
  out += "}\n";
  sink_.maybe_flush();
}

void write_ndjson_mapping(Sink &sink) {
  std::string &out = sink.buffer();
  out += "{\"mappings\":{\"subobjects\":false,\"properties\":{\n";
  out += R"(  "frame.number":{"type":"long"},)";
  out += "\n";
  out += R"(  "@timestamp":{"type":"date"})";
  for (std::size_t i = 0; i < std::size(DOCUMENT_COLUMNS); ++i) {
    out += ",\n  \"";
    out += COLUMN_FIELD_NAMES[i];
    out += is_numeric(DOCUMENT_COLUMNS[i]) ? R"(":{"type":"long"})" : R"(":{"type":"keyword"})";
  }
  const model::Registry &reg = model::registry();
  std::unordered_map<std::string_view, bool> seen;  // name -> its .text written
  for (std::size_t id = 0; id < reg.size(); ++id) {
    const model::FieldInfo &f = reg.field(int32_t(id));
    if (!written(f)) continue;
    // The first entry under a name settles its type, while a later one may still add the .text
    // member, as in the constructor.
    auto [it, added] = seen.emplace(f.filter_name, false);
    if (added) {
      out += ",\n  ";
      append_string(f.filter_name, out);
      out += ':';
      out += mapping_of(f);
    }
    if (f.values && !it->second) {
      it->second = true;
      out += ",\n  ";
      append_string(f.filter_name + ".text", out);
      out += R"(:{"type":"keyword"})";
    }
  }
  out += "\n}}}\n";
  sink.flush();
}

}  // namespace output
