/*
 * Chooses how a run is carried out and prepares what it needs. run() merges the consumers' needs
 * into one Decoding and hands the frames to the inline or the threaded run. run_first_passes()
 * calls run() once for each consumer that needs an earlier pass, with a wrapped input and an
 * output that drops everything.
 */
#include "pipeline.h"

#include <thread>

#include "message_items.h"
#include "runs.h"

namespace pipeline {

bool run(Input &input, const Settings &settings, const std::vector<Consumer> &consumers,
         Output &output) {
  // Before any decoding thread, which only reads the registry.
  model::register_host_fields();
  if (settings.max_shown == 0) return true;
  const Decoding decoding = decoding_for(consumers);
  if (settings.threads <= 1 || decoding.one_thread)
    return run_inline(input, settings, decoding, consumers, output);
  return run_threaded(input, settings, decoding, consumers, output);
}

Decoding decoding_for(const std::vector<Consumer> &consumers) {
  Decoding d;
  bool whole = false;
  // Starts true and is cleared by the first tree consumer that cannot work from recorded values;
  // consumers without a tree have no say.
  bool recorded = true;
  for (const Consumer &c : consumers) {
    d.texts |= c.needs.texts;
    d.one_thread |= c.needs.frame_order;
    d.bulky_notes |= c.needs.bulky_notes;
    if (!c.needs.tree) continue;
    d.tree = true;
    whole |= c.needs.whole_tree;
    recorded &= c.needs.recorded_values;
    d.kept_fields.insert(d.kept_fields.end(), c.needs.fields.begin(), c.needs.fields.end());
  }
  const v5ua_view::MessageItems items;
  for (const Consumer &c : consumers)
    d.message_items |= c.needs.tree && (c.needs.own_message_fields || items.any_of(c.needs.fields));
  // An empty list means every item is kept, so one whole-tree consumer overrides the fields the
  // others named. It also turns off recording below.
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
    // enough_ is set while the deciding frame is handed out, so that frame is still decoded and
    // the end comes on the next call.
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
    // Only threads and reassembly carry over. max_shown stays at -1, so a limit on shown frames
    // does not cut the first pass short.
    Settings first;
    first.threads = settings.threads;
    first.reassembly = settings.reassembly;
    Discard discard;
    // After a fault done() is not called and the remaining passes do not run.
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
  // The library may return 0 when it cannot tell the number of cores; one thread is used then.
  return n ? int32_t(n) : 1;
}

}  // namespace pipeline
