#include "pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "frame_decoder.h"
#include "message_items.h"
#include "session.h"

namespace pipeline {
namespace {

// What the exception being handled says; any type ends the run cleanly.
std::string current_fault() {
  try {
    throw;
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "an exception of an unknown type";
  }
}

void report_fault(Output &output, uint64_t frame, const std::string &what) {
  output.message("v5ua-decode: internal error while decoding frame " + std::to_string(frame) +
                     ": " + what + "\n",
                 LineKind::error);
}

// The worker parts of every consumer for one worker, and the frame decoding
// they see.
struct WorkerParts {
  std::vector<std::unique_ptr<WorkerPart>> parts;

  WorkerParts(const std::vector<Consumer> &consumers, const WorkerInfo &info) {
    for (const Consumer &c : consumers) parts.push_back(c.make_worker(info));
  }
  // notes: one per consumer, cleared here. show: no part hid the frame.
  Verdict frame(const DecodedFrame &frame, std::string &out, std::string *notes) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      notes[i].clear();
      const Verdict verdict = parts[i]->frame(frame, out, notes[i]);
      if (verdict != Verdict::show) {
        for (std::size_t j = i + 1; j < parts.size(); ++j) notes[j].clear();
        return verdict;
      }
    }
    return Verdict::show;
  }
};

void pass_notes(const std::vector<Consumer> &consumers, uint64_t number, const std::string *notes) {
  for (std::size_t i = 0; i < consumers.size(); ++i)
    if (consumers[i].ordered && !notes[i].empty()) consumers[i].ordered->frame(number, notes[i]);
}

void finish(const std::vector<Consumer> &consumers, const std::vector<WorkerParts *> &workers) {
  for (std::size_t i = 0; i < consumers.size(); ++i) {
    if (!consumers[i].ordered) continue;
    std::vector<WorkerPart *> parts;
    for (WorkerParts *w : workers) parts.push_back(w->parts[i].get());
    consumers[i].ordered->finish(parts);
  }
}

DecoderSettings decoder_settings(const Decoding &decoding, const Settings &settings,
                                 dissectors::SessionUse session, int32_t instance) {
  const Tree tree = !decoding.tree ? Tree::none : decoding.texts ? Tree::texts : Tree::values;
  return {tree, settings.reassembly, session, instance, decoding.message_items};
}

void keep_fields(FrameDecoder &decoder, const Decoding &decoding) {
  if (decoding.kept_fields.empty()) return;
  if (decoding.record_kept_values)
    decoder.record_only(decoding.kept_fields);
  else
    decoder.keep_only(decoding.kept_fields);
}

DecodedFrame decoded(const dissectors::FrameRecord &record, FrameDecoder &decoder) {
  return {record,           decoder.packet(),      decoder.facts(),
          decoder.source(), decoder.destination(), decoder.context(),
          decoder.packet_to_annotate()};
}

// One thread: the stages one after the other for each frame, the session
// used directly.
bool run_inline(Input &input, const Settings &settings, const Decoding &decoding,
                const std::vector<Consumer> &consumers, Output &output) {
  FrameDecoder decoder(decoder_settings(decoding, settings, dissectors::SessionUse::direct, 0));
  keep_fields(decoder, decoding);
  WorkerParts worker(consumers, WorkerInfo{0, true});
  int64_t shown = 0;
  std::vector<std::string> notes(consumers.size());
  std::string out, message;
  dissectors::FrameRecord record;
  bool ok = true;
  for (;;) {
    const Input::Next next = input.next(record, message);
    if (next == Input::Next::end) break;
    if (next == Input::Next::idle) {
      output.flush();
      continue;
    }
    if (next == Input::Next::message || next == Input::Next::notice) {
      output.message(message, line_kind(next));
      continue;
    }
    Verdict verdict = Verdict::show;
    try {
      decoder.decode(record);
      out.clear();
      verdict = worker.frame(decoded(record, decoder), out, notes.data());
      shown += verdict == Verdict::show;
      if (!out.empty()) output.frames(out);
      pass_notes(consumers, record.number, notes.data());
    } catch (...) {
      report_fault(output, record.number, current_fault());
      ok = false;
      break;
    }
    if (settings.flush_each_frame) output.flush();
    if (shown == settings.max_shown || verdict == Verdict::stop) break;
  }
  finish(consumers, {&worker});
  output.flush();
  return ok;
}

// ---- Several threads -------------------------------------------------------

