// What decoders register: protocols and fields (one id space), subtree ids,
// decoder handles and the dispatch tables that map a value to a handle.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugin_abi.h"

struct host_dissector {
  dissector_entry entry;
  int32_t protocol;
  std::string name;
  // A plug-in's handle: the same decoder in each further instance of the
  // plug-in (instance i at i - 1). Empty for the analyser's own decoders,
  // which every thread shares.
  std::vector<dissector_entry> instances{};

  dissector_entry entry_for(int32_t instance) const {
    return instance > 0 && std::size_t(instance) <= instances.size()
               ? instances[std::size_t(instance - 1)]
               : entry;
  }
};

namespace model {

// What a string field's text stands for, on the analyser's side only (the
// plug-in interface knows strings): readers that compare or export values by
// type (filters, exports) read the text as this.
enum class ValueForm : uint8_t { plain, ipv4, ipv6, ethernet, epoch_time, relative_time };

// A row of a field's value table with its text measured.
struct ValueText {
  uint32_t value;
  std::string_view text;
};

struct FieldInfo {
  bool is_protocol = false;
  std::string label;        // a protocol's full name
  std::string short_name;   // protocols only
  std::string filter_name;
  int32_t kind = 0;
  int32_t display = 0;
  const value_string *values = nullptr;
  uint32_t longest_value_text = 0;  // of values, so writers can size a line first
  // The rows of values, copied once: writers look a value's text up for
  // every item and measured it each time.
  std::vector<ValueText> value_texts;
  uint32_t mask = 0;
  int32_t shift = 0;        // trailing zero bits of mask
  int32_t protocol = -1;    // the protocol a field belongs to
  ValueForm form = ValueForm::plain;

  // The text of the first row of values for `value`; none without a table
  // or a row.
  std::optional<std::string_view> value_text(uint32_t value) const {
    for (const ValueText &row : value_texts)
      if (row.value == value) return row.text;
    return std::nullopt;
  }
  // The octets of an integer of this field's kind (4 for any other kind):
  // hex texts show twice as many digits.
  int integer_octets() const {
    switch (kind) {
      case FIELD_UINT8: return 1;
      case FIELD_UINT16: return 2;
      default: return 4;
    }
  }
};

class DispatchTable {
 public:
  explicit DispatchTable(std::string name) : name_(std::move(name)) {}
  void attach(uint32_t value, host_dissector *handle) { entries_.push_back({value, handle}); }
  // The latest attachment for the value, or null.
  host_dissector *lookup(uint32_t value) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->value == value) return it->handle;
    return nullptr;
  }
  std::size_t attachments(uint32_t value) const;
  const std::string &name() const { return name_; }

 private:
  struct Entry {
    uint32_t value;
    host_dissector *handle;
  };
  std::string name_;
  std::vector<Entry> entries_;
};

// What one plug-in instance's registration gave it, in call order, so that a
// further instance of the same plug-in is handed the same ids and handles.
struct RegistrationJournal {
  std::vector<int32_t> protocols;
  std::vector<std::vector<int32_t>> field_tables;
  std::vector<std::vector<int32_t>> subtrees;
  std::vector<host_dissector *> handles;
};

class Registry {
 public:
  // Registration while a journal is open is recorded into it.
  void open_journal(RegistrationJournal *journal) { journal_ = journal; }
  // While mirroring, registration replays `journal` instead of adding
  // entries: the same protocol, field and subtree ids, and each handle made
  // gets `entry` as its instance `instance`. Attachments are left as they
  // are (they name the first instance's handles). mirror_fault() says where
  // the instance's registration differed, "" when it matched.
  void begin_mirror(const RegistrationJournal *journal, int32_t instance);
  std::string end_mirror();
  bool mirroring() const { return mirror_ != nullptr; }
  void close_journal() { journal_ = nullptr; }

  enum KeptTable { TABLE_SCTP_PPI, TABLE_SCTP_PORT, KEPT_TABLES };
  // The tables every SCTP user message asks, kept once made (no lookup by
  // name per message).
  const DispatchTable *find_table_kept(KeptTable which) const { return kept_[which]; }

  int32_t register_protocol(std::string_view full, std::string_view short_name,
                            std::string_view filter);
  void register_fields(int32_t protocol, field_descriptor *fields, int32_t count);
  void register_subtrees(int32_t *const *ids, int32_t count);

  host_dissector *make_handle(dissector_entry entry, int32_t protocol);
  // A handle that lookup_dissector() finds by name.
  host_dissector *register_dissector(std::string_view name, dissector_entry entry,
                                     int32_t protocol);
  host_dissector *find_dissector(std::string_view name) const;

  DispatchTable &table(std::string_view name);  // made on first use
  const DispatchTable *find_table(std::string_view name) const;

  const FieldInfo &field(int32_t id) const { return fields_[std::size_t(id)]; }
  void set_form(int32_t id, ValueForm form) { fields_[std::size_t(id)].form = form; }
  // Against a count kept beside the fields: the vector's size divides by an
  // odd element size, and every item asks.
  bool valid(int32_t id) const { return id >= 0 && id < field_count_; }
  std::size_t size() const { return fields_.size(); }
  int32_t find_field(std::string_view filter_name) const;  // first with that name, or -1
  // The value text of field for value (FieldInfo::value_text); none for an
  // id not registered.
  std::optional<std::string_view> value_text(int32_t field, uint32_t value) const {
    if (!valid(field)) return std::nullopt;
    return fields_[std::size_t(field)].value_text(value);
  }
  int32_t subtree_count() const { return next_subtree_; }
  const std::deque<host_dissector> &handles() const { return handles_; }

 private:
  std::vector<FieldInfo> fields_;
  int32_t field_count_ = 0;
  std::deque<host_dissector> handles_;
  std::vector<std::unique_ptr<DispatchTable>> tables_;
  const DispatchTable *kept_[KEPT_TABLES] = {};
  int32_t next_subtree_ = 0;
  RegistrationJournal *journal_ = nullptr;
  // Mirroring: the journal replayed, the instance, how far each list is.
  const RegistrationJournal *mirror_ = nullptr;
  int32_t mirror_instance_ = 0;
  std::size_t mirrored_[4] = {};
  std::string mirror_fault_;
};

// The analyser's one registry; inline, since every item asks for it.
inline Registry &registry() {
  static Registry instance;
  return instance;
}

}  // namespace model
