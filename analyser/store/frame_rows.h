// The rows one frame gives the store, built where the frame was decoded (a
// decoding thread) and packed into bytes that the writer unpacks, in frame
// order, into its INSERTs. Nothing in the packed bytes points back into the
// packet, so they outlive it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message_rows.h"
#include "packet.h"

namespace model {
struct FieldInfo;
}

namespace store {

// What the summary line shows of a frame.
struct FrameRow {
  uint64_t number = 0;
  int64_t seconds = 0;  // capture time, UTC
  uint32_t nanoseconds = 0;
  int64_t length = 0;  // on the wire
  std::string_view source;
  std::string_view destination;
  std::string_view protocol;
  std::string_view info;
};

// How a field occurrence's value reads as text in `fields.display`; the
// numbers are schema.sql's shape_fields.display.
enum class Display : uint8_t {
  none = 0,
  label = 1,
  boolean = 2,
  value_table = 3,
  decimal = 4,
  hex2 = 5,
  hex4 = 6,
  hex8 = 7,
  itself = 8,
  bytes = 9,  // a blob, kept beside the array (JSON holds no bytes): its hex digits
};

// How an occurrence of field f whose value is of the given type reads (as
// field export writes it with value texts).
Display display_of(const model::FieldInfo &f, model::ValueType type);

// s as a JSON string, appended to out.
void append_json_string(std::string &out, std::string_view s);

// What a packed frame holds, at its head: the writer gives each batch of
// frames its ids from these before the rows are built.
struct FrameCounts {
  uint32_t bytes = 0;  // the packed frame's, head included
  uint32_t messages = 0;
};

// Packs frames: one per decoding thread (it keeps scratch space).
class FramePacker {
 public:
  // indexed: the registry ids of the fields whose occurrences go into the
  // field index.
  explicit FramePacker(const std::vector<int32_t> &indexed);
  // The frame's rows, appended to out.
  void pack(const FrameRow &row, const model::Packet &packet, std::string &out);

 private:
  // Whether the occurrence goes into the field index: an indexed field's.
  bool indexes(const host_node &n) const {
    return std::size_t(n.field) < indexed_.size() && indexed_[std::size_t(n.field)];
  }
  MessageFieldIds ids_;
  std::vector<uint8_t> indexed_;  // by registry field id
  std::vector<MessageRow> rows_;
  std::vector<FieldOccurrence> occurrences_;
  std::vector<int32_t> counts_;
  std::string json_, bytes_;
};

// One field of a message's shape: its registry id and how it reads.
struct ShapeField {
  int32_t field;
  Display display;
};

// An occurrence of an indexed field: where it is in the message, its value.
struct IndexEntry {
  int32_t field = 0;
  uint32_t position = 0;
  std::optional<int64_t> integer;  // else text, or bytes when `bytes`, or none
  std::string_view text;
  bool bytes = false;
  bool none = false;
};

// A packed message as the writer reads it: its row, then its shape and
// values; views point into the packed bytes.
struct PackedMessage : MessageRow {
  std::string_view shape;   // the packed ShapeFields: also the shape's key
  std::string_view values;  // JSON array ([offset, length] into `bytes` for a bytes value)
  std::optional<std::string_view> bytes;  // the bytes values, one after another
  std::vector<IndexEntry> index_entries;
};

// Reads packed frames back, one after another.
class FrameReader {
 public:
  explicit FrameReader(std::string_view packed) : at_(packed) {}
  // The next frame's row and its messages (their views into the packed
  // bytes); false at the end.
  bool next(FrameRow &row, std::vector<PackedMessage> &messages);

 private:
  std::string_view at_;
};

// The fields of a packed shape.
std::vector<ShapeField> shape_fields(std::string_view shape);

}  // namespace store
