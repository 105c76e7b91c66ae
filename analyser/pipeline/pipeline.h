// The one way captured frames flow, whatever the thread count:
//   input -> sequential stage (reassembly, delivered TSNs: the session, in
//   frame order) -> workers (each with its own plug-in instance: decoding,
//   trees, texts, the consumers' worker parts) -> ordered writer (output in
//   frame order, the consumers' ordered parts).
// With one thread every stage runs inline on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame_context.h"
#include "packet.h"
#include "columns.h"
#include "reassembly.h"

namespace pipeline {

// A frame as a worker decoded it; valid during the call it is passed to.
struct DecodedFrame {
  const dissectors::FrameRecord &record;  // number, time, lengths, the captured bytes
  const model::Packet &packet;
  const output::FrameSummary &facts;        // what the columns are made of besides the packet
  const std::string &source;              // the summary line's addresses
  const std::string &destination;
  const dissectors::FrameContext &context;  // the frame's data sources, among others
  // The same packet, for a part that adds the analyser's own items (the
  // expert view's findings) before the parts after it read it.
  model::Packet &packet_to_annotate;
};

// What a worker part decides for a frame. show: on to the parts after it.
// hide: not for the parts after it (a frame no part hid is "shown"). stop:
// hidden too, and the run ends here: nothing after it is read (a part that
// has all it keeps).
enum class Verdict { show, hide, stop };

// A feature's worker side: one object per worker, only ever called by that
// worker's thread, so it keeps per-worker state without locks.
class WorkerPart {
 public:
  virtual ~WorkerPart() = default;
  // Each decoded frame this worker decodes, in increasing frame order (a
  // worker sees its share of the frames, not all). `out`: bytes for the
  // output stream, written in frame order with every other frame's. `note`:
  // what the ordered part receives for this frame (left empty: nothing).
  virtual Verdict frame(const DecodedFrame &frame, std::string &out, std::string &note) = 0;
};

// A feature's ordered side: runs on the writer, in frame order.
class OrderedPart {
 public:
  virtual ~OrderedPart() = default;
  // The note this feature's worker part left for frame `number`.
  virtual void frame(uint64_t number, std::string_view note) = 0;
  // After the last frame, with every worker's part (to merge their state).
  virtual void finish(const std::vector<WorkerPart *> &workers) = 0;
};

struct WorkerInfo {
  int32_t index;  // 0 .. threads-1; also the plug-in instance it decodes with
  // The only worker, on the writer's thread: its frames are written right
  // after it has seen them, so it may write to the output stream itself.
  bool inline_with_writer;
};

struct FirstPass;

// What a consumer reads of each decoded frame. pipeline::run decodes each
// frame to what the consumers need together, and to no more.
struct Needs {
  bool tree = false;        // the tree's items and values
  bool texts = false;       // the items' texts, besides the values
  bool whole_tree = false;  // with tree: every item; otherwise only `fields`
  std::vector<int32_t> fields;  // with tree: the fields it looks up
  // With tree and fields: the fields' values recorded with no tree, each
  // V5UA message's in its slots (model::MessageValues), will do.
  bool recorded_values = false;
  // With tree: the analyser's own fields of each message (v5.*) even where
  // `fields` does not name them (a consumer that takes every field).
  bool own_message_fields = false;
  // It keeps state across frames: it sees every frame, in frame order, and
  // the run decodes on one thread.
  bool frame_order = false;
  // Two passes: what a later frame decides must show at an earlier one (the
  // expert view's findings in the trees of the frames they concern), so a
  // first pass over the same frames runs before any frame of this pass is
  // read (run_first_passes). Null: one pass.
  std::shared_ptr<const FirstPass> first_pass;
};

// One feature in the pipeline, in the order the features run.
struct Consumer {
  Needs needs;
  std::function<std::unique_ptr<WorkerPart>(const WorkerInfo &)> make_worker;
  OrderedPart *ordered = nullptr;  // may be null
};

// A first pass a consumer needs: `consumer` over the frames, until the input
// ends or `enough` says no frame after this one can matter; then `done`.
// It writes nothing: what cannot be read is the output pass's to report.
struct FirstPass {
  Consumer consumer;
  std::function<bool(const dissectors::FrameRecord &)> enough;  // unset: every frame
  std::function<void()> done;
};

// Where frames come from, in stream order.
class Input {
 public:
  virtual ~Input() = default;
  enum class Next { frame, idle, end, message, notice };
  // frame: `frame` holds the next one (its bytes valid until the next call;
  // numbers count up from 1 over the whole stream). idle: none yet, more may
  // come (live). message: `message` is an error line for standard error,
  // written once every frame before it is out; reading then goes on.
  // notice: the same for a line that reports no error. end: no more.
  virtual Next next(dissectors::FrameRecord &frame, std::string &message) = 0;

