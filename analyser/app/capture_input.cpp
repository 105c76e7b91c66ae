#include "capture_input.h"

#include <csignal>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "capture_source.h"
#include "frame_decoder.h"
#include "store.h"

namespace app {
namespace {

input::CaptureSource *interruptible = nullptr;

extern "C" void on_interrupt(int) {
  if (interruptible) interruptible->interrupt();
}

std::string source_name(const CaptureOptions &o) {
  if (!o.interface.empty()) return o.interface;
  return o.file == "-" ? "<stdin>" : o.file;
}

std::unique_ptr<input::CaptureSource> open_source(const CaptureOptions &o) {
  std::string error;
  auto source = o.interface.empty() ? input::CaptureSource::open_file(o.file, error)
                                    : input::CaptureSource::open_live(o.interface, error);
  if (!source) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", source_name(o).c_str(), error.c_str());
    return nullptr;
  }
  if (!o.filter.empty() && !source->set_filter(o.filter, error)) {
    std::fprintf(stderr, "v5ua-decode: %s: bad capture filter \"%s\": %s\n",
                 source_name(o).c_str(), o.filter.c_str(), error.c_str());
    return nullptr;
  }
  if (!o.write_to.empty() && !source->write_to(o.write_to, error)) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.write_to.c_str(), error.c_str());
    return nullptr;
  }
  return source;
}

// The database of --sqlite, opened before any frame is read.
std::unique_ptr<store::Store> open_store(const CaptureOptions &o) {
  std::string error;
  auto db = store::Store::open(o.sqlite, o.sqlite_new, error);
  if (!db) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), error.c_str());
    return nullptr;
  }
  db->begin_capture(source_name(o));
  return db;
}

void store_frame(store::Store &db, const FrameDecoder &decoder, const dissectors::FrameRecord &r) {
  const model::Packet &p = decoder.packet();
  db.add_frame({r.number, r.seconds, r.nanoseconds, r.wire_length, decoder.source(),
                decoder.destination(), p.columns.text[COLUMN_PROTOCOL], p.columns.text[COLUMN_INFO]},
               p);
}

// ---- the expert view ----------------------------------------------------------

// Whether the display filter reads a field of the expert's items.
bool filter_reads_findings(const CaptureOptions &o) {
  if (!o.display_filter) return false;
  for (int32_t id : filter::fields_read(*o.display_filter))
    if (expert::is_expert_field(id)) return true;
  return false;
}

// Whether the output reads a field of the expert's items (-T fields -e
// expert.code, a column of one).
bool reads_findings(const output::Printer &printer) {
  for (int32_t id : printer.fields_read())
    if (expert::is_expert_field(id)) return true;
  return false;
}

// The tables at the end, on stdout after the packets, and the JSON document.
void write_expert_outputs(const CaptureOptions &o, const expert::Expert &e) {
  std::string out;
  if (o.expert.table) e.write_expert_table(out);
  if (o.expert.ports) e.write_ports_table(out);
  if (o.expert.calls) e.write_calls_table(out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  if (o.expert.stats_json.empty()) return;
  std::string json = "{\"expert\": ";
  e.write_expert_json(json);
  json += "}\n";
  std::FILE *f = std::fopen(o.expert.stats_json.c_str(), "w");
  if (!f || std::fwrite(json.data(), 1, json.size(), f) != json.size())
    std::fprintf(stderr, "v5ua-decode: %s: cannot write the statistics\n", o.expert.stats_json.c_str());
  if (f) std::fclose(f);
}

// The expert's part of a run: one pass beside the output, or a first pass
// over the whole file when findings must show in (or be filtered on in) the
// trees of frames that a later frame decides.
class ExpertRun {
 public:
  // two_passes: findings must show in the trees (or be filtered on) of frames
  // that a later frame decides.
  ExpertRun(const CaptureOptions &o, bool stream, bool two_passes)
      : o_(o),
        two_passes_(two_passes),
        expert_(o.expert.settings, {.ports = o.expert.ports,
                                    .calls = o.expert.calls || !o.sqlite.empty(),
                                    .reassembled_in = two_passes_}) {
    if (stream)
      expert_.set_listener([this](const expert::Finding &f) {
        std::fprintf(stderr, "%s\n", expert::finding_line(f, expert_.names()).c_str());
      });
  }
  bool two_passes() const { return two_passes_; }
  const std::vector<int32_t> &fields_read() const { return expert_.fields_read(); }

  // The first pass: only the fields the rules read, no texts. Returns the exit status.
  int first_pass() {
    auto source = open_source_for_reading(o_);
    if (!source) return 1;
    FrameDecoder decoder(true, o_.reassembly, false);
    decoder.keep_only(expert_.fields_read());
    input::CaptureFrame frame;
    uint64_t number = 0;
    for (;;) {
      auto next = source->next(frame);
      if (next != input::CaptureSource::Next::frame) break;  // the second pass reports errors
      dissectors::FrameRecord record{++number,          source->link_type(), frame.seconds,
                                     frame.nanoseconds, frame.wire_length,  frame.data,
                                     frame.captured};
      expert_.add(decoder.decode(record), number, frame.seconds, frame.nanoseconds);
    }
    expert_.finish();
    for (const expert::Finding &f : expert_.findings().findings()) by_frame_[f.frame].push_back(&f);
    return 0;
  }

  // Each decoded frame of the output pass: read by the rules (one pass), or
  // given its findings and its "[Reassembled in frame N]" (two passes).
  void frame(model::Packet &packet, const dissectors::FrameRecord &r) {
    if (!two_passes_) {
      expert_.add(packet, r.number, r.seconds, r.nanoseconds);
      return;
    }
    auto piece = expert_.reassembled_in().find(r.number);
    if (piece != expert_.reassembled_in().end()) {
      const std::string text = "[Reassembled in frame " + std::to_string(piece->second) + "]";
      model::tree_add_label(packet.root, nullptr, 0, 0, text);
      packet.columns.text[COLUMN_INFO] += " " + text;
    }
    auto found = by_frame_.find(r.number);
    if (found != by_frame_.end()) expert::add_tree_items(packet, found->second, expert_.names());
  }

  void finish(store::Store *db) {
    if (!two_passes_) expert_.finish();
    write_expert_outputs(o_, expert_);
    if (db) store_into(*db);
  }

 private:
  // Findings and calls into the store's tables, the findings document beside them.
  void store_into(store::Store &db) const {
    expert_.for_each_finding_row([&db](const expert::FindingRow &f) {
      db.add_finding({f.frame, f.time, f.severity, f.code, f.protocol, f.key, f.text});
    });
    expert_.for_each_call_row([&db](const expert::CallRow &c) {
      db.add_call({c.kind, c.key, c.first_frame, c.last_frame, c.duration, c.detail});
    });
    std::string json = "{\"expert\": ";
    expert_.write_expert_json(json);
    db.add_stats_document(json + "}");
  }
  // The same file again, without the -w copy the output pass makes.
  static std::unique_ptr<input::CaptureSource> open_source_for_reading(const CaptureOptions &o) {
    CaptureOptions again = o;
    again.write_to.clear();
    return open_source(again);
  }
  const CaptureOptions &o_;
  bool two_passes_;
  expert::Expert expert_;
  std::unordered_map<uint64_t, std::vector<const expert::Finding *>> by_frame_;
};

}  // namespace