// A run of consecutive frames, the unit the stages hand on.
struct Batch {
  // With texts (trees, JSON: 20 KiB a frame) small enough that a window of
  // batches stays within tens of MiB; without them a frame's output is a
  // line or a few values, and four times as many frames a batch take a
  // quarter of the hand-overs (each a wake-up that waits for a core on a
  // loaded machine).
  static constexpr std::size_t FRAMES_WITH_TEXTS = 64;
  static constexpr std::size_t FRAMES_WITHOUT_TEXTS = 256;
  static constexpr std::size_t MAX_BYTES = 1 << 20;
  static constexpr std::size_t NOT_COPIED = SIZE_MAX;
  static std::size_t frames_for(const Decoding &decoding) {
    return decoding.texts ? FRAMES_WITH_TEXTS : FRAMES_WITHOUT_TEXTS;
  }
  // The bytes' room made once, as the window fills (pages the kernel gives
  // only as they are written).
  explicit Batch(std::size_t max_frames) : frames(max_frames), decoded_frames(max_frames) {
    bytes.reserve(MAX_BYTES + 65536);
  }

  // What the reader and the sequential stage write of a frame; the workers
  // only read it, and write apart (Decoded), so that a frame's lines do not
  // have to come back from a worker's core each time the window comes round.
  // A frame to its own cache lines: no line is written by two threads.
  struct alignas(64) Frame {
    dissectors::FrameRecord record;
    std::size_t data_at = 0;  // in bytes; NOT_COPIED: where the input holds it
    dissectors::SessionLog log;
  };
  struct Decoded {
    Verdict verdict = Verdict::show;
    std::size_t output_end = 0;  // in output
  };

  uint64_t sequence = 0;
  std::vector<uint8_t> bytes;  // every frame's captured bytes, unless the input holds them
  // The input holds the frames (Input::hold): they stay where it keeps
  // them, and this batch's room there is given back up to `give_back`
  // once the batch is written.
  bool input_holds = false;
  std::size_t held_bytes = 0;
  uint64_t give_back = 0;
  // The output goes out once this batch is written: the input had nothing
  // more waiting after it (live), or each frame goes out at once (-l).
  bool flush_after = false;
  std::vector<Frame> frames;  // room for a batch's most
  std::vector<Decoded> decoded_frames;  // the workers' part, one a frame
  std::size_t count = 0;
  struct Line {
    std::string text;
    LineKind kind;
  };
  std::vector<Line> messages;  // for standard error, after the frames
  // A fault of this program in frame `count` (the frames before it stand).
  bool failed = false;
  uint64_t failed_frame = 0;
  std::string failure;
  std::string output;
  std::vector<std::string> notes;  // count x consumers
  bool decoded = false;

  void clear() {
    bytes.clear();
    held_bytes = 0;
    give_back = 0;
    flush_after = false;
    count = 0;
    messages.clear();
    failed = false;
    failure.clear();
    output.clear();
    decoded = false;
  }
  bool full() const { return count == frames.size() || bytes.size() + held_bytes >= MAX_BYTES; }
  void add(const dissectors::FrameRecord &record) {
    Frame &f = frames[count++];
    f.record = record;
    if (input_holds) {
      f.data_at = NOT_COPIED;
      held_bytes += record.captured;
      return;
    }
    f.data_at = bytes.size();
    bytes.insert(bytes.end(), record.data, record.data + record.captured);
  }
  // The frames' data pointers, once bytes no longer grows.
  void seal() {
    for (std::size_t i = 0; i < count; ++i)
      if (frames[i].data_at != NOT_COPIED) frames[i].record.data = bytes.data() + frames[i].data_at;
  }
};

class Threaded {
 public:
  Threaded(const Settings &settings, const Decoding &decoding, const std::vector<Consumer> &consumers,
           Output &output)
      : settings_(settings), decoding_(decoding), consumers_(consumers), output_(output),
        recorder_({.tree = Tree::none,
                   .reassembly = settings.reassembly,
                   .session = dissectors::SessionUse::record}) {
    const std::size_t window = std::size_t(2 * settings.threads + 2);
    batches_.reserve(window);
    for (std::size_t i = 0; i < window; ++i) batches_.emplace_back(Batch::frames_for(decoding));
  }

