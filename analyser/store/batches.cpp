// The Store as its callers see it: rows packed into batches on the caller's
// thread, written by a thread of its own (DatabaseWriter, in store.cpp); with
// part threads, each batch's frames are first made into a part of the
// database in memory, which the writing thread copies in whole.
#include "store.h"

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "database_writer.h"
#include "packed_bytes.h"
#include "time_text.h"

namespace store {
namespace {

// Frames a batch holds before it goes on: the hand-over costs nothing
// measurable per frame, and a live capture's rows do not wait long.
constexpr int BATCH_FRAMES = 1000;
// Or this many bytes of rows (the expert view's findings come in bursts).
constexpr std::size_t BATCH_BYTES = std::size_t(1) << 20;
// Batches on their way (queued, in a part, waiting to be copied in) beyond
// one a part thread before the caller waits: the memory they hold stays a
// few MiB a thread however far decoding runs ahead.
constexpr std::size_t BATCHES_QUEUED = 4;

// What each record of a batch's other rows is.
enum class Record : uint8_t { finding, call };

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  return model::rfc3339_text(int64_t(now), 0);
}

struct CaptureStart {
  int64_t id = 0;
  std::string file, now;
};

// Rows in frame order: a capture's start (first, when the batch has one),
// its frames, then the rest.
struct Batch {
  uint64_t number = 0;
  std::optional<CaptureStart> capture;
  int64_t capture_id = 0;  // of the frames
  FirstIds first;
  int frames = 0;
  std::string packed_frames;
  std::string records;  // findings and calls
  std::vector<std::unique_ptr<files::SpilledBytes>> documents;  // statistics documents, after them
  PartImage part;       // the frames as a part, when a part thread made it
  std::string part_error;
};

// The records of a batch into the database, in their order.
void write_records(DatabaseWriter &db, std::string_view records) {
  Unpacked u(records);
  while (!records.empty()) {
    switch (Record(u.number<uint8_t>())) {
      case Record::finding: {
        Finding f;
        f.frame = u.number<uint64_t>();
        u.optional(f.message_index);
        f.time = u.text();
        f.severity = u.text();
        f.code = u.text();
        f.protocol = u.text();
        f.key = u.text();
        u.optional(f.port);
        u.optional(f.efa);
        u.optional(f.call_ref);
        f.text = u.text();
        db.add_finding(f);
        break;
      }
      case Record::call: {
        Call c;
        c.kind = u.text();
        c.key = u.text();
        u.optional(c.port);
        u.optional(c.efa);
        u.optional(c.call_ref);
        u.optional(c.first_frame);
        u.optional(c.last_frame);
        u.optional(c.duration);
        c.detail = u.text();
        db.add_call(c);
        break;
      }
    }
  }
}

}  // namespace

const std::vector<std::string> &default_indexed_fields() {
  static const std::vector<std::string> fields = {
      "v5ua.l3_adress",          "v5ua.l3_msg_type",         "v5ua.efa",
      "v5ua.l3_cause_type",      "v5ua.l3_reject_cause_type", "q931.cause_value"};
  return fields;
}

struct Store::Impl {
  std::unique_ptr<DatabaseWriter> db;
  std::vector<std::unique_ptr<DatabaseWriter>> parts;  // one a part thread

  // The caller's side.
  std::unique_ptr<Batch> batch = std::make_unique<Batch>();
  int64_t next_capture_id = 0;
  int64_t capture_id = 0;
  FirstIds next;  // the ids of the next frame's rows
  uint64_t batches_sent = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Batch>> to_build;         // for the part threads
  std::map<uint64_t, std::unique_ptr<Batch>> to_write;  // by number
  std::size_t on_their_way = 0;
  uint64_t next_to_write = 0;
  bool closing = false;    // no batch comes after those sent
  bool abandoned = false;  // drop what is not written
  std::vector<std::thread> threads;
  // Set by the writing thread once closing: what finish returns. The index
  // builds run there too, in the memory that the rows' writing freed.
  bool finished = false;
  std::string finish_error;

  std::size_t most_on_their_way() const { return BATCHES_QUEUED + parts.size(); }

