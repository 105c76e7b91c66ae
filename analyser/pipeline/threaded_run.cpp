#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "batch.h"
#include "runs.h"
#include "worker_parts.h"

namespace pipeline {
namespace {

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

bool run_threaded(Input &input, const Settings &settings, const Decoding &decoding,
                  const std::vector<Consumer> &consumers, Output &output) {
  Threaded threaded(settings, decoding, consumers, output);
  return threaded.run(input);
}

}  // namespace pipeline
