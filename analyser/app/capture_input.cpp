#include "capture_input.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "capture_source.h"
#include "filter.h"
#include "frame_decoder.h"
#include "live_capture.h"
#include "store.h"
#include "ticker.h"

namespace app {
namespace {

input::FrameSource *interruptible = nullptr;

extern "C" void on_interrupt(int) {
  if (interruptible) interruptible->interrupt();
}

std::string source_name(const CaptureOptions &o) {
  if (!o.interface.empty()) return o.interface;
  return o.file == "-" ? "<stdin>" : o.file;
}

bool fail(const std::string &where, const std::string &error) {
  std::fprintf(stderr, "v5ua-decode: %s: %s\n", where.c_str(), error.c_str());
  return false;
}

std::unique_ptr<input::CaptureSource> open_file_source(const CaptureOptions &o) {
  std::string error;
  auto source = input::CaptureSource::open_file(o.file, error);
  if (!source) return fail(source_name(o), error), nullptr;
  if (!o.filter.empty() && !source->set_filter(o.filter, error))
    return fail(source_name(o), "bad capture filter \"" + o.filter + "\": " + error), nullptr;
  if (!o.record.path.empty() && !source->record_to(o.record, error)) return fail("cannot record", error), nullptr;
  return source;
}

std::unique_ptr<live::LiveCapture> open_live_source(const CaptureOptions &o) {
  live::LiveOptions l;
  l.interface = o.interface;
  l.filter = o.filter;
  l.buffer_bytes = o.buffer_mib << 20;
  l.decode = !o.quiet || !o.sqlite.empty();
  l.packet_limit = o.display_filter ? -1 : o.count;
  l.duration_seconds = o.stop_after_seconds;
  l.record_byte_limit = o.stop_after_bytes;
  std::string error;
  auto capture = live::LiveCapture::open(l, error);
  if (!capture) return fail(source_name(o), error), nullptr;
  if (!o.record.path.empty() && !capture->source().record_to(o.record, error))
    return fail("cannot record", error), nullptr;
  return capture;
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

// --stats-interval: what the capture counted so far, on stderr. The -z
// tables join it here once they exist.
void print_interval_statistics(const live::LiveCapture &live, std::chrono::seconds elapsed) {
  std::fprintf(stderr, "v5ua-decode: statistics after %lld s: %s\n",
               static_cast<long long>(elapsed.count()), live::counts_line(live.counts()).c_str());
}

// The frame just decoded, with its summary columns and data sources.
bool add_to_report(report::Report &report, const FrameDecoder &decoder,
                   const dissectors::FrameRecord &record) {
  const dissectors::FrameContext &context = decoder.context();
  const std::string time = decoder.relative_time();
  std::vector<report::DataSource> sources{{record.data, record.captured}};
  for (const auto &[data, length] : context.sources) sources.push_back({data, length});
  return report.add(decoder.packet(),
                    {record.number, time, context.source, context.destination,
                     int64_t(record.wire_length)},
                    sources);
}

// Decodes and prints every frame the source gives (or hands it to the
// report); returns the exit status.
int decode_frames(const CaptureOptions &o, input::FrameSource &source, output::Printer &printer,
                  live::LiveCapture *live, store::Store *db, report::Report *report) {
  // A filter and the store need the tree's values; texts only when the output
  // (a tree, JSON, the report) shows them.
  FrameDecoder decoder(printer.wants_tree() || o.display_filter || db || report, o.reassembly,
                       printer.wants_texts() || report);
  // Where every reader looks only some fields up (a filter, the summary's
  // columns, field export), the tree keeps just those.
  if ((o.display_filter || printer.wants_tree()) && !printer.reads_whole_tree() && !db && !report) {
    std::vector<int32_t> fields = printer.fields_read();
    if (o.display_filter) {
      const std::vector<int32_t> filtered = filter::fields_read(*o.display_filter);
      fields.insert(fields.end(), filtered.begin(), filtered.end());
    }
    decoder.keep_only(fields);
  }
  const auto start = std::chrono::steady_clock::now();
  live::Ticker interval(std::chrono::seconds(o.stats_interval_seconds), start);
  int status = 0;
  uint64_t number = 0;
  int64_t printed = 0;  // with -q: frames read
  input::CaptureFrame frame;
  // A live capture stops at -c on its own thread, unless -c counts the
  // frames a display filter lets through.
  const bool counted_here = !live || o.display_filter;
  while (!counted_here || o.count < 0 || printed < o.count) {
    if (auto now = std::chrono::steady_clock::now(); live && interval.due(now)) {
      printer.flush();
      print_interval_statistics(*live, std::chrono::duration_cast<std::chrono::seconds>(now - start));
    }
    int64_t offset = source.offset();
    auto next = source.next(frame);
    if (next == input::FrameSource::Next::timeout) {
      printer.flush();
      continue;
    }
    if (next == input::FrameSource::Next::end) break;
    if (next == input::FrameSource::Next::error) {
      printer.flush();
      if (source.recording_failed())
        std::fprintf(stderr, "v5ua-decode: recording failed after frame %llu: %s\n",
                     static_cast<unsigned long long>(number), source.error_text().c_str());
      else if (offset >= 0)
        std::fprintf(stderr, "v5ua-decode: %s: damaged capture at frame %llu, byte offset %lld: %s\n",
                     source_name(o).c_str(), static_cast<unsigned long long>(number + 1),
                     static_cast<long long>(offset), source.error_text().c_str());
      else
        std::fprintf(stderr, "v5ua-decode: %s: capture failed after frame %llu: %s\n",
                     source_name(o).c_str(), static_cast<unsigned long long>(number),
                     source.error_text().c_str());
      status = 1;
      break;
    }
    ++number;
    if (o.quiet && !db && !report) {
      ++printed;
      continue;
    }
    dissectors::FrameRecord record{number,       source.link_type(), frame.seconds,
                                   frame.nanoseconds, frame.wire_length, frame.data,
                                   frame.captured};
    const model::Packet &packet = decoder.decode(record);
    if (o.display_filter && !filter::matches(*o.display_filter, packet)) continue;
    ++printed;
    if (report) {
      if (!add_to_report(*report, decoder, record)) break;
    } else if (!o.quiet) {
      printer.packet(packet, decoder.facts(), frame.data, frame.captured);
    }
    if (db) store_frame(*db, decoder, record);
  }
  std::string store_error;
  if (db && !db->finish(store_error)) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), store_error.c_str());
    status = 1;
  }
  return status;
}

}  // namespace

