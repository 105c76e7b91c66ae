/*
 * Runs the whole pipeline as one loop on the caller's thread: read a frame, decode it, pass it to
 * the worker parts, write their output, then hand their notes to the ordered parts. However the
 * loop ends, finish() and a last flush follow.
 */
#include "runs.h"

#include "worker_parts.h"

namespace pipeline {

// The session used directly, on the caller's thread.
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
      // Only shown frames count towards max_shown; output and notes of a hidden or stopping frame
      // still go out.
      shown += verdict == Verdict::show;
      if (!out.empty()) output.frames(out);
      pass_notes(consumers, record.number, notes.data());
    } catch (...) {
      report_fault(output, record.number, current_fault());
      ok = false;
      break;
    }
    if (settings.flush_each_frame) output.flush();
    // With max_shown at -1 the count never matches, so there is no limit.
    if (shown == settings.max_shown || verdict == Verdict::stop) break;
  }
  finish(consumers, {&worker});
  output.flush();
  return ok;
}

}  // namespace pipeline