  bool run(Input &input) {
    input_ = &input;
    // Live frames stay in the capture queue's ring until written, no copy.
    const bool holding = input.hold();
    for (Batch &b : batches_) b.input_holds = holding;
    std::vector<std::unique_ptr<WorkerParts>> parts;
    for (int32_t i = 0; i < settings_.threads; ++i)
      parts.push_back(std::make_unique<WorkerParts>(consumers_, WorkerInfo{i, false}));
    std::vector<std::thread> workers;
    for (int32_t i = 0; i < settings_.threads; ++i)
      workers.emplace_back([this, i, &parts] { work(i, *parts[std::size_t(i)]); });
    std::thread writer([this] { write(); });
    std::thread sequencer([this] { sequence_batches(); });
    read(input);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reading_done_ = true;
    }
    sequence_ready_.notify_one();
    sequencer.join();
    for (auto &t : workers) t.join();
    writer.join();
    if (holding) input.release();
    std::vector<WorkerParts *> all;
    for (auto &p : parts) all.push_back(p.get());
    finish(consumers_, all);
    output_.flush();
    return ok_;
  }

 private:
  Batch &slot(uint64_t sequence) { return batches_[sequence % batches_.size()]; }

  // The caller's thread: the input, its frames copied into batches. The
  // sequential stage runs on a thread of its own (sequence_batches), so that
  // reading and the session's walk take two cores, not one.
  void read(Input &input) {
    Batch *batch = nullptr;
    dissectors::FrameRecord record;
    std::string message;
    // Frames handed on in full batches since the output last went out.
    bool unflushed = false;
    for (;;) {
      if (!batch && !(batch = take_free())) return;  // stopped
      const Input::Next next = input.next(record, message);
      if (next == Input::Next::end) break;
      if (next == Input::Next::idle) {
        // Live: what is decoded goes out now, not while frames queue up (a
        // write a batch held a backlog's decoding to less than one thread's).
        if (batch->count || unflushed) {
          batch->flush_after = settings_.flush_when_idle;
          unflushed = false;
          hand_to_sequencer(batch);
        }
        continue;
      }
      if (next == Input::Next::message || next == Input::Next::notice) {
        batch->messages.push_back({message, line_kind(next)});
        hand_to_sequencer(batch);
        continue;
      }
      batch->add(record);
      // Live, a batch goes on once the input has nothing more waiting (idle,
      // above): as frames queue up they travel together, and a frame that
      // comes alone is out as soon. A batch a frame cost a hand-over per
      // frame, slower than one thread (twice the drops with -j 8).
      if (settings_.flush_each_frame) {
        batch->flush_after = true;
        hand_to_sequencer(batch);
      } else if (batch->full()) {
        unflushed = true;
        hand_to_sequencer(batch);
      }
    }
    if (batch && (batch->count || !batch->messages.empty()))
      hand_to_sequencer(batch);
    else if (batch)
      give_back_unused();
  }

  void hand_to_sequencer(Batch *&batch) {
    batch->seal();
    if (batch->input_holds && batch->count) batch->give_back = input_->handed_out();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      to_sequence_.push_back(batch);
      ++read_sequence_;
    }
    sequence_ready_.notify_one();
    batch = nullptr;
  }

  // The sequential stage's thread: each batch in turn, the session asked
  // what decoding its frames asks it (recorded in each frame's log), then on
  // to the workers. After a fault here the reading stops; the batches
  // already read go on empty, so the writer can let them go.
  void sequence_batches() {
    bool failed = false;
    for (;;) {
      Batch *batch = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        sequence_ready_.wait(lock, [&] { return !to_sequence_.empty() || reading_done_; });
        if (to_sequence_.empty()) break;
        batch = to_sequence_.front();
        to_sequence_.pop_front();
      }
      if (failed) {
        batch->count = 0;
        batch->messages.clear();
      } else {
        failed = !sequence(*batch);
      }
      if (failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_stopped_ = true;
      }
      if (failed) free_slot_.notify_all();
      hand_on(batch);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sequencing_done_ = true;
    }
    work_ready_.notify_all();
    batch_done_.notify_all();
  }

  // False: a fault of this program in one of the batch's frames; the batch
  // ends before it.
  bool sequence(Batch &batch) {
    for (std::size_t i = 0; i < batch.count; ++i) {
      Batch::Frame &frame = batch.frames[i];
      frame.log.clear();
      try {
        recorder_.decode(frame.record, &frame.log);
      } catch (...) {
        batch.count = i;
        batch.failed = true;
        batch.failed_frame = frame.record.number;
        batch.failure = current_fault();
        batch.messages.clear();
        return false;
      }
    }
    return true;
  }

  Batch *take_free() {
    std::unique_lock<std::mutex> lock(mutex_);
    Batch &b = slot(read_sequence_);
    free_slot_.wait(lock, [&] { return stop_ || reading_stopped_ || in_use_ < batches_.size(); });
    if (stop_ || reading_stopped_) return nullptr;
    ++in_use_;
    b.clear();
    b.sequence = read_sequence_;
    return &b;
  }
  void give_back_unused() {
    std::lock_guard<std::mutex> lock(mutex_);
    --in_use_;
  }
  void hand_on(Batch *batch) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(batch);
      ++next_sequence_;
    }
    work_ready_.notify_one();
  }

  void work(int32_t index, WorkerParts &parts) {
    FrameDecoder decoder(
        decoder_settings(decoding_, settings_, dissectors::SessionUse::replay, index));
    keep_fields(decoder, decoding_);
    for (;;) {
      Batch *batch = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // After a fault batches still come until the reader sees it; they
        // are taken, not decoded, so the writer can let them go.
        work_ready_.wait(lock, [&] { return !queue_.empty() || sequencing_done_; });
        if (queue_.empty()) return;
        batch = queue_.front();
        queue_.pop_front();
      }
      if (!stop_flag()) decode_batch(*batch, decoder, parts);
      bool awaited = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        batch->decoded = true;
        awaited = batch->sequence == writer_at_;
      }
      // Only the batch the writer waits for wakes it: the ones after it
      // are taken without waiting once it is out.
      if (awaited) batch_done_.notify_all();
    }
  }

  bool stop_flag() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  void decode_batch(Batch &batch, FrameDecoder &decoder, WorkerParts &parts) {
    const std::size_t per_frame = consumers_.size();
    if (batch.notes.size() < batch.count * per_frame) batch.notes.resize(batch.count * per_frame);
    for (std::size_t i = 0; i < batch.count; ++i) {
      Batch::Frame &f = batch.frames[i];
      const std::size_t start = batch.output.size();
      try {
        decoder.decode(f.record, &f.log);
        Batch::Decoded &d = batch.decoded_frames[i];
        d.verdict = parts.frame(decoded(f.record, decoder), batch.output,
                              batch.notes.data() + i * per_frame);
        d.output_end = batch.output.size();
      } catch (...) {
        batch.output.resize(start);
        batch.count = i;
        batch.failed = true;
        batch.failed_frame = f.record.number;
        batch.failure = current_fault();
        batch.messages.clear();
        return;
      }
    }
  }

  // The writer's thread: batches in sequence.
  void write() {
    for (uint64_t sequence = 0;; ++sequence) {
      Batch *batch = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        writer_at_ = sequence;
        batch_done_.wait(lock, [&] {
          return (sequence < next_sequence_ && slot(sequence).decoded) ||
                 (sequencing_done_ && sequence >= next_sequence_);
        });
        if (sequence >= next_sequence_) return;
        batch = &slot(sequence);
      }
      const bool go_on = write_batch(*batch);
      if (batch->give_back) input_->give_back(batch->give_back);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --in_use_;
        if (!go_on) stop_ = true;
      }
      free_slot_.notify_one();
      if (!go_on) {
        work_ready_.notify_all();
        free_slot_.notify_all();
        discard_rest(sequence + 1);
        return;
      }
    }
  }

  // After a fault: the batches still in flight are let go unwritten.
  void discard_rest(uint64_t sequence) {
    for (;; ++sequence) {
      std::unique_lock<std::mutex> lock(mutex_);
      writer_at_ = sequence;
      batch_done_.wait(lock, [&] {
        return (sequence < next_sequence_ && slot(sequence).decoded) ||
               (sequencing_done_ && sequence >= next_sequence_);
      });
      if (sequence >= next_sequence_) return;
      if (slot(sequence).give_back) input_->give_back(slot(sequence).give_back);
      --in_use_;
    }
  }

  // False: the run ends here (a fault, or the frames to show are out).
  bool write_batch(Batch &batch) {
    const std::size_t per_frame = consumers_.size();
    std::size_t count = batch.count;
    bool enough = false;
    for (std::size_t i = 0; i < batch.count && !enough; ++i) {
      const Verdict verdict = batch.decoded_frames[i].verdict;
      if (verdict == Verdict::stop ||
          (verdict == Verdict::show && ++shown_ == settings_.max_shown)) {
        count = i + 1;
        enough = true;
      }
    }
    const std::size_t end = count ? batch.decoded_frames[count - 1].output_end : 0;
    if (end) output_.frames(std::string_view(batch.output).substr(0, end));
    for (std::size_t i = 0; i < count; ++i) {
      const uint64_t number = batch.frames[i].record.number;
      try {
        pass_notes(consumers_, number, batch.notes.data() + i * per_frame);
      } catch (...) {
        report_fault(output_, number, current_fault());
        ok_ = false;
        return false;
      }
    }
    if (enough) return false;
    for (const Batch::Line &m : batch.messages) output_.message(m.text, m.kind);
    if (batch.failed) {
      report_fault(output_, batch.failed_frame, batch.failure);
      ok_ = false;
      return false;
    }
    if (batch.flush_after) output_.flush();
    return true;
  }

  const Settings &settings_;
  const Decoding &decoding_;
  const std::vector<Consumer> &consumers_;
  Output &output_;
  Input *input_ = nullptr;  // of the run
  FrameDecoder recorder_;       // the sequential stage's
  std::vector<Batch> batches_;  // the window: slot sequence % size
  std::mutex mutex_;
  std::condition_variable sequence_ready_, work_ready_, batch_done_, free_slot_;
  std::deque<Batch *> to_sequence_;  // read, for the sequential stage
  std::deque<Batch *> queue_;        // for the workers
  uint64_t read_sequence_ = 0;  // of the next batch read
  uint64_t next_sequence_ = 0;  // of the next batch handed to the workers
  uint64_t writer_at_ = 0;      // the batch the writer waits for
  std::size_t in_use_ = 0;
  bool reading_done_ = false;
  bool reading_stopped_ = false;  // by a fault in the sequential stage
  bool sequencing_done_ = false;
  bool stop_ = false;
  bool ok_ = true;  // the writer's
  int64_t shown_ = 0;  // the writer's
};

}  // namespace

