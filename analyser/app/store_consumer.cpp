/*
 * Feeds shown frames and expert results into the database. Each decoding thread packs a frame's
 * rows into its note with a packer of its own, and the single StoreWriter adds the notes in frame
 * order, beginning a new capture when the input's current file changes. The expert rows take a
 * separate path, handed over one at a time with unknown values left unset.
 */
#include "store_consumer.h"

namespace app {
namespace {

std::string display_name(const std::string &name) { return name == "-" ? "<stdin>" : name; }

// On the decoding thread: the frame's rows, packed into the frame's note.
class StorePacking : public pipeline::WorkerPart {
 public:
  explicit StorePacking(const std::vector<int32_t> &indexed) : packer_(indexed) {}
  bool frame(const pipeline::DecodedFrame &f, std::string &, std::string &note) override {
    const dissectors::FrameRecord &r = f.record;
    packer_.pack({r.number, r.seconds, r.nanoseconds, r.wire_length, f.source, f.destination,
                  f.packet.columns.text[COLUMN_PROTOCOL], f.packet.columns.text[COLUMN_INFO]},
                 f.packet, note);
    return true;
  }

 private:
  store::FramePacker packer_;
};

}  // namespace

// On the writer, in frame order: the packed rows into the database.
class StoreWriter : public pipeline::OrderedPart {
 public:
  StoreWriter(store::Store &db, const CaptureInput &input)
      : db_(db), input_(input), file_(&input.current_name()) {
    db_.begin_capture(display_name(*file_));
  }
  void frame(uint64_t, std::string_view note) override {
    // Names are compared by address, not by text. The check runs only when a frame arrives, so a
    // later file with no frame shown begins no capture.
    if (&input_.current_name() != file_) {
      file_ = &input_.current_name();
      db_.begin_capture(display_name(*file_));
    }
    db_.add_frames(note);
  }
  void finish(const std::vector<pipeline::WorkerPart *> &) override {}

 private:
  store::Store &db_;
  const CaptureInput &input_;
  const std::string *file_ = nullptr;
};

StoreConsumer store_consumer(store::Store &db, const CaptureInput &input) {
  auto writer = std::make_shared<StoreWriter>(db, input);
  const std::vector<int32_t> *indexed = &db.indexed_fields();
  // The factory keeps a pointer to the store's own field list and the consumer a plain pointer to
  // the writer, so both the store and the returned `writer` must last as long as the consumer is
  // used.
  return {{[indexed](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
             return std::make_unique<StorePacking>(*indexed);
           },
           writer.get()},
          writer};
}

namespace {

template <typename T>
std::optional<int64_t> widened(const std::optional<T> &v) {
  return v ? std::optional<int64_t>(int64_t(*v)) : std::nullopt;
}

// Frame numbers start at 1, so 0 stands for unknown and becomes unset.
std::optional<int64_t> seen(uint64_t frame) {
  return frame ? std::optional<int64_t>(int64_t(frame)) : std::nullopt;
}

}  // namespace

void store_expert_rows(const expert::Expert &expert, store::ExpertRows &rows) {
  expert.for_each_finding_row([&rows](const expert::FindingRow &f) {
    store::Finding row{f.frame, std::nullopt, f.time, f.severity, f.code, f.protocol, f.key,
                       widened(f.port), widened(f.efa), widened(f.call_ref), f.text};
    // Index 0 is a real message; only a negative one leaves the column unset.
    if (f.message_index >= 0) row.message_index = f.message_index;
    rows.add_finding(row);
  });
  expert.for_each_call_row([&rows](const expert::CallRow &c) {
    store::Call row{c.kind, c.key, widened(c.port), widened(c.efa), widened(c.call_ref),
                    seen(c.first_frame), seen(c.last_frame), std::nullopt, c.detail};
    // A duration needs both ends: with first frame 12 and last frame 0, the last frame and the
    // duration both stay unset.
    if (c.first_frame && c.last_frame) row.duration = c.duration;
    rows.add_call(row);
  });
}

}  // namespace app