  void build_parts(DatabaseWriter &part) {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return !to_build.empty() || closing; });
      if (abandoned || to_build.empty()) return;
      std::unique_ptr<Batch> b = std::move(to_build.front());
      to_build.pop_front();
      lock.unlock();
      if (!b->packed_frames.empty()) {
        part.start_part(b->capture_id, b->first);
        part.add_frames(b->packed_frames);
        b->part = part.finish_part();
        if (part.failed()) b->part_error = part.error();
      }
      lock.lock();
      const uint64_t number = b->number;
      to_write.emplace(number, std::move(b));
      changed.notify_all();
    }
  }

  void write(Batch &b) {
    if (!b.part_error.empty()) db->fail(b.part_error);
    if (db->failed()) return;
    if (b.capture) db->begin_capture(b.capture->id, b.capture->file, b.capture->now);
    if (b.part.bytes)
      db->merge_part(std::move(b.part), b.frames);
    else if (!b.packed_frames.empty())
      db->add_frames(b.packed_frames);
    write_records(*db, b.records);
    for (const auto &d : b.documents) db->add_stats_document(*d);
  }

  void write_batches() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] {
        return to_write.count(next_to_write) || (closing && on_their_way == 0) || abandoned;
      });
      if (abandoned) return;
      auto found = to_write.find(next_to_write);
      if (found == to_write.end()) {
        lock.unlock();
        finished = db->finish(finish_error);
        return;
      }
      std::unique_ptr<Batch> b = std::move(found->second);
      to_write.erase(found);
      lock.unlock();
      write(*b);
      b.reset();
      lock.lock();
      ++next_to_write;
      --on_their_way;
      changed.notify_all();
    }
  }

  void send_batch() {
    if (!batch->capture && batch->packed_frames.empty() && batch->records.empty() &&
        batch->documents.empty())
      return;
    batch->number = batches_sent++;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [this] { return on_their_way < most_on_their_way(); });
      ++on_their_way;
      if (parts.empty())
        to_write.emplace(batch->number, std::move(batch));
      else
        to_build.push_back(std::move(batch));
    }
    changed.notify_all();
    batch = std::make_unique<Batch>();
    batch->capture_id = capture_id;
    batch->first = next;
  }

  // What becomes of the batches not yet written when the threads stop.
  enum class Unwritten { written, dropped };
  void stop(Unwritten unwritten) {
    {
      std::lock_guard lock(mutex);
      closing = true;
      abandoned = unwritten == Unwritten::dropped;
    }
    changed.notify_all();
    for (std::thread &t : threads) t.join();
    threads.clear();
  }

  Packed record(Record r) {
    if (batch->records.size() + batch->packed_frames.size() >= BATCH_BYTES) send_batch();
    Packed p(batch->records);
    p.number(uint8_t(r));
    return p;
  }
};

std::unique_ptr<Store> Store::open(const std::string &path, const OpenSettings &settings,
                                   std::string &error) {
  auto db = DatabaseWriter::open(path, settings, error);
  if (!db) return nullptr;
  auto impl = std::make_unique<Impl>();
  for (int i = 0; i < settings.part_threads; ++i) {
    auto part = DatabaseWriter::open_part(*db, error);
    if (!part) return nullptr;
    impl->parts.push_back(std::move(part));
  }
  impl->next_capture_id = db->next_capture_id();
  impl->db = std::move(db);
  Impl *s = impl.get();
  for (auto &part : impl->parts) {
    DatabaseWriter *p = part.get();
    impl->threads.emplace_back([s, p] { s->build_parts(*p); });
  }
  impl->threads.emplace_back([s] { s->write_batches(); });
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() { impl_->stop(Impl::Unwritten::dropped); }

const std::vector<int32_t> &Store::indexed_fields() const { return impl_->db->indexed_fields(); }

const std::string &Store::notice() const { return impl_->db->notice(); }

void Store::begin_capture(std::string_view file_name) {
  Impl &s = *impl_;
  s.send_batch();
  const int64_t id = s.next_capture_id++;
  s.capture_id = s.batch->capture_id = id;
  // Out of range, the writer refuses it (and the ids are never used).
  const int64_t first = (id > 0 && id < (int64_t(1) << 31)) ? (id << 32) + 1 : 1;
  s.next = s.batch->first = FirstIds{first, first};
  s.batch->capture = CaptureStart{id, std::string(file_name), utc_now()};
}

void Store::add_frames(std::string_view packed) {
  Impl &s = *impl_;
  Batch &b = *s.batch;
  b.packed_frames.append(packed);
  while (packed.size() >= sizeof(FrameCounts)) {
    FrameCounts c;
    std::memcpy(&c, packed.data(), sizeof c);
    packed.remove_prefix(c.bytes);
    ++s.next.frame;
    s.next.message += c.messages;
    ++b.frames;
  }
  if (b.frames >= BATCH_FRAMES || b.packed_frames.size() >= BATCH_BYTES) s.send_batch();
}

void Store::add_finding(const Finding &f) {
  Packed p = impl_->record(Record::finding);
  p.number(f.frame);
  p.optional(f.message_index);
  p.text(f.time);
  p.text(f.severity);
  p.text(f.code);
  p.text(f.protocol);
  p.text(f.key);
  p.optional(f.port);
  p.optional(f.efa);
  p.optional(f.call_ref);
  p.text(f.text);
}

void Store::add_call(const Call &c) {
  Packed p = impl_->record(Record::call);
  p.text(c.kind);
  p.text(c.key);
  p.optional(c.port);
  p.optional(c.efa);
  p.optional(c.call_ref);
  p.optional(c.first_frame);
  p.optional(c.last_frame);
  p.optional(c.duration);
  p.text(c.detail);
}

void Store::add_stats_document(std::unique_ptr<files::SpilledBytes> document) {
  impl_->batch->documents.push_back(std::move(document));
}

bool Store::finish(std::string &error) {
  Impl &s = *impl_;
  s.send_batch();
  s.stop(Impl::Unwritten::written);
  error = s.finish_error;
  return s.finished;
}

}  // namespace store
