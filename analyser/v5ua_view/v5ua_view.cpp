/*
 * Builds the table that turns a registry field id into a role, and handles the roles that take
 * more than storing one number. The constructor resolves names to ids once, so it has to run after
 * the plug-ins have registered their fields; for_each_message() then indexes the table for each
 * value and passes roles past the Value slots to take_special(). record_slots() translates the
 * same table for recordings made without a tree.
 */
#include "v5ua_view.h"

#include <iterator>
#include <stdexcept>

namespace v5ua_view {
namespace {

// The roles past the Value slots.
enum Special : uint8_t {
  text_interface = VALUE_COUNT, efa, q931,
  first_extra,  // extra i is first_extra + i
};
// Roles run on from the 14 Value slots: text_interface is 14, efa 15, q931 16 and the extras 17 to
// 32. They must stay below 0xFF, which marks a field the reader does not read.
static_assert(first_extra + MAX_EXTRA < 0xFF);

struct FieldRole {
  const char *name;
  uint8_t role;
  int32_t Fields::*id;
};

constexpr uint8_t slot(Value v) { return uint8_t(v); }

// By Field.
constexpr FieldRole field_roles[] = {
    {"v5ua.msg_class", slot(Value::msg_class), &Fields::msg_class},
    {"v5ua.msg_type", slot(Value::msg_type), &Fields::msg_type},
    {"v5ua.msg_type_id", slot(Value::type_id), &Fields::msg_type_id},
    {"v5ua.link_identifier", slot(Value::link), &Fields::link_identifier},
    {"v5ua.channel_identifier", slot(Value::channel), &Fields::channel_identifier},
    {"v5ua.text_interface_identifier", text_interface, &Fields::text_interface},
    {"v5ua.efa", efa, &Fields::efa},
    {"v5ua.link_status", slot(Value::link_status), &Fields::link_status},
    {"v5ua.l3_msg_type", slot(Value::l3_msg_type), &Fields::l3_msg_type},
    {"v5ua.l3_adress", slot(Value::l3_address_high), &Fields::l3_address},
    {"v5ua.l3_low_adress", slot(Value::l3_address_low), &Fields::l3_low_address},
    {"q931", q931, &Fields::q931},
    {"q931.message_type", slot(Value::q931_msg_type), &Fields::q931_message_type},
    {"q931.call_ref", slot(Value::call_ref), &Fields::q931_call_ref},
    {"q931.call_ref_flag", slot(Value::call_ref_flag), &Fields::q931_call_ref_flag},
};
// The constructor indexes the rows by Field, so they must stand in that enum's order; this
// compares their number, not their order.
static_assert(std::size(field_roles) == std::size_t(Field::call_ref_flag) + 1);

}  // namespace

Reader::Reader(std::initializer_list<Field> fields, std::span<const char *const> extra) {
  // More would run past Message's extra arrays and the 16 bits that mark them.
  if (extra.size() > MAX_EXTRA) throw std::logic_error("v5ua_view::Reader: too many extra fields");
  const model::Registry &reg = model::registry();
  roles_.assign(reg.size(), NONE);
  // Every descriptor registered under a name (a name may have two).
  auto assign = [&](std::string_view name, uint8_t role) {
    // An id keeps the first role it gets. The message's own fields are assigned before the extras,
    // so an extra naming a field already read gets no value.
    for (std::size_t id = 0; id < reg.size(); ++id)
      if (reg.field(int32_t(id)).filter_name == name && roles_[id] == NONE) {
        roles_[id] = role;
        fields_read_.push_back(int32_t(id));
      }
  };
  // This id gets no role, since it opens messages instead of filling them, but a tree cut down to
  // fields_read() must still keep it.
  fields_.v5ua = reg.find_field("v5ua");
  if (fields_.v5ua >= 0) fields_read_.push_back(fields_.v5ua);
  for (const FieldRole &f : field_roles) fields_.*f.id = reg.find_field(f.name);
  for (Field field : fields) {
    const FieldRole &f = field_roles[std::size_t(field)];
    assign(f.name, f.role);
  }
  for (std::size_t i = 0; i < extra.size(); ++i) assign(extra[i], uint8_t(first_extra + i));
  // Reading link (slot 3) sets bit 3 of the mask; efa, q931 or an extra clears only_slots_, as a
  // recording cannot hold them.
  for (const uint8_t role : roles_) {
    if (role < SPECIAL)
      value_mask_ |= 1u << role;
    else if (role == text_interface)
      reads_interface_text_ = true;
    else if (role != NONE)
      only_slots_ = false;
  }
}

std::vector<uint8_t> Reader::record_slots() const {
  // SLOTS must exceed VALUE_COUNT because the interface text takes the slot numbered VALUE_COUNT,
  // after the numbers.
  static_assert(VALUE_COUNT < model::MessageValues::SLOTS &&
                VALUE_COUNT <= model::record_slot::number_mask);
  std::vector<uint8_t> slots(roles_.size(), model::record_slot::none);
  for (std::size_t id = 0; id < roles_.size(); ++id) {
    if (roles_[id] < SPECIAL)
      slots[id] = roles_[id];
    else if (roles_[id] == text_interface)
      slots[id] = uint8_t(VALUE_COUNT) | model::record_slot::text;
  }
  if (fields_.v5ua >= 0 && std::size_t(fields_.v5ua) < slots.size())
    slots[std::size_t(fields_.v5ua)] = model::record_slot::opens_message;
  return slots;
}

void Reader::take_special(uint8_t role, const FieldValue &v, Message &m) const {
  switch (role) {
    case text_interface:
      if (v.bytes) m.set_interface_text(v.text());
      return;
    case efa:
      // Class and sent address must come from the same occurrence, so a later one may not fill in
      // efa_raw.
      if (m.efa()) return;
      m.set(Value::efa, v.value);
      // The upper octet comes first: 0x1F, 0xF0 gives 8176.
      if (v.bytes && v.bytes_length == 2) m.set(Value::efa_raw, uint32_t(v.bytes[0] << 8 | v.bytes[1]));
      return;
    case q931: m.q931 = true; return;
    default: m.set_extra(std::size_t(role - first_extra), v.value, v.text());
  }
}

}  // namespace v5ua_view