int run_capture(const CaptureOptions &o, output::Printer &printer, report::Report *report) {
  if (o.interface.empty()) {
    auto source = open_file_source(o);
    if (!source) return 1;
    std::unique_ptr<store::Store> db;
    if (!o.sqlite.empty() && !(db = open_store(o))) return 2;  // refused before any frame is read
    int status = decode_frames(o, *source, printer, nullptr, db.get(), report);
    // What is still buffered is written at the close, which can fail too.
    if (auto *recorder = source->recorder(); recorder && !recorder->close() && status == 0) {
      fail("recording failed", recorder->error_text());
      status = 1;
    }
    return status;
  }
  auto live = open_live_source(o);
  if (!live) return 1;
  std::unique_ptr<store::Store> db;
  if (!o.sqlite.empty() && !(db = open_store(o))) return 2;
  interruptible = live.get();
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  live->start();
  std::fprintf(stderr, "Capturing on %s\n", o.interface.c_str());
  int status = decode_frames(o, *live, printer, live.get(), db.get(), report);
  // Stopped by -c over a display filter: the capture ends here.
  live->interrupt();
  input::CaptureFrame rest;
  for (auto next = input::FrameSource::Next::timeout;
       next == input::FrameSource::Next::frame || next == input::FrameSource::Next::timeout;)
    next = live->next(rest);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  interruptible = nullptr;
  printer.flush();
  std::fputs(live::counts_report(live->counts()).c_str(), stderr);
  return status;
}

}  // namespace app
