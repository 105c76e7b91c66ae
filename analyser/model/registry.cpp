/*
 * Hands out ids for protocols, fields and subtrees, and owns the decoder handles and dispatch
 * tables. Normally a registration appends entries and, with a journal open, records the ids or
 * handles given. Between begin_mirror() and end_mirror() the journalled calls append nothing: each
 * takes the next record of its kind and gives back what it holds, so calls of one kind must come
 * in the recorded order. A mismatch is kept as text, which end_mirror() returns.
 */
#include "registry.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace model {

// Counts attachments that lookup() hides, since attach() appends and lookup() stops at the latest.
std::size_t DispatchTable::attachments(uint32_t value) const {
  std::size_t n = 0;
  for (const auto &e : entries_) n += e.value == value;
  return n;
}

namespace {
// Indexes into mirrored_, which holds one replay position for each kind of record.
enum MirrorList { MIRROR_PROTOCOLS, MIRROR_FIELDS, MIRROR_SUBTREES, MIRROR_HANDLES };
}

// The instance must be at least 1, because make_handle() stores its entry at instance - 1. The
// journal is only pointed to, so it must live until end_mirror().
void Registry::begin_mirror(const RegistrationJournal *journal, int32_t instance) {
  mirror_ = journal;
  mirror_instance_ = instance;
  for (std::size_t &n : mirrored_) n = 0;
  mirror_fault_.clear();
}

std::string Registry::end_mirror() {
  // Too few calls trip no check in the register functions, so they show up only here: three field
  // tables recorded but two replayed, for example. An earlier fault is kept instead.
  if (mirror_fault_.empty() &&
      (mirrored_[MIRROR_PROTOCOLS] != mirror_->protocols.size() ||
       mirrored_[MIRROR_FIELDS] != mirror_->field_tables.size() ||
       mirrored_[MIRROR_SUBTREES] != mirror_->subtrees.size() ||
       mirrored_[MIRROR_HANDLES] != mirror_->handles.size()))
    mirror_fault_ = "registered less than the first instance";
  mirror_ = nullptr;
  return std::move(mirror_fault_);
}

int32_t Registry::register_protocol(std::string_view full, std::string_view short_name,
                                    std::string_view filter) {
  if (mirror_) {
    std::size_t &n = mirrored_[MIRROR_PROTOCOLS];
    if (n < mirror_->protocols.size()) {
      int32_t id = mirror_->protocols[n++];
      // Only the filter name is compared; a different label or short name passes.
      if (fields_[std::size_t(id)].filter_name == filter) return id;
    }
    mirror_fault_ = "protocol \"" + std::string(filter) + "\" not registered by the first instance";
    return -1;
  }
  FieldInfo info;
  info.is_protocol = true;
  info.label = full;
  info.short_name = short_name;
  info.filter_name = filter;
  // The size before the append is the id about to be given, so a protocol belongs to itself.
  info.protocol = int32_t(fields_.size());
  fields_.push_back(std::move(info));
  // valid() tests against this count, so it must follow every append to fields_.
  field_count_ = int32_t(fields_.size());
  if (journal_) journal_->protocols.push_back(field_count_ - 1);
  return field_count_ - 1;
}

void Registry::register_fields(int32_t protocol, field_descriptor *fields, int32_t count) {
  if (mirror_) {
    std::size_t &n = mirrored_[MIRROR_FIELDS];
    const std::vector<int32_t> *ids =
        n < mirror_->field_tables.size() ? &mirror_->field_tables[n++] : nullptr;
    // A negative count is treated as zero, just as the loops run no times for it.
    if (!ids || ids->size() != std::size_t(std::max(count, 0))) {
      mirror_fault_ = "a field table differs from the first instance's";
      return;
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t id = (*ids)[std::size_t(i)];
      const FieldInfo &info = fields_[std::size_t(id)];
      // A null filter name was stored as "", so it is compared as "".
      if (info.filter_name != (fields[i].filter_name ? fields[i].filter_name : "")) {
        mirror_fault_ = "field \"" + info.filter_name + "\" differs from the first instance's";
        return;
      }
      fields[i].host_protocol = info.protocol;
      fields[i].host_shift = info.shift;
      if (fields[i].id) *fields[i].id = id;
    }
    return;
  }
  std::vector<int32_t> *journal_ids = nullptr;
  // The pointer holds for the whole loop because no other table is added to the journal meanwhile.
  if (journal_) journal_ids = &journal_->field_tables.emplace_back();
  for (int32_t i = 0; i < count; ++i) {
    field_descriptor &d = fields[i];
    FieldInfo info;
    info.label = d.label ? d.label : "";
    info.filter_name = d.filter_name ? d.filter_name : "";
    info.kind = d.kind;
    info.display = d.display;
    info.values = d.values;
    // A row with null text ends the table. The copied rows still view the caller's strings, which
    // must outlive the registry's use of them.
    for (const value_string *row = d.values; row && row->text; ++row) {
      info.value_texts.push_back({row->value, row->text});
      info.longest_value_text =
          std::max(info.longest_value_text, uint32_t(info.value_texts.back().text.size()));
    }
    info.mask = d.mask;
    // Mask 0xF0 gives shift 4. Zero is handled apart, since countr_zero would return the full bit
    // width for it.
    info.shift = d.mask ? std::countr_zero(d.mask) : 0;
    info.protocol = protocol;
    int32_t id = int32_t(fields_.size());
    fields_.push_back(std::move(info));
    field_count_ = int32_t(fields_.size());
    d.host_protocol = protocol;
    // Read from the stored entry, as info has been moved from.
    d.host_shift = fields_.back().shift;
    if (d.id) *d.id = id;
    if (journal_ids) journal_ids->push_back(id);
  }
}