int run_capture(const CaptureOptions &o, output::Printer &printer) {
  auto source = open_source(o);
  if (!source) return 1;
  if (source->is_live()) {
    interruptible = source.get();
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
  }
  std::unique_ptr<store::Store> db;
  if (!o.sqlite.empty() && !(db = open_store(o))) return 2;  // refused before any frame is read
  std::unique_ptr<ExpertRun> expert_run;
  int status = 0;
  // The store has tables for the findings and calls: it turns the view on.
  const bool output_reads_findings = reads_findings(printer);
  if (o.expert.needed() || output_reads_findings || filter_reads_findings(o) || db) {
    const bool stream = source->is_live() || o.file == "-";
    const bool in_trees = output_reads_findings || filter_reads_findings(o) ||
                          (o.expert.needed() && printer.reads_whole_tree());
    expert_run = std::make_unique<ExpertRun>(o, stream, !stream && in_trees);
    if (expert_run->two_passes()) status = expert_run->first_pass();
  }
  const bool expert_reads = expert_run && !expert_run->two_passes();
  // A filter, the store and the expert need the tree's values; texts only when
  // the output shows them.
  FrameDecoder decoder(printer.wants_tree() || o.display_filter || db || expert_reads, o.reassembly,
                       printer.wants_texts());
  // Where every reader looks only some fields up (a filter, the summary's
  // columns, field export, the expert's rules), the tree keeps just those.
  if ((o.display_filter || printer.wants_tree() || expert_reads) && !printer.reads_whole_tree() &&
      !db) {
    std::vector<int32_t> fields = printer.fields_read();
    if (o.display_filter) {
      const std::vector<int32_t> filtered = filter::fields_read(*o.display_filter);
      fields.insert(fields.end(), filtered.begin(), filtered.end());
    }
    if (expert_reads)
      fields.insert(fields.end(), expert_run->fields_read().begin(), expert_run->fields_read().end());
    decoder.keep_only(fields);
  }
  uint64_t number = 0;
  int64_t printed = 0;
  input::CaptureFrame frame;
  while (o.count < 0 || printed < o.count) {
    int64_t offset = source->offset();
    auto next = source->next(frame);
    if (next == input::CaptureSource::Next::timeout) {
      printer.flush();
      continue;
    }
    if (next == input::CaptureSource::Next::end) break;
    if (next == input::CaptureSource::Next::error) {
      printer.flush();
      if (offset >= 0)
        std::fprintf(stderr, "v5ua-decode: %s: damaged capture at frame %llu, byte offset %lld: %s\n",
                     source_name(o).c_str(), static_cast<unsigned long long>(number + 1),
                     static_cast<long long>(offset), source->error_text().c_str());
      else
        std::fprintf(stderr, "v5ua-decode: %s: capture failed after frame %llu: %s\n",
                     source_name(o).c_str(), static_cast<unsigned long long>(number),
                     source->error_text().c_str());
      status = 1;
      break;
    }
    dissectors::FrameRecord record{++number,       source->link_type(), frame.seconds,
                                   frame.nanoseconds, frame.wire_length, frame.data,
                                   frame.captured};
    const model::Packet &packet = decoder.decode(record);
    if (expert_run) expert_run->frame(decoder.packet_to_annotate(), record);
    if (o.display_filter && !filter::matches(*o.display_filter, packet)) continue;
    ++printed;
    printer.packet(packet, decoder.facts(), frame.data, frame.captured);
    if (db) store_frame(*db, decoder, record);
    if (source->is_live()) printer.flush();
  }
  if (expert_run) {
    printer.finish();
    expert_run->finish(db.get());
  }
  std::string store_error;
  if (db && !db->finish(store_error)) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), store_error.c_str());
    status = 1;
  }
  if (source->is_live()) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    interruptible = nullptr;
  }
  return status;
}

}  // namespace app
