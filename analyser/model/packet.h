// One packet being decoded: its arena, columns, tree and limits. Reused from
// packet to packet; begin() resets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "buffer.h"
#include "plugin_abi.h"
#include "tree.h"

struct column_set {
  std::string text[COLUMN_COUNT];
  bool writable[COLUMN_COUNT];
};

namespace model {

// Where a limit stops a tree, the tree gets one "[Tree cut short: ...]" item
// at its top; decoding and the columns go on as without the limit.
struct Limits {
  int32_t max_items = 1'000'000;  // per packet tree
  int32_t max_depth = 64;
};

// The limits every Packet starts with; the command line changes them before
// any packet is made.
Limits &default_limits();

// A kept field's value as recorded without a tree (Packet::recording), in
// the order decoders added the items.
struct RecordedValue {
  int32_t field;
  // Added directly to the root: it starts a run of values (those after it
  // that are not top lie under it), as a top-level item of a tree would.
  bool top;
  ValueType value_type;
  uint32_t value;
  const uint8_t *bytes;
  int32_t bytes_length;
};

// The values of one message recorded into slots (Packet::record_slots): a
// reader that wants a handful of numbers from each message finds them in
// place, with no list read back and no look-up by field. Each slot keeps the
// first value recorded for it; one slot may hold a text (its bytes).
struct MessageValues {
  static constexpr std::size_t SLOTS = 16;
  // Only the mask is cleared when a message starts: the slots it does not
  // mark are never read.
  MessageValues() {}
  uint32_t seen = 0;  // bit per slot
  uint32_t value[SLOTS];
  const uint8_t *text;
  int32_t text_length;
};

// Each field's slot in MessageValues, by field id, for Packet::record_slots.
namespace record_slot {
inline constexpr uint8_t none = 0xFF;
// Added at the root, this field starts a message; any other field added
// there ends it (values outside a message are not kept).
inline constexpr uint8_t opens_message = 0xFE;
// With this bit, the slot keeps the value's bytes too (a value without
// bytes does not take it).
inline constexpr uint8_t text = 0x40;
inline constexpr uint8_t number_mask = 0x0F;
}  // namespace record_slot

// What recording into slots needs of a field, by field id: one look-up in
// place of the kept mark, the slot map and the registry's entry.
struct RecordField {
  uint8_t kept = 0;
  uint8_t slot = record_slot::none;
  uint8_t kind = 0;  // FIELD_*; 0 for a protocol or a field not registered
  uint8_t shift = 0;
  uint32_t mask = 0;
  bool is_protocol = false;
};

// Whether a packet's decoders build a tree of items.
enum class ItemTree { none, built };

struct Packet {
  Packet();
  Packet(const Packet &) = delete;
  Packet &operator=(const Packet &) = delete;

  // Starts packet `number`; with ItemTree::none, decoders get a null tree.
  void begin(uint64_t number, ItemTree tree);

