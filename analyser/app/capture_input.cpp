#include "capture_input.h"

#include <csignal>
#include <cstdio>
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

}  // namespace

int run_capture(const CaptureOptions &o, output::Printer &printer, report::Report *report) {
  auto source = open_source(o);
  if (!source) return 1;
  if (source->is_live()) {
    interruptible = source.get();
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
  }
  std::unique_ptr<store::Store> db;
  if (!o.sqlite.empty() && !(db = open_store(o))) return 2;  // refused before any frame is read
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
  int status = 0;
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
    if (o.display_filter && !filter::matches(*o.display_filter, packet)) continue;
    ++printed;
    if (!report)
      printer.packet(packet, decoder.facts(), frame.data, frame.captured);
    else if (!add_to_report(*report, decoder, record))
      break;
    if (db) store_frame(*db, decoder, record);
    if (source->is_live()) printer.flush();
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