  // An input that can keep its frames' bytes where they are until they are
  // given back (a live capture's queue), so that a run on several threads
  // takes them without a copy. hold(): true when from now on each frame
  // stays valid until a give_back() past it; release(): back to the
  // contract of next(), once the run is done with every frame.
  virtual bool hold() { return false; }
  virtual void release() {}
  // While holding: where the frame read last ends, and the frames up to
  // such a position done with (from any one thread, in order).
  virtual uint64_t handed_out() const { return 0; }
  virtual void give_back(uint64_t) {}
};

// What a line for standard error reports: an error (it changes the exit
// status) or a notice.
enum class LineKind { error, notice };

// The kind of the line an input gave with Next::message or Next::notice.
constexpr LineKind line_kind(Input::Next next) {
  return next == Input::Next::message ? LineKind::error : LineKind::notice;
}

// The ordered writer's stream.
class Output {
 public:
  virtual ~Output() = default;
  // What the worker parts wrote for one or more consecutive frames, in
  // frame order.
  virtual void frames(std::string_view bytes) = 0;
  virtual void flush() = 0;  // everything so far out to the stream
  // A line at this point of the stream (on standard error, after everything
  // before it is out).
  virtual void message(std::string_view line, LineKind kind) = 0;
};

// How a run goes; what is decoded follows from the consumers' needs.
struct Settings {
  // Decoding threads; the plug-in instances 0..threads-1 must exist. One
  // when a consumer needs frame order.
  int32_t threads = 1;
  dissectors::ReassemblyLimits reassembly;
  // Live capture: what is decoded goes out whenever the input has nothing
  // more waiting (Input::Next::idle), one thread or several.
  bool flush_when_idle = false;
  // Each frame out once decoded, in a batch of its own (-l).
  bool flush_each_frame = false;
  int64_t max_shown = -1;  // stop once this many frames were shown; -1: no limit
};

// What the decoders build for `consumers` together: a tree when one reads it,
// texts when one reads them, only the fields they look up unless one reads
// the whole tree.
struct Decoding {
  bool tree = false;
  bool texts = false;
  std::vector<int32_t> kept_fields;  // not empty: the tree keeps only these (FrameDecoder::keep_only)
  // With kept_fields: no tree, their values recorded in each V5UA message's
  // slots instead (FrameDecoder::record_only): every consumer that reads the
  // tree reads only those values.
  bool record_kept_values = false;
  bool one_thread = false;
  // The "V5.2 message" items (v5.*): when a consumer reads whole trees or
  // names one of them (not for summary lines and statistics that do not).
  bool message_items = false;
};
Decoding decoding_for(const std::vector<Consumer> &consumers);

// Runs every frame of `input` through the stages. Returns false when a fault
// of this program (an exception other than a malformed packet's) ended the
// run: every frame before the faulty one is written, then an error line
// naming that frame.
bool run(Input &input, const Settings &settings, const std::vector<Consumer> &consumers,
         Output &output);

// Each first pass the consumers need (Needs::first_pass), in consumer order,
// over an input `open` makes for it, on the run's threads; before run()
// reads its input. Returns false as run() does.
bool run_first_passes(const std::function<std::unique_ptr<Input>()> &open, const Settings &settings,
                      const std::vector<Consumer> &consumers);
// Whether any consumer needs a first pass.
bool needs_first_pass(const std::vector<Consumer> &consumers);

// The threads "-j 0" means: one per core.
int32_t threads_for_cores();

}  // namespace pipeline
