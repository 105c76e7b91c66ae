// What both runs (one thread, several) do around a frame: the consumers'
// worker parts, the decoder set up for what they need, the notes on to the
// ordered parts, and a fault of this program reported. Inline: called for
// every frame.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "frame_decoder.h"
#include "pipeline.h"

namespace pipeline {

// What the exception being handled says; any type ends the run cleanly.
inline std::string current_fault() {
  try {
    throw;
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
    return "an exception of an unknown type";
  }
}

inline void report_fault(Output &output, uint64_t frame, const std::string &what) {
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

inline void pass_notes(const std::vector<Consumer> &consumers, uint64_t number, const std::string *notes) {
  for (std::size_t i = 0; i < consumers.size(); ++i)
    if (consumers[i].ordered && !notes[i].empty()) consumers[i].ordered->frame(number, notes[i]);
}

inline void finish(const std::vector<Consumer> &consumers, const std::vector<WorkerParts *> &workers) {
  for (std::size_t i = 0; i < consumers.size(); ++i) {
    if (!consumers[i].ordered) continue;
    std::vector<WorkerPart *> parts;
    for (WorkerParts *w : workers) parts.push_back(w->parts[i].get());
    consumers[i].ordered->finish(parts);
  }
}

inline DecoderSettings decoder_settings(const Decoding &decoding, const Settings &settings,
                                 dissectors::SessionUse session, int32_t instance) {
  const Tree tree = !decoding.tree ? Tree::none : decoding.texts ? Tree::texts : Tree::values;
  return {tree, settings.reassembly, session, instance, decoding.message_items};
}

inline void keep_fields(FrameDecoder &decoder, const Decoding &decoding) {
  if (decoding.kept_fields.empty()) return;
  if (decoding.record_kept_values)
    decoder.record_only(decoding.kept_fields);
  else
    decoder.keep_only(decoding.kept_fields);
}

inline DecodedFrame decoded(const dissectors::FrameRecord &record, FrameDecoder &decoder) {
  return {record,           decoder.packet(),      decoder.facts(),
          decoder.source(), decoder.destination(), decoder.context(),
          decoder.packet_to_annotate()};
}

}  // namespace pipeline
