#include "capture_input.h"

#include <csignal>
#include <cstdio>

#include "capture_source.h"
#include "frame_decoder.h"
#include "store.h"

namespace app {
namespace {

input::CaptureSource *interruptible = nullptr;

extern "C" void on_interrupt(int) {
  if (interruptible) interruptible->interrupt();
}

std::string source_name(const std::string &file, const CaptureOptions &o) {
  if (!o.interface.empty()) return o.interface;
  return file == "-" ? "<stdin>" : file;
}

std::unique_ptr<input::CaptureSource> open_source(const std::string &file,
                                                  const CaptureOptions &o) {
  std::string error;
  auto source = o.interface.empty() ? input::CaptureSource::open_file(file, error)
                                    : input::CaptureSource::open_live(o.interface, error);
  if (!source) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", source_name(file, o).c_str(), error.c_str());
    return nullptr;
  }
  if (!o.filter.empty() && !source->set_filter(o.filter, error)) {
    std::fprintf(stderr, "v5ua-decode: %s: bad capture filter \"%s\": %s\n",
                 source_name(file, o).c_str(), o.filter.c_str(), error.c_str());
    return nullptr;
  }
  if (!o.write_to.empty() && !source->write_to(o.write_to, error)) {
    std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.write_to.c_str(), error.c_str());
    return nullptr;
  }
  return source;
}

// With -q the printer reads nothing.
bool printer_reads_tree(const CaptureOptions &o, const output::Printer &printer) {
  return o.print_frames && printer.wants_tree();
}
bool printer_reads_texts(const CaptureOptions &o, const output::Printer &printer) {
  return o.print_frames && printer.wants_texts();
}

// The database of --sqlite, opened before any frame is read.
std::unique_ptr<store::Store> open_store(const CaptureOptions &o) {
  std::string error;
  auto db = store::Store::open(o.sqlite, o.sqlite_new, error);
  if (!db) std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), error.c_str());
  return db;
}

void store_frame(store::Store &db, const FrameDecoder &decoder, const dissectors::FrameRecord &r) {
  const model::Packet &p = decoder.packet();
  db.add_frame({r.number, r.seconds, r.nanoseconds, r.wire_length, decoder.source(),
                decoder.destination(), p.columns.text[COLUMN_PROTOCOL], p.columns.text[COLUMN_INFO]},
               p);
}

// One run over all inputs: the decoder (reassembly, first frame time) and the
// frame count go on from one input to the next.
class Run {
 public:
  Run(const CaptureOptions &o, output::Printer &printer, stats::Set *statistics,
      store::Store *db)
      : o_(o),
        printer_(printer),
        statistics_(statistics),
        db_(db),
        stats_fields_(statistics ? statistics->fields_read() : std::vector<int32_t>{}),
        // A filter, the statistics and the store need the tree's values;
        // texts only when the output shows them.
        decoder_(printer_reads_tree(o, printer) || !stats_fields_.empty() || o.display_filter || db,
                 o.reassembly, printer_reads_texts(o, printer)) {
    keep_only_fields_read(printer);
  }

  // -c counts the frames that match -Y (all without it).
  bool done() const { return o_.count >= 0 && matched_ >= o_.count; }

  // Returns 0, or 1 when the input could not be read to its end.
  int read(const std::string &file) {
    auto source = open_source(file, o_);
    if (!source) return 1;
    if (source->is_live()) {
      interruptible = source.get();
      std::signal(SIGINT, on_interrupt);
      std::signal(SIGTERM, on_interrupt);
    }
    const uint32_t file_index = statistics_ ? statistics_->files().index(file) : 0;
    if (db_) db_->begin_capture(source_name(file, o_));
    const int status = read_frames(*source, source_name(file, o_), file_index);
    if (source->is_live()) {
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
      interruptible = nullptr;
    }
    return status;
  }

 private:
  // Where every reader looks only some fields up (a filter, the summary's
  // columns, field export, the statistics), the tree keeps just those; the
  // store reads the whole tree.
  void keep_only_fields_read(const output::Printer &printer) {
    const bool printer_reads = printer_reads_tree(o_, printer);
    if (!(o_.display_filter || printer_reads || !stats_fields_.empty()) || db_) return;
    if (printer_reads && printer.reads_whole_tree()) return;
    std::vector<int32_t> fields = stats_fields_;
    if (printer_reads) {
      const std::vector<int32_t> printed = printer.fields_read();
      fields.insert(fields.end(), printed.begin(), printed.end());
    }
    if (o_.display_filter) {
      const std::vector<int32_t> filtered = filter::fields_read(*o_.display_filter);
      fields.insert(fields.end(), filtered.begin(), filtered.end());
    }
    decoder_.keep_only(fields);
  }

  int read_frames(input::CaptureSource &source, const std::string &name, uint32_t file_index) {
    input::CaptureFrame frame;
    while (!done()) {
      int64_t offset = source.offset();
      auto next = source.next(frame);
      if (next == input::CaptureSource::Next::timeout) {
        printer_.flush();
        continue;
      }
      if (next == input::CaptureSource::Next::end) return 0;
      if (next == input::CaptureSource::Next::error) {
        printer_.flush();
        report_error(source, name, offset);
        return 1;
      }
      dissectors::FrameRecord record{++number_,         source.link_type(), frame.seconds,
                                     frame.nanoseconds, frame.wire_length,  frame.data,
                                     frame.captured};
      const model::Packet &packet = decoder_.decode(record);
      if (o_.display_filter && !filter::matches(*o_.display_filter, packet)) continue;
      ++matched_;
      if (o_.print_frames)
        printer_.packet(packet, decoder_.facts(), frame.data, frame.captured);
      if (db_) store_frame(*db_, decoder_, record);
      if (statistics_)
        statistics_->add({packet, number_, frame.seconds, frame.nanoseconds, frame.wire_length,
                          file_index});
      if (source.is_live()) printer_.flush();
    }
    return 0;
  }

  void report_error(input::CaptureSource &source, const std::string &name, int64_t offset) {
    if (offset >= 0)
      std::fprintf(stderr, "v5ua-decode: %s: damaged capture at frame %llu, byte offset %lld: %s\n",
                   name.c_str(), static_cast<unsigned long long>(number_ + 1),
                   static_cast<long long>(offset), source.error_text().c_str());
    else
      std::fprintf(stderr, "v5ua-decode: %s: capture failed after frame %llu: %s\n",
                   name.c_str(), static_cast<unsigned long long>(number_),
                   source.error_text().c_str());
  }

  const CaptureOptions &o_;
  output::Printer &printer_;
  stats::Set *statistics_;
  store::Store *db_;
  std::vector<int32_t> stats_fields_;
  FrameDecoder decoder_;
  uint64_t number_ = 0;
  int64_t matched_ = 0;
};

}  // namespace

int run_capture(const CaptureOptions &o, output::Printer &printer, stats::Set *statistics) {
  if (statistics && statistics->empty()) statistics = nullptr;
  std::unique_ptr<store::Store> db;
  if (!o.sqlite.empty() && !(db = open_store(o))) return 2;  // refused before any frame is read
  Run run(o, printer, statistics, db.get());
  int status = 0;
  if (!o.interface.empty()) status = run.read(o.interface);
  for (const std::string &file : o.files) {
    if (run.done()) break;
    status |= run.read(file);
  }
  if (db) {
    if (statistics) db->add_stats_document(statistics->document());
    std::string store_error;
    if (!db->finish(store_error)) {
      std::fprintf(stderr, "v5ua-decode: %s: %s\n", o.sqlite.c_str(), store_error.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace app
