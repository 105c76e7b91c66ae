// Pieces of messages that are still incomplete, kept across frames under a
// memory bound: when it is exceeded the oldest message goes, and what went is
// reported so the frame that caused it can say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dissectors {

struct Piece {
  uint64_t frame = 0;
  uint8_t flags = 0;  // the carrier's own bits (B/E of a DATA chunk, more-fragments)
  uint32_t ppid = 0;
  std::vector<uint8_t> bytes;
};

// A message dropped from a store to stay within its bound.
struct LostMessage {
  std::string what;
  uint64_t first_frame = 0;
  std::size_t pieces = 0;
  std::size_t bytes = 0;
};

struct ReassemblyLimits {
  std::size_t max_bytes = 8u << 20;
  std::size_t max_messages = 4096;
  // Pieces cost far more than their bytes when they are tiny, and finding
  // whether a message is complete walks its pieces: both are bounded by count
  // too. Real messages come in tens of pieces.
  std::size_t max_pieces = 65536;
  std::size_t max_pieces_per_message = 1024;
};

// Incomplete messages by key; each holds its pieces by position (byte offset,
// TSN or fragment sequence number).
template <typename Key>
class PieceStore {
 public:
  struct Message {
    std::map<uint32_t, Piece> pieces;
    uint64_t sequence = 0;  // arrival of its first piece; the oldest goes first
    std::size_t bytes = 0;
    bool total_known = false;  // IP: the last fragment was seen
    uint32_t total = 0;
  };

  explicit PieceStore(ReassemblyLimits limits = {}) : limits_(limits) {}

  Message *find(const Key &key) {
    auto it = messages_.find(key);
    return it == messages_.end() ? nullptr : &it->second;
  }

  Message &get(const Key &key) {
    auto [it, made] = messages_.try_emplace(key);
    if (made) it->second.sequence = ++sequence_;
    return it->second;
  }

  // Adds a piece at `position`; a piece already there is kept and returned
  // instead (a duplicate or a retransmission).
  const Piece *add(Message &m, uint32_t position, Piece piece) {
    auto [it, made] = m.pieces.try_emplace(position, std::move(piece));
    if (!made) return &it->second;
    m.bytes += it->second.bytes.size();
    bytes_ += it->second.bytes.size();
    ++pieces_;
    return nullptr;
  }

  void remove_piece(Message &m, uint32_t position) {
    auto it = m.pieces.find(position);
    if (it == m.pieces.end()) return;
    m.bytes -= it->second.bytes.size();
    bytes_ -= it->second.bytes.size();
    --pieces_;
    m.pieces.erase(it);
  }

  void erase(const Key &key) {
    auto it = messages_.find(key);
    if (it == messages_.end()) return;
    bytes_ -= it->second.bytes;
    pieces_ -= it->second.pieces.size();
    messages_.erase(it);
  }

  // Drops the oldest messages while over the limits, `keep` last of all.
  // Returns false when `keep` itself had to go.
  bool enforce_limits(const Key &keep, const std::function<std::string(const Key &)> &describe,
                      std::vector<LostMessage> &lost) {
    auto drop = [&](typename std::map<Key, Message>::iterator it) {
      const Message &m = it->second;
      uint64_t first = m.pieces.empty() ? 0 : UINT64_MAX;
      for (const auto &entry : m.pieces) first = std::min(first, entry.second.frame);
      lost.push_back({describe(it->first), first, m.pieces.size(), m.bytes});
      erase(Key(it->first));
    };
    // Only the message just added to can have grown past its own bound.
    if (auto it = messages_.find(keep);
        it != messages_.end() && it->second.pieces.size() > limits_.max_pieces_per_message) {
      drop(it);
      return false;
    }
    bool kept = true;
    while (bytes_ > limits_.max_bytes || messages_.size() > limits_.max_messages ||
           pieces_ > limits_.max_pieces) {
      auto oldest = messages_.end();
      for (auto it = messages_.begin(); it != messages_.end(); ++it)
        if (!(it->first == keep) &&
            (oldest == messages_.end() || it->second.sequence < oldest->second.sequence))
          oldest = it;
      if (oldest == messages_.end()) {
        oldest = messages_.find(keep);
        if (oldest == messages_.end()) break;
        kept = false;
      }
      drop(oldest);
    }
    return kept;
  }

  std::size_t bytes() const { return bytes_; }
  std::size_t size() const { return messages_.size(); }
  std::size_t pieces() const { return pieces_; }

 private:
  ReassemblyLimits limits_;
  std::map<Key, Message> messages_;
  std::size_t bytes_ = 0;
  std::size_t pieces_ = 0;
  uint64_t sequence_ = 0;
};

// The last N keys seen, each with the frame it was first seen in: enough to
// recognise retransmissions without growing with the capture.
template <typename Key>
class RecentKeys {
 public:
  explicit RecentKeys(std::size_t capacity = 16384) : capacity_(capacity) {}
  // The frame of an earlier sighting, or 0.
  uint64_t seen(const Key &key) const {
    auto it = frames_.find(key);
    return it == frames_.end() ? 0 : it->second;
  }
  void remember(const Key &key, uint64_t frame) {
    if (!frames_.try_emplace(key, frame).second) return;
    order_.push_back(key);
    if (order_.size() > capacity_) {
      frames_.erase(order_.front());
      order_.pop_front();
    }
  }

 private:
  std::size_t capacity_;
  std::map<Key, uint64_t> frames_;
  std::deque<Key> order_;
};

}  // namespace dissectors
