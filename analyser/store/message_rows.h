// The rows a frame's V5UA messages give the store, read from the decoded
// tree's field values (never from texts).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "packet.h"
#include "registry.h"
#include "v5ua_view.h"

namespace store {

// What a message row reads its values with, made once per run.
struct MessageFieldIds {
  v5ua_view::Reader reader;
  static MessageFieldIds look_up(const model::Registry &registry);
};

struct MessageRow {
  int32_t index = 0;  // within the frame
  std::optional<int64_t> msg_class, msg_type;
  std::optional<std::string_view> name;
  std::optional<int64_t> interface_id;
  std::optional<std::string_view> interface_text;
  std::optional<int64_t> efa, efa_raw;
  std::optional<std::string_view> l3_protocol;
  std::optional<int64_t> l3_address, l3_msg_type;
  std::optional<std::string_view> l3_msg_name;
  std::optional<int64_t> q931_msg_type;
  std::optional<std::string_view> q931_msg_name;
  std::optional<int64_t> q931_call_ref, q931_call_ref_flag;
};

// Each optional column of a row, always in this order: the frame packer
// writes them and its reader reads them back by it.
template <typename Row, typename Visit>
void visit_message_columns(Row &row, Visit &&visit) {
  visit(row.msg_class);
  visit(row.msg_type);
  visit(row.name);
  visit(row.interface_id);
  visit(row.interface_text);
  visit(row.efa);
  visit(row.efa_raw);
  visit(row.l3_protocol);
  visit(row.l3_address);
  visit(row.l3_msg_type);
  visit(row.l3_msg_name);
  visit(row.q931_msg_type);
  visit(row.q931_msg_name);
  visit(row.q931_call_ref);
  visit(row.q931_call_ref_flag);
}

struct FieldOccurrence {
  int32_t message_index = 0;
  int32_t occurrence = 1;  // 1 for the first of its field within the message
  const host_node *node = nullptr;
};

// Fills rows and fields (cleared first) from the V5UA messages at the top of
// packet's tree; views point into the packet and the registry. counts is
// scratch kept by the caller (all zero between calls).
void message_rows(const model::Packet &packet, const MessageFieldIds &ids,
                  std::vector<MessageRow> &rows, std::vector<FieldOccurrence> &fields,
                  std::vector<int32_t> &counts);

}  // namespace store