bool run(Input &input, const Settings &settings, const std::vector<Consumer> &consumers,
         Output &output) {
  // Before any decoding thread, which only reads the registry.
  model::register_host_fields();
  if (settings.max_shown == 0) return true;
  const Decoding decoding = decoding_for(consumers);
  if (settings.threads <= 1 || decoding.one_thread)
    return run_inline(input, settings, decoding, consumers, output);
  Threaded threaded(settings, decoding, consumers, output);
  return threaded.run(input);
}

Decoding decoding_for(const std::vector<Consumer> &consumers) {
  Decoding d;
  bool whole = false;
  bool recorded = true;
  for (const Consumer &c : consumers) {
    d.texts |= c.needs.texts;
    d.one_thread |= c.needs.frame_order;
    if (!c.needs.tree) continue;
    d.tree = true;
    whole |= c.needs.whole_tree;
    recorded &= c.needs.recorded_values;
    d.kept_fields.insert(d.kept_fields.end(), c.needs.fields.begin(), c.needs.fields.end());
  }
  const v5ua_view::MessageItems items;
  for (const Consumer &c : consumers)
    d.message_items |= c.needs.tree && (c.needs.own_message_fields || items.any_of(c.needs.fields));
  if (whole) d.kept_fields.clear();
  d.record_kept_values = recorded && !d.kept_fields.empty();
  return d;
}

