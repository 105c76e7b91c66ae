#include "capture_input.h"

#include <csignal>
#include <cstdio>
#include <unordered_map>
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

// Reads every frame of the source through the decoder; each decoded frame
// goes to on_frame. Returns the exit status.
template <class OnFrame>
int decode_frames(const CaptureOptions &o, input::CaptureSource &source, FrameDecoder &decoder,
                  output::Printer &printer, OnFrame &&on_frame) {
  int status = 0;
  uint64_t number = 0;
  input::CaptureFrame frame;
  while (o.count < 0 || int64_t(number) < o.count) {
    int64_t offset = source.offset();
    auto next = source.next(frame);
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
                     static_cast<long long>(offset), source.error_text().c_str());
      else
        std::fprintf(stderr, "v5ua-decode: %s: capture failed after frame %llu: %s\n",
                     source_name(o).c_str(), static_cast<unsigned long long>(number),
                     source.error_text().c_str());
      status = 1;
      break;
    }
    dissectors::FrameRecord record{++number,       source.link_type(), frame.seconds,
                                   frame.nanoseconds, frame.wire_length, frame.data,
                                   frame.captured};
    decoder.decode(record);
    on_frame(record, frame);
  }
  return status;
}

// ---- the expert view: a first pass where findings go into trees, tables at the end ----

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

// The first pass: values only, no texts.
int expert_first_pass(const CaptureOptions &o, expert::Expert &e) {
  auto source = open_source(o);
  if (!source) return 1;
  CaptureOptions first = o;
  first.write_to.clear();
  FrameDecoder decoder(false, o.reassembly, &e.fields_read());
  output::Printer silent(stdout, output::PrintOptions{.quiet = true});
  int status = decode_frames(first, *source, decoder, silent, [&](const auto &record, const auto &) {
    e.add(decoder.packet(), record.number, record.seconds, record.nanoseconds);
  });
  e.finish();
  return status;
}

void annotate(model::Packet &packet, uint64_t number,
              const std::unordered_map<uint64_t, std::vector<const expert::Finding *>> &by_frame,
              const expert::Expert &e) {
  auto pieces = e.reassembled_in().find(number);
  if (pieces != e.reassembled_in().end()) {
    const std::string text = "[Reassembled in frame " + std::to_string(pieces->second) + "]";
    model::tree_add_label(packet.root, nullptr, 0, 0, text);
    packet.columns.text[COLUMN_INFO] += " " + text;
  }
  auto found = by_frame.find(number);
  if (found != by_frame.end()) expert::add_tree_items(packet, found->second, e.names());
}

int run_with_expert(const CaptureOptions &o, output::Printer &printer,
                    std::unique_ptr<input::CaptureSource> source) {
  expert::register_fields();
  const bool two_passes = o.expert.in_tree && !source->is_live() && o.file != "-";
  expert::Expert e(o.expert.settings,
                   {.ports = o.expert.ports, .calls = o.expert.calls, .reassembled_in = two_passes});
  int status = 0;
  std::unordered_map<uint64_t, std::vector<const expert::Finding *>> by_frame;
  if (two_passes) {
    status = expert_first_pass(o, e);
    for (const expert::Finding &f : e.findings().findings()) by_frame[f.frame].push_back(&f);
  } else if (source->is_live() || o.file == "-") {
    e.set_listener([&e](const expert::Finding &f) {
      std::fprintf(stderr, "%s\n", expert::finding_line(f, e.names()).c_str());
    });
  }
  FrameDecoder decoder(printer.wants_tree(), o.reassembly, two_passes ? nullptr : &e.fields_read());
  const bool live = source->is_live();
  status |= decode_frames(o, *source, decoder, printer, [&](const auto &record, const auto &frame) {
    if (!two_passes) e.add(decoder.packet(), record.number, record.seconds, record.nanoseconds);
    if (two_passes) annotate(decoder.packet_to_annotate(), record.number, by_frame, e);
    printer.packet(decoder.packet(), decoder.summary_prefix(), frame.data, frame.captured);
    if (live) printer.flush();
  });
  if (!two_passes) e.finish();
  printer.finish();
  write_expert_outputs(o, e);
  return status;
}

}  // namespace

int run_capture(const CaptureOptions &o, output::Printer &printer) {
  auto source = open_source(o);
  if (!source) return 1;
  if (source->is_live()) {
    interruptible = source.get();
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
  }
  int status = 0;
  if (o.expert.needed()) {
    status = run_with_expert(o, printer, std::move(source));
  } else {
    FrameDecoder decoder(printer.wants_tree(), o.reassembly);
    const bool live = source->is_live();
    status = decode_frames(o, *source, decoder, printer, [&](const auto &, const auto &frame) {
      printer.packet(decoder.packet(), decoder.summary_prefix(), frame.data, frame.captured);
      if (live) printer.flush();
    });
  }
  if (interruptible) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    interruptible = nullptr;
  }
  return status;
}

}  // namespace app
