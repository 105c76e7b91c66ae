// The field index as the writer gathers it: a batch's occurrences of each
// indexed field and value in one posting (a row of field_postings), so that
// a million occurrences are a few thousand rows where a row each cost the
// writer more than the messages' own rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace store {

// How an entry packs a position and a message: position << POSTING_SHIFT | the
// message's id less the posting's first. A posting spans fewer messages than
// this; positions take the bits above (a tree holds at most 2^31 items).
inline constexpr int POSTING_SHIFT = 20;
inline constexpr int64_t POSTING_SPAN = int64_t(1) << POSTING_SHIFT;

// A field's value as a posting's key: none, an integer, a text or bytes.
enum class PostedKind : uint8_t { none, integer, text, bytes };

struct PostingKey {
  int64_t field_id = 0;
  PostedKind kind = PostedKind::none;
  int64_t integer = 0;
  std::string text;  // a text's or bytes' value
};

// Looked up by a view of the value, without a string made for each entry.
struct PostingKeyView {
  int64_t field_id = 0;
  PostedKind kind = PostedKind::none;
  int64_t integer = 0;
  std::string_view text;
};

struct PostingOrder {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A &a, const B &b) const {
    if (a.field_id != b.field_id) return a.field_id < b.field_id;
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.integer != b.integer) return a.integer < b.integer;
    return std::string_view(a.text) < std::string_view(b.text);
  }
};

struct Posting {
  int64_t first_message_id = 0;
  std::string entries;  // the JSON array, its closing bracket still to come
};

// The postings of one batch, in key order.
class Postings {
 public:
  // One occurrence; a posting that would span too many messages is moved to
  // `full` and a new one begun.
  void add(const PostingKeyView &key, int64_t message_id, uint32_t position) {
    auto found = open_.find(key);
    if (found != open_.end() && message_id - found->second.first_message_id >= POSTING_SPAN) {
      full_.emplace_back(found->first, std::move(found->second));
      open_.erase(found);
      found = open_.end();
    }
    if (found == open_.end())
      found = open_.emplace(PostingKey{key.field_id, key.kind, key.integer, std::string(key.text)},
                            Posting{message_id, "["}).first;
    Posting &p = found->second;
    if (p.entries.size() > 1) p.entries += ',';
    p.entries += std::to_string((int64_t(position) << POSTING_SHIFT) | (message_id - p.first_message_id));
  }
  bool empty() const { return open_.empty() && full_.empty(); }
  // Each posting (key, first message id, whole JSON array), then none are left.
  template <class Write>
  void drain(const Write &write) {
    for (auto &[key, posting] : full_) write(key, posting.first_message_id, posting.entries += ']');
    for (auto &[key, posting] : open_) write(key, posting.first_message_id, posting.entries += ']');
    full_.clear();
    open_.clear();
  }

 private:
  std::map<PostingKey, Posting, PostingOrder> open_;
  std::vector<std::pair<PostingKey, Posting>> full_;
};

}  // namespace store
