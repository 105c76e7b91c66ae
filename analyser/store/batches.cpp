// The Store as its callers see it: rows packed into batches on the caller's
// thread, written by a thread of its own (DatabaseWriter, in store.cpp).
#include "store.h"

#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "database_writer.h"
#include "packed_bytes.h"
#include "time_text.h"

namespace store {
namespace {

// Frames a batch holds before it goes to the writing thread: the hand-over
// costs nothing measurable per frame, and the thread never waits long for
// rows a live capture trickles in.
constexpr int BATCH_FRAMES = 1000;
// Or this many bytes of rows (the expert view's findings come in bursts).
constexpr std::size_t BATCH_BYTES = std::size_t(1) << 20;
// Batches waiting for the writing thread before the caller waits: the
// memory they hold stays a few MiB however far decoding runs ahead.
constexpr std::size_t BATCHES_QUEUED = 4;

// What each record of a batch is.
enum class Record : uint8_t { capture, frames, finding, call, stats };

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  return model::rfc3339_text(int64_t(now), 0);
}

// The records of one batch into the database, in their order.
void write_batch(DatabaseWriter &db, std::string_view batch) {
  Unpacked u(batch);
  while (!batch.empty()) {
    switch (Record(u.number<uint8_t>())) {
      case Record::capture: {
        const std::string_view file = u.text();
        db.begin_capture(file, u.text());
        break;
      }
      case Record::frames:
        db.add_frames(u.text());
        break;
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
      case Record::stats:
        db.add_stats_document(u.text());
        break;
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

// The caller's side packs rows into a batch; the writing thread takes whole
// batches, in order, into the database.
struct Store::Impl {
  std::unique_ptr<DatabaseWriter> db;
  std::string batch;
  int batch_frames = 0;

  std::mutex mutex;
  std::condition_variable queued, taken;
  std::deque<std::string> queue;    // full batches, oldest first
  std::vector<std::string> spare;   // written batches, their memory kept for the next
  bool closing = false;             // no batch comes after those queued
  bool abandoned = false;           // drop what is queued
  std::thread thread;
  // Set by the writing thread once closing: what finish returns. The index
  // builds run there too, in the memory that the rows' writing freed.
  bool finished = false;
  std::string finish_error;

  void write_queued() {
    std::unique_lock lock(mutex);
    for (;;) {
      queued.wait(lock, [this] { return !queue.empty() || closing; });
      if (abandoned) return;
      if (queue.empty()) {
        lock.unlock();
        finished = db->finish(finish_error);
        return;
      }
      std::string next = std::move(queue.front());
      queue.pop_front();
      taken.notify_one();
      lock.unlock();
      if (!db->failed()) write_batch(*db, next);
      next.clear();
      lock.lock();
      spare.push_back(std::move(next));
    }
  }

  void send_batch() {
    if (batch.empty()) return;
    std::unique_lock lock(mutex);
    taken.wait(lock, [this] { return queue.size() < BATCHES_QUEUED; });
    queue.push_back(std::move(batch));
    batch.clear();
    if (!spare.empty()) {
      batch = std::move(spare.back());
      spare.pop_back();
    }
    batch_frames = 0;
    queued.notify_one();
  }

  void stop(bool drop) {
    if (!thread.joinable()) return;
    {
      std::lock_guard lock(mutex);
      closing = true;
      abandoned = drop;
    }
    queued.notify_one();
    thread.join();
  }

  // A new record of the batch, which goes first if it is full.
  Packed record(Record r) {
    if (batch.size() >= BATCH_BYTES) send_batch();
    Packed p(batch);
    p.number(uint8_t(r));
    return p;
  }
};

std::unique_ptr<Store> Store::open(const std::string &path, const OpenSettings &settings,
                                   std::string &error) {
  auto db = DatabaseWriter::open(path, settings, error);
  if (!db) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->db = std::move(db);
  Impl *s = impl.get();
  impl->thread = std::thread([s] { s->write_queued(); });
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() { impl_->stop(true); }

const std::vector<int32_t> &Store::indexed_fields() const { return impl_->db->indexed_fields(); }

void Store::begin_capture(std::string_view file_name) {
  Packed p = impl_->record(Record::capture);
  p.text(file_name);
  p.text(utc_now());
}

void Store::add_frames(std::string_view packed) {
  Impl &s = *impl_;
  s.record(Record::frames).text(packed);
  if (++s.batch_frames >= BATCH_FRAMES) s.send_batch();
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

void Store::add_stats_document(std::string_view json) {
  impl_->record(Record::stats).text(json);
}

bool Store::finish(std::string &error) {
  Impl &s = *impl_;
  s.send_batch();
  s.stop(false);
  error = s.finish_error;
  return s.finished;
}

}  // namespace store
