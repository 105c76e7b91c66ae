// Pieces of messages that are still incomplete, kept across frames under a
// memory bound: when it is exceeded the oldest message goes, and what went is
// reported so the frame that caused it can say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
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
// recognise retransmissions without growing with the capture. Every DATA
// chunk asks and most add, so this is one probe into an open-addressing
// table over a ring of the keys in arrival order, with no allocation after
// construction. The key type supplies `uint64_t hash_key(const Key &)`.
// The table keeps each probe run ordered by home slot (Robin Hood), so a
// lookup stops at the first slot whose key lives nearer its home than the
// one looked for, and a removal shifts back only up to the first key at its
// home: hashes that put a sender's consecutive keys in neighbouring slots
// (one cache line for several, see hash_with_direction) then cost no long
// walks.
template <typename Key>
class RecentKeys {
 public:
  explicit RecentKeys(std::size_t capacity = 16384)
      : capacity_(std::max<std::size_t>(capacity, 1)), ring_(zeroed<Entry>(capacity_)) {
    // At most an eighth full: keys come in blocks of neighbours (see
    // above), and at half full a block that met another walked about 20
    // slots a probe (430 instructions a DATA chunk, 205 at an eighth).
    std::size_t slots = 2;
    while (slots < 8 * capacity_) slots *= 2;
    slots_ = zeroed<Slot>(slots);
    mask_ = slots - 1;
  }
  // The frame of an earlier sighting, or 0.
  uint64_t seen(const Key &key) const { return seen(key, hash_key(key)); }
  // The same with the key's hash_key(key) given.
  uint64_t seen(const Key &key, uint64_t full_hash) const {
    const std::size_t i = find(key, uint32_t(full_hash));
    return i == NOT_FOUND ? 0 : ring_[slots_[i].at - 1].frame;
  }
  void remember(const Key &key, uint64_t frame) { remember_if_new(key, frame); }
  // One probe for what seen() then remember() would do: the frame of an
  // earlier sighting with nothing changed, or 0 with the key remembered.
  uint64_t remember_if_new(const Key &key, uint64_t frame) {
    return remember_if_new(key, frame, hash_key(key));
  }
  uint64_t remember_if_new(const Key &key, uint64_t frame, uint64_t full_hash) {
    const uint32_t hash = uint32_t(full_hash);
    if (const std::size_t i = find(key, hash); i != NOT_FOUND) return ring_[slots_[i].at - 1].frame;
    if (size_ == capacity_) {
      unlink(oldest_);
      oldest_ = next(oldest_);
      --size_;
    }
    std::size_t place = oldest_ + size_;
    if (place >= capacity_) place -= capacity_;
    // Field by field: an entry built whole on the stack and copied was read
    // back across the stores just made, a stall on every key.
    Entry &entry = ring_[place];
    entry.key = key;
    entry.frame = frame;
    entry.hash = hash;
    insert({uint32_t(place + 1), hash});
    ++size_;
    // The next key remembered unlinks the oldest: its slot is fetched
    // meanwhile.
    if (size_ == capacity_) __builtin_prefetch(&slots_[ring_[oldest_].hash & mask_], 1);
    return 0;
  }
  std::size_t size() const { return size_; }

 private:
  static constexpr uint32_t EMPTY = 0;
  static constexpr std::size_t NOT_FOUND = SIZE_MAX;
  struct Entry {
    Key key{};
    uint64_t frame = 0;
    uint32_t hash = 0;
  };
  // The hash kept beside the ring index, so probes and removals read the
  // ring only for a likely match.
  struct Slot {
    uint32_t at = EMPTY;  // the ring entry's index plus one
    uint32_t hash = 0;
  };
  // Room for `count` values whose zero bytes are their empty state, from
  // pages the kernel maps only once written: the sequential stage's 2 MiB of
  // tables were written whole at start-up (a third of a -j 8 run's start).
  struct Free {
    void operator()(void *p) const { std::free(p); }
  };
  template <typename T>
  static std::unique_ptr<T[], Free> zeroed(std::size_t count) {
    void *room = std::calloc(count, sizeof(T));
    if (!room) throw std::bad_alloc();
    return std::unique_ptr<T[], Free>(static_cast<T *>(room));
  }

  std::size_t next(std::size_t at) const { return at + 1 == capacity_ ? 0 : at + 1; }
  // How far slot i lies from the home of the key it holds.
  std::size_t distance(const Slot &slot, std::size_t i) const { return (i - slot.hash) & mask_; }

  // The slot holding `key`, or NOT_FOUND.
  std::size_t find(const Key &key, uint32_t hash) const {
    for (std::size_t i = hash & mask_, d = 0;; i = (i + 1) & mask_, ++d) {
      const Slot &slot = slots_[i];
      // A key nearer its home than this one would be: this one is not here.
      if (slot.at == EMPTY || distance(slot, i) < d) return NOT_FOUND;
      if (slot.hash == hash && ring_[slot.at - 1].key == key) return i;
    }
  }

  // Places a slot, moving on each key it passes that lies nearer its home.
  void insert(Slot slot) {
    for (std::size_t i = slot.hash & mask_, d = 0;; i = (i + 1) & mask_, ++d) {
      Slot &here = slots_[i];
      if (here.at == EMPTY) {
        here = slot;
        return;
      }
      if (const std::size_t theirs = distance(here, i); theirs < d) {
        std::swap(here, slot);
        d = theirs;
      }
    }
  }

  // Removes ring entry `at` from the table, shifting the rest of its probe
  // run back by one up to the first key at its home.
  void unlink(std::size_t at) {
    std::size_t i = ring_[at].hash & mask_;
    while (slots_[i].at != at + 1) i = (i + 1) & mask_;
    for (std::size_t j = (i + 1) & mask_; slots_[j].at != EMPTY && distance(slots_[j], j) > 0;
         j = (j + 1) & mask_) {
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
  }

  std::size_t capacity_;
  std::unique_ptr<Entry[], Free> ring_;  // arrival order from oldest_, size_ entries
  std::unique_ptr<Slot[], Free> slots_;
  std::size_t mask_ = 0;
  std::size_t oldest_ = 0;
  std::size_t size_ = 0;
};

}  // namespace dissectors
