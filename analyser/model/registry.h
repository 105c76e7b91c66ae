// What decoders register: protocols and fields (one id space), subtree ids,
// decoder handles and the dispatch tables that map a value to a handle.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plugin_abi.h"

struct host_dissector {
  dissector_entry entry;
  int32_t protocol;
  std::string name;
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

class Registry {
 public:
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
  int32_t subtree_count() const { return next_subtree_; }
  const std::deque<host_dissector> &handles() const { return handles_; }

 private:
  std::vector<FieldInfo> fields_;
  int32_t field_count_ = 0;
  std::deque<host_dissector> handles_;
  std::vector<std::unique_ptr<DispatchTable>> tables_;
  int32_t next_subtree_ = 0;
};

// The analyser's one registry; inline, since every item asks for it.
inline Registry &registry() {
  static Registry instance;
  return instance;
}

}  // namespace model
