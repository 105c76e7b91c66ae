#include "registry.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace model {

std::size_t DispatchTable::attachments(uint32_t value) const {
  std::size_t n = 0;
  for (const auto &e : entries_) n += e.value == value;
  return n;
}

int32_t Registry::register_protocol(std::string_view full, std::string_view short_name,
                                    std::string_view filter) {
  FieldInfo info;
  info.is_protocol = true;
  info.label = full;
  info.short_name = short_name;
  info.filter_name = filter;
  info.protocol = int32_t(fields_.size());
  fields_.push_back(std::move(info));
  field_count_ = int32_t(fields_.size());
  return field_count_ - 1;
}

void Registry::register_fields(int32_t protocol, field_descriptor *fields, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    field_descriptor &d = fields[i];
    FieldInfo info;
    info.label = d.label ? d.label : "";
    info.filter_name = d.filter_name ? d.filter_name : "";
    info.kind = d.kind;
    info.display = d.display;
    info.values = d.values;
    for (const value_string *row = d.values; row && row->text; ++row) {
      info.value_texts.push_back({row->value, row->text});
      info.longest_value_text =
          std::max(info.longest_value_text, uint32_t(info.value_texts.back().text.size()));
    }
    info.mask = d.mask;
    info.shift = d.mask ? std::countr_zero(d.mask) : 0;
    info.protocol = protocol;
    int32_t id = int32_t(fields_.size());
    fields_.push_back(std::move(info));
    field_count_ = int32_t(fields_.size());
    d.host_protocol = protocol;
    d.host_shift = fields_.back().shift;
    if (d.id) *d.id = id;
  }
}

void Registry::register_subtrees(int32_t *const *ids, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (ids[i]) *ids[i] = next_subtree_++;
}

host_dissector *Registry::make_handle(dissector_entry entry, int32_t protocol) {
  std::string name;
  if (valid(protocol)) name = fields_[std::size_t(protocol)].filter_name;
  handles_.push_back(host_dissector{entry, protocol, std::move(name)});
  return &handles_.back();
}

host_dissector *Registry::register_dissector(std::string_view name, dissector_entry entry,
                                             int32_t protocol) {
  handles_.push_back(host_dissector{entry, protocol, std::string(name)});
  return &handles_.back();
}

host_dissector *Registry::find_dissector(std::string_view name) const {
  for (const auto &h : handles_)
    if (h.name == name) return const_cast<host_dissector *>(&h);
  return nullptr;
}

DispatchTable &Registry::table(std::string_view name) {
  for (auto &t : tables_)
    if (t->name() == name) return *t;
  tables_.push_back(std::make_unique<DispatchTable>(std::string(name)));
  return *tables_.back();
}

const DispatchTable *Registry::find_table(std::string_view name) const {
  for (const auto &t : tables_)
    if (t->name() == name) return t.get();
  return nullptr;
}

int32_t Registry::find_field(std::string_view filter_name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].filter_name == filter_name) return int32_t(i);
  return -1;
}

}  // namespace model
