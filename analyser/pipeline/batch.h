// The unit the threaded run's stages hand on: a run of consecutive frames,
// their bytes (unless the input holds them), and what the workers made of
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline.h"
#include "session.h"

namespace pipeline {

// A run of consecutive frames, the unit the stages hand on.
struct Batch {
  // With texts (trees, JSON: 20 KiB a frame) small enough that a window of
  // batches stays within tens of MiB; without them a frame's output is a
  // line or a few values, and eight times as many frames a batch take an
  // eighth of the hand-overs (each a wake-up that waits for a core on a
  // loaded machine). Summary at -j 8, farm-bench pairs at load 16: 512
  // frames 0.96x the time of 256, 1024 the same as 512 (3.6 and 11 MiB more
  // at the peak), 4096 1.11x 1024.
  static constexpr std::size_t FRAMES_WITH_TEXTS = 64;
  static constexpr std::size_t FRAMES_WITHOUT_TEXTS = 512;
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

}  // namespace pipeline