namespace {

// The input of a first pass, up to the frame its consumer has enough with
// (that frame included).
class UntilEnough : public Input {
 public:
  UntilEnough(Input &input, const FirstPass &pass) : input_(input), pass_(pass) {}
  Next next(dissectors::FrameRecord &frame, std::string &message) override {
    if (enough_) return Next::end;
    const Next next = input_.next(frame, message);
    if (next == Next::frame && pass_.enough) enough_ = pass_.enough(frame);
    return next;
  }

 private:
  Input &input_;
  const FirstPass &pass_;
  bool enough_ = false;
};

class Discard : public Output {
 public:
  void frames(std::string_view) override {}
  void flush() override {}
  void message(std::string_view, LineKind) override {}
};

}  // namespace

bool run_first_passes(const std::function<std::unique_ptr<Input>()> &open, const Settings &settings,
                      const std::vector<Consumer> &consumers) {
  for (const Consumer &c : consumers) {
    if (!c.needs.first_pass) continue;
    const FirstPass &pass = *c.needs.first_pass;
    const std::unique_ptr<Input> input = open();
    UntilEnough until(*input, pass);
    Settings first;
    first.threads = settings.threads;
    first.reassembly = settings.reassembly;
    Discard discard;
    if (!run(until, first, {pass.consumer}, discard)) return false;
    if (pass.done) pass.done();
  }
  return true;
}

bool needs_first_pass(const std::vector<Consumer> &consumers) {
  for (const Consumer &c : consumers)
    if (c.needs.first_pass) return true;
  return false;
}

int32_t threads_for_cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n ? int32_t(n) : 1;
}

}  // namespace pipeline
