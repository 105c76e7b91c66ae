// The self-contained HTML report (--html): one page holding the packet list,
// trees, bytes, flow diagram and statistics of a capture, with the page's
// HTML, CSS and JavaScript embedded at build time from report/web/.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "columns.h"
#include "packet.h"

namespace report {

struct ReportOptions {
  std::string path;                // the HTML file written by finish()
  std::string title;               // shown at the top (the capture's name)
  uint64_t max_frames = 200'000;   // frames kept; the page says when more were left out
  // The packet list's columns and time format, as the summary line's
  // (--columns, -t); empty: output::default_columns.
  std::vector<output::Column> columns;
  output::TimeFormat time = output::TimeFormat::relative;
  // Where the page's lists wait, in an unlinked file, until it is written.
  std::string temp_folder = "/tmp";
  // Bytes of item keys held to find equal subtrees, in each of two
  // generations; the lists hold at most this much (and 1 MiB) in memory.
  // Set only by tests that make both roll over.
  std::size_t held_bytes = std::size_t(8) << 20;
};

// The summary columns of one frame, as the summary line shows them.
struct FrameColumns {
  uint64_t number = 0;
  std::string_view time;  // since the first frame
  std::string_view source;
  std::string_view destination;
  int64_t length = 0;     // on the wire
  // What the packet list's columns are made of besides the packet; null:
  // the list shows the texts above.
  const output::FrameSummary *facts = nullptr;
};

// A finding of the expert view as texts.
struct Finding {
  uint64_t frame = 0;
  std::string_view time, severity, code, protocol, key, text;
};

// Bytes that items point into: [0] is the frame, [k] the data source k
// (reassembled bytes) of host_node::source.
struct DataSource {
  const uint8_t *data = nullptr;
  std::size_t length = 0;
};

class Report {
 public:
  explicit Report(ReportOptions options);
  ~Report();
  Report(const Report &) = delete;
  Report &operator=(const Report &) = delete;

  // Adds one decoded frame (frames come in capture order; the packet needs
  // its tree). Returns false once max_frames are held: this frame was not
  // kept, and the caller may stop reading.
  bool add(const model::Packet &packet, const FrameColumns &columns,
           std::span<const DataSource> sources);
  uint64_t frames() const;
  uint64_t max_frames() const;
  // Whether a frame came beyond max_frames.
  bool truncated() const;

  // The -z statistics as their JSON document ({"statistics": {...}}), shown
  // beside the page's own message counts.
  void set_statistics(std::string document);
  // One finding of the expert view, in frame order, for the page's findings
  // panel. Only those at frames the report holds are kept (their texts in
  // the string table); the page counts them by severity and code and says
  // how many were left out. Without any call (and without expert_on()) the
  // panel says the view was off.
  void add_finding(const Finding &finding);
  void expert_on();

  // Writes the page; on failure returns false with `error` naming the file
  // and the reason. Everything added stays held until then.
  bool finish(std::string &error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace report
