/*
 * Carries decoded frames from the pipeline's workers to the terminal view's model. A worker packs
 * a frame's values, preceded by its raw bytes when there is a ring, into a note; Feed::frame
 * unpacks the notes in frame order, puts the bytes in the ring and then, under the model's mutex,
 * updates first the dialog table and then the expert view. Findings come back to the table through
 * the listener set in the constructor.
 */
#include "feed.h"

#include "extract.h"
#include "facts_note.h"
#include "packed.h"

namespace tui {
namespace {

enum NoteFlags : uint8_t { with_frame = 1 };
// Whether a note carries its frame's bytes too (live: for the ring).
enum class FrameBytes : uint8_t { dropped, kept };

// Reads each frame's values on the worker that decoded it.
class FeedPart : public pipeline::WorkerPart {
 public:
  FeedPart(FrameBytes bytes, const std::atomic<bool> &leaving)
      : keep_frames_(bytes == FrameBytes::kept), leaving_(leaving) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &note) override {
    if (leaving_.load(std::memory_order_relaxed)) return pipeline::Verdict::stop;
    const dissectors::FrameRecord &r = f.record;
    extractor_.extract(f.packet, r.number, r.seconds, r.nanoseconds, facts_);
    // Feed::frame reads the note back in this very order and with these types: the flags, the
    // record if it was kept, then the facts as all the rest. A change here needs the same change
    // there.
    packing::Packer out(note);
    out.number(uint8_t(keep_frames_ ? with_frame : 0));
    if (keep_frames_)
      out.number(r.link_type)
          .number(r.seconds)
          .number(r.nanoseconds)
          .number(r.wire_length)
          .text(std::string_view(reinterpret_cast<const char *>(r.data), r.captured));
    expert::encode_facts(facts_, extractor_, note);
    return pipeline::Verdict::show;
  }

 private:
  bool keep_frames_;
  const std::atomic<bool> &leaving_;
  expert::Extractor extractor_;
  expert::FrameMessages facts_;
};

}  // namespace

expert::NameIds name_ids_of(DialogTable &table) {
  return {[&table](std::string_view name) { return table.association_id(name); },
          [&table](std::string_view text) { return table.interface_id(std::string(text)); }};
}

Feed::Feed(SharedModel &model, const expert::Settings &settings, FrameRing *ring)
    : model_(model), ring_(ring), expert_(settings), decoder_(name_ids_of(model.table)) {
  fields_ = expert::Extractor().fields_read();
  // Takes no lock itself: frame and finish hold model_.mutex around their calls into expert_, and
  // std::mutex is not recursive.
  expert_.set_listener([this](const expert::Finding &f) { model_.table.add_finding(f); });
}

pipeline::Consumer Feed::consumer() {
  const FrameBytes bytes = ring_ ? FrameBytes::kept : FrameBytes::dropped;
  pipeline::Needs needs;
  needs.tree = true;  // values only, of the fields the extractor reads
  needs.fields = fields_;
  return {needs,
          [bytes, this](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
            // The parts keep a reference to leaving_, so this Feed has to outlive them.
            return std::make_unique<FeedPart>(bytes, leaving_);
          },
          this};
}

void Feed::frame(uint64_t number, std::string_view note) {
  packing::Unpacker in(note);
  const uint8_t flags = in.number<uint8_t>();
  if (flags & with_frame) {
    dissectors::FrameRecord record;
    record.link_type = in.number<decltype(record.link_type)>();
    record.seconds = in.number<decltype(record.seconds)>();
    record.nanoseconds = in.number<decltype(record.nanoseconds)>();
    record.wire_length = in.number<decltype(record.wire_length)>();
    const std::string_view bytes = in.text();
    if (!in.ok()) return;
    record.number = number;
    // Points into the note without a copy; the ring makes its own in add.
    record.data = reinterpret_cast<const uint8_t *>(bytes.data());
    record.captured = uint32_t(bytes.size());
    if (ring_) ring_->add(record);
  }
  if (!in.ok()) return;
  // Taken before decoding, because the decoder interns names in the shared table.
  std::lock_guard<std::mutex> lock(model_.mutex);
  if (!decoder_.decode(in.rest(), number, facts_)) return;
  // The table first, so that a finding at this frame finds its dialog.
  model_.table.add_frame(facts_);
  expert_.add(facts_);
}

void Feed::finish(const std::vector<pipeline::WorkerPart *> &) {
  std::lock_guard<std::mutex> lock(model_.mutex);
  expert_.finish();
}

}  // namespace tui
