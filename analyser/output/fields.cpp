/*
 * Writes the chosen columns of each packet as one separated record into a Sink. The constructor
 * turns the columns' field ids into an index from id to columns, so packet() needs a single tree
 * walk to collect the occurrences of every field column, then writes the columns in their given
 * order. The index is sized from the registry, so fields must be registered before a writer is
 * made; begin() goes before the first packet.
 */
#include "fields.h"

#include "registry.h"
#include "tree_walk.h"

namespace output {
namespace {

void put_escaped(std::string &out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  switch (c) {
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\\':
      out += "\\\\";
      return;
    default: {
      // High half of the byte first: 0x1b becomes \x1b.
      const char escaped[] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
      out.append(escaped, sizeof escaped);
    }
  }
}

// The backslash is included so that an escape in the output cannot be confused with the same
// characters in a value.
bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }

}  // namespace

// Short names such as "src" are not tried here, unlike in parse_column_list. `out` is left alone
// on failure.
bool resolve_export_field(const std::string &name, Column &out, std::string &error) {
  if (std::optional<Column> pseudo = find_pseudo_field(name)) {
    out = std::move(*pseudo);
    return true;
  }
  std::vector<int32_t> ids = fields_named(name);
  if (ids.empty()) {
    error = "\"" + name + "\" is not a field";
    return false;
  }
  out = Column{ColumnKind::field, name, std::move(ids)};
  return true;
}

FieldsWriter::FieldsWriter(Sink &sink, FieldsOptions options, const ColumnValues &values)
    : sink_(sink), options_(std::move(options)), values_(values) {
  // Left unset, escaping is on just when there is no quote character to keep tabs and newlines
  // inside a value.
  escape_ = options_.escape == FieldsOptions::Escape::on ||
            (options_.escape == FieldsOptions::Escape::unset && options_.quote == 0);
  columns_of_field_.resize(model::registry().size());
  occurrences_.resize(options_.columns.size());
  for (uint32_t i = 0; i < options_.columns.size(); ++i)
    for (int32_t id : options_.columns[i].fields) columns_of_field_[std::size_t(id)].push_back(i);
}

void FieldsWriter::put_value(std::string_view text) {
  std::string &out = sink_.buffer();
  const char quote = options_.quote;
  if (quote) out += quote;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (escape_ && needs_escape(c)) {
      put_escaped(out, c);
    } else if (c >= 0x80) {
      // A high byte is taken as the code point of that number and written as two bytes of UTF-8:
      // 0xe9 becomes 0xc3 0xa9.
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    } else {
      if (quote && ch == quote) out += quote;
      out += ch;
    }
  }
  if (quote) out += quote;
}

void FieldsWriter::end_record() {
  if (options_.quote == '"') sink_.put('\r');
  sink_.put('\n');
  sink_.maybe_flush();
}

void FieldsWriter::begin() {
  if (!options_.header) return;
  for (std::size_t i = 0; i < options_.columns.size(); ++i) {
    if (i) sink_.put(options_.separator);
    put_value(options_.columns[i].name);
  }
  end_record();
}

void FieldsWriter::packet(const model::Packet &packet, const FrameSummary &facts) {
  // The lists point at nodes of the previous packet, so they are emptied before anything else;
  // clearing keeps their storage for reuse.
  for (auto &list : occurrences_) list.clear();
  const std::size_t known = columns_of_field_.size();
  model::for_each_node(packet.root, [&](const host_node *n) {
    // Text-only items carry -1, which must not become an index.
    if (n->field < 0 || std::size_t(n->field) >= known) return;
    for (uint32_t column : columns_of_field_[std::size_t(n->field)])
      occurrences_[column].push_back(n);
  });
  for (std::size_t i = 0; i < options_.columns.size(); ++i) {
    if (i) sink_.put(options_.separator);
    const Column &column = options_.columns[i];
    text_.clear();
    if (column.kind != ColumnKind::field) {
      values_.append(column, packet, facts, text_);
      put_value(text_);
      continue;
    }
    const std::vector<const host_node *> &all = occurrences_[i];
    const int32_t wanted = options_.occurrence;
    // Of three occurrences, 2 selects the range 1 to 2, -1 the last and 0 all of them; 5 gives
    // first 4 and end 3, which counts as absent.
    std::size_t first = 0, end = all.size();
    if (wanted == -1 && !all.empty()) {
      first = all.size() - 1;
    } else if (wanted > 0) {
      first = std::size_t(wanted - 1);
      end = std::min(all.size(), first + 1);
    }
    if (first >= end) continue;  // absent: an empty value, unquoted
    for (std::size_t k = first; k < end; ++k) {
      if (k > first) text_ += options_.aggregator;
      append_value_text(*all[k], options_.values, text_);
    }
    put_value(text_);
  }
  end_record();
}

}  // namespace output
