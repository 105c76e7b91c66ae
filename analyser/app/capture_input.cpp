#include "capture_input.h"

#include <csignal>
#include <cstdio>
#include <vector>

#include "capture_source.h"
#include "frame_decoder.h"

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
  FrameDecoder decoder(report || printer.wants_tree(), o.reassembly);
  int status = 0;
  uint64_t number = 0;
  input::CaptureFrame frame;
  while (o.count < 0 || int64_t(number) < o.count) {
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
    if (report) {
      if (!add_to_report(*report, decoder, record)) break;
      continue;
    }
    printer.packet(packet, decoder.summary_prefix(), frame.data, frame.captured);
    if (source->is_live()) printer.flush();
  }
  if (source->is_live()) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    interruptible = nullptr;
  }
  return status;
}

}  // namespace app