void Registry::register_subtrees(int32_t *const *ids, int32_t count) {
  if (mirror_) {
    std::size_t &n = mirrored_[MIRROR_SUBTREES];
    const std::vector<int32_t> *given =
        n < mirror_->subtrees.size() ? &mirror_->subtrees[n++] : nullptr;
    if (!given || given->size() != std::size_t(std::max(count, 0))) {
      mirror_fault_ = "its subtree ids differ from the first instance's";
      return;
    }
    for (int32_t i = 0; i < count; ++i)
      if (ids[i]) *ids[i] = (*given)[std::size_t(i)];
    return;
  }
  std::vector<int32_t> *journal_ids = nullptr;
  if (journal_) journal_ids = &journal_->subtrees.emplace_back();
  for (int32_t i = 0; i < count; ++i) {
    // A null slot uses up no id but is recorded as -1, so that positions and counts still match on
    // replay. With next_subtree_ at 7, slots {a, null, b} give 7, -1, 8.
    const int32_t id = ids[i] ? next_subtree_++ : -1;
    if (ids[i]) *ids[i] = id;
    if (journal_ids) journal_ids->push_back(id);
  }
}

// Handles live in a deque, whose elements keep their addresses as it grows, so tables and journals
// can hold pointers to them.
host_dissector *Registry::make_handle(dissector_entry entry, int32_t protocol) {
  if (mirror_) {
    std::size_t &n = mirrored_[MIRROR_HANDLES];
    if (n >= mirror_->handles.size()) {
      mirror_fault_ = "it made more decoder handles than the first instance";
      return nullptr;
    }
    host_dissector *first = mirror_->handles[n++];
    // Grows to reach this instance's slot and never shrinks, so a lower instance mirrored later
    // leaves the higher ones in place.
    first->instances.resize(std::max(first->instances.size(), std::size_t(mirror_instance_)));
    first->instances[std::size_t(mirror_instance_ - 1)] = entry;
    return first;
  }
  std::string name;
  if (valid(protocol)) name = fields_[std::size_t(protocol)].filter_name;
  handles_.push_back(host_dissector{entry, protocol, std::move(name)});
  if (journal_) journal_->handles.push_back(&handles_.back());
  return &handles_.back();
}

// Neither the journal nor mirroring applies here: each call adds a handle.
host_dissector *Registry::register_dissector(std::string_view name, dissector_entry entry,
                                             int32_t protocol) {
  handles_.push_back(host_dissector{entry, protocol, std::string(name)});
  return &handles_.back();
}

// The earliest handle wins among equal names, the reverse of DispatchTable::lookup().
host_dissector *Registry::find_dissector(std::string_view name) const {
  for (const auto &h : handles_)
    if (h.name == name) return const_cast<host_dissector *>(&h);
  return nullptr;
}

DispatchTable &Registry::table(std::string_view name) {
  for (auto &t : tables_)
    if (t->name() == name) return *t;
  // Each table is allocated on its own, so references handed out and the kept_ pointers survive
  // growth of the vector.
  tables_.push_back(std::make_unique<DispatchTable>(std::string(name)));
  // Until the table is first asked for by name, its kept_ entry is null.
  if (name == "sctp.ppi") kept_[TABLE_SCTP_PPI] = tables_.back().get();
  if (name == "sctp.port") kept_[TABLE_SCTP_PORT] = tables_.back().get();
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