  Arena arena;
  column_set columns;
  packet_info pinfo{};
  host_node *root = nullptr;  // null without a tree
  Limits limits = default_limits();
  int32_t items = 0;
  bool item_limit_hit = false;
  bool depth_limit_hit = false;
  // The frame was captured with fewer bytes than it had on the wire.
  bool cut_short = false;
  // Which instance of each plug-in decodes this packet's messages: each
  // decoding thread has its own (0: the first, loaded at start-up).
  int32_t instance = 0;
  // False: items keep their values but get no texts (a tree built only to be
  // filtered or counted). The text calls of the model return at once.
  bool render_texts = true;
  // The bytes of each data source (0: the frame) by number, for readers of
  // item positions (filter slices); cleared by begin().
  struct DataSource {
    const uint8_t *data = nullptr;
    int32_t length = 0;
  };
  std::vector<DataSource> sources;
  // Non-null: the tree keeps only the items of these field ids (by id), each
  // under its nearest kept ancestor, for a reader that only looks fields up
  // (a filter). Other items go to `scratch` and are dropped.
  // Protocols are kept when any of their fields is.
  // (Bytes, not bits: testing one is most of what dropping an item costs.)
  const std::vector<uint8_t> *kept_fields = nullptr;
  host_node scratch{};
  bool keeps_protocol(int32_t protocol) const {
    return !kept_fields || (protocol >= 0 && std::size_t(protocol) < kept_fields->size() &&
                            (*kept_fields)[std::size_t(protocol)]);
  }
  // Each user message handed to a decoder, in order: where its info ends in
  // the info column (the infos are joined with " | "), and the item the
  // decoder added at the top of the tree (null without one). Lets a reader
  // pair each message's info with what it reads from the message's item.
  struct UserMessage {
    uint32_t info_end = 0;
    const host_node *item = nullptr;
    // Recording: the values recorded while the message was decoded (in
    // `recorded`, or with record_slots the messages in `message_values`).
    uint32_t recorded_begin = 0, recorded_end = 0;
  };
  std::vector<UserMessage> user_messages;
  // With kept_fields set: no item is made at all. Decoders get a root and
  // the scratch node to add to; each kept field's value is recorded in
  // `recorded`, in order, and nothing else is kept (no items, no texts):
  // for a reader that only looks a few values up in order (the layer 3
  // column). Set before begin().
  bool recording = false;
  std::vector<RecordedValue> recorded;
  // Recording with this set (by field id, record_slot values): the kept
  // values go to one MessageValues per message in `message_values` instead
  // of `recorded`. Set before begin().
  const std::vector<uint8_t> *record_slots = nullptr;
  std::vector<MessageValues> message_values;
  std::size_t message_values_used = 0;  // entries of this packet; the rest are kept for reuse
  MessageValues *open_message = nullptr;  // the last entry while its message is open
  // kept_fields, record_slots and the registry's entries of each field in
  // one table, made by begin() when they change.
  std::vector<RecordField> record_fields;
  const std::vector<uint8_t> *record_fields_kept = nullptr, *record_fields_slots = nullptr;
  void make_record_fields();
  // Where the next message's recording starts (the count of `recorded`, or
  // of the message values): what a user message's recorded range counts.
  uint32_t recorded_count() const {
    return uint32_t(record_slots ? message_values_used : recorded.size());
  }
  // Recording: the kept fields by id and the items the tree still takes, as
  // a decoder sees them (tree_values_only): a decoder may leave out the
  // calls for items nobody keeps, taking them off items_left itself, so the
  // item limit is counted there, not in `items`.
  values_only_tree values_only{};
  // The marks of kept_fields or record_slots changed in place: what was
  // worked out from them (values_only.decoder_memo, record_fields) is
  // forgotten. (begin() sees a new table by itself.)
  void forget_kept_fields() {
    values_only.decoder_memo = 0;
    record_fields.clear();
  }
  // What a decoder gets back for the next recorded value, to add below it;
  // kept from packet to packet (no allocation once a frame has had as
  // many). In blocks that never move, handed out by a cursor that begin()
  // rewinds (indexing the blocks cost more than the rest of a value).
  host_node &next_recorded_handle() {
    if (next_handle == handles_end) open_handle_block();
    return *next_handle++;
  }
  static constexpr std::size_t HANDLES_PER_BLOCK = 64;
  std::vector<std::unique_ptr<host_node[]>> recorded_handle_blocks;
  std::size_t next_block = 0;  // the block after the cursor's
  host_node *next_handle = nullptr, *handles_end = nullptr;
  void open_handle_block();
  // Decoders that ended on a bounds error so far (with or without a tree),
  // nested ones included: a caller compares it before and after a call.
  int32_t malformed = 0;
};

// Calls a decoder and catches a bounds error raised inside it: the error adds
// a "malformed" item as the last child of the decoder's protocol item (or of
// `tree` when the decoder added none). Columns keep what the decoder set.
// Returns false when the decoder ended on such an error. A null handle does
// nothing and returns true.
bool call_dissector(host_dissector *handle, host_buffer *b, packet_info *pinfo, host_node *tree);

struct BoundsError;
// The "[Malformed Packet: NAME]" item as the last child of parent.
void add_malformed_item(host_node *parent, std::string_view protocol_name,
                        const BoundsError &error);

// Appends "[Malformed]" to the info column, one blank apart: a message that
// ended malformed says so in its summary, not only in its tree.
void mark_info_malformed(column_set &columns);

// The analyser's own fields that no decoder registers: "malformed", the
// mark a bounds error leaves. Called once the decoders have registered
// theirs, before any decoding thread starts and before a filter or an output
// names one; idempotent.
void register_host_fields();

// The id of the "malformed" field (registered by register_host_fields(), or
// here if nothing registered it yet).
int32_t malformed_field();

}  // namespace model
