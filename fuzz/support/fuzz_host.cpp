/*
 * Turns raw fuzz bytes into decoding runs and gives back each result as a string, empty when no
 * fault was found. The payload, sequence and Q.931 runs call one dissector directly on a shared
 * static packet, while capture runs go through the pipeline with parts that check trees, run the
 * writers or feed the expert view. Decoders must be registered before a run, since handles come
 * from the registry. Correctness is judged without expected results: tree structure, equal output
 * across thread counts, and documents that read back to themselves.
 */
#include "fuzz_host.h"

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "builtin.h"
#include "capture_input.h"
#include "frame_consumers.h"
#include "capture_source.h"
#include "expert.h"
#include "expert_run.h"
#include "expert_tables.h"
#include "frame_decoder.h"
#include "plugin_loader.h"
#include "printer.h"
#include "registry.h"
#include "stats.h"
#include "tree_check.h"

#include <nlohmann/json.hpp>

namespace fuzz_support {
namespace {

// The packet that the direct runs reuse, with a running frame number and whether the last
// dissector call ended without a bounds error.
struct Decoded {
  model::Packet packet;
  uint64_t number = 0;
  bool completed = true;
};

// Built at first use and kept for the process, so the frame number goes on rising from one input
// to the next.
Decoded &decoded() {
  static Decoded d;
  return d;
}

// A tree when the input's flag bit is set.
model::ItemTree tree_if(unsigned bit) { return bit ? model::ItemTree::built : model::ItemTree::none; }

// Starts the shared packet afresh, so a caller must finish with the previous tree before it
// decodes again.
void decode(Decoded &d, host_dissector *handle, const uint8_t *data, std::size_t size,
            model::ItemTree tree) {
  // The packet is begun before the buffer is made on it, and the number is raised first, so the
  // first frame is 1.
  d.packet.begin(++d.number, tree);
  host_buffer *b = model::make_buffer(&d.packet, data, int32_t(size));
  d.completed = model::call_dissector(handle, b, &d.packet.pinfo, d.packet.root);
}

// The root must not be null; packet_fault() tests that before it calls.
bool has_malformed_item(const host_node *root) {
  const int32_t malformed = model::malformed_field();
  // The mark is the last child of a protocol item or of the root, so two
  // levels suffice.
  for (const host_node *n = root->first_child; n; n = n->next) {
    if (n->field == malformed) return true;
    for (const host_node *c = n->first_child; c; c = c->next)
      if (c->field == malformed) return true;
  }
  return false;
}

}  // namespace

// Later calls end at the first lookup once a decoder for 6 is registered, so the module is loaded
// once.
std::string load_analyser_and_plugin() {
  dissectors::register_builtin_dissectors();
  if (model::registry().table("sctp.ppi").lookup(6)) return {};
  const char *from_env = std::getenv("V5UA_FUZZ_PLUGIN");
  std::string path = from_env && *from_env ? from_env : V5UA_FUZZ_PLUGIN_PATH;
  // Static, so that what the report holds about the module outlasts this call; load_instances()
  // below works from the same report.
  static loader::LoadReport report;
  if (!loader::load_plugin_file(path, report))
    return "cannot load the plug-in: " + (report.problems.empty() ? path : report.problems.front());
  // A module can load and still register nothing for 6; without this second lookup, v5ua_handle()
  // would hand a null handle to decode().
  if (!model::registry().table("sctp.ppi").lookup(6))
    return "the plug-in registered no decoder for payload protocol 6";
  if (std::string problem = loader::load_instances(report, PIPELINE_THREADS); !problem.empty())
    return "cannot load the plug-in's instances: " + problem;
  return {};
}

host_dissector *v5ua_handle() { return model::registry().table("sctp.ppi").lookup(6); }

// A structural fault is reported ahead of a missing mark. Without a tree there is no root to carry
// the mark, so none is asked for.
std::string packet_fault(const model::Packet &packet, bool decoder_completed,
                         const uint8_t *data, std::size_t size) {
  std::string fault = model::find_tree_fault(packet, data, int32_t(size));
  if (!fault.empty()) return fault;
  if (!decoder_completed && packet.root && !has_malformed_item(packet.root))
    return "the decoder ended on a bounds error but the tree has no malformed mark";
  return {};
}

// For example, the bytes 03 AA BB decode the payload AA BB with a tree (bit 0) and run the writers
// (bit 1); 00 AA BB does neither.
std::string run_payload_input(const uint8_t *data, std::size_t size) {
  if (size < 1) return {};
  Decoded &d = decoded();
  decode(d, v5ua_handle(), data + 1, size - 1, tree_if(data[0] & 1));
  if (data[0] & 2) write_all_outputs(d.packet, data + 1, size - 1);
  return packet_fault(d.packet, d.completed, data + 1, size - 1);
}

// Flags of 0x05 have bits 0 and 2 set, so messages 1 and 3 get trees, and so do 9 and 11, since
// the bits repeat after eight messages.
std::string run_sequence_input(const uint8_t *data, std::size_t size) {
  if (size < 1) return {};
  Decoded &d = decoded();
  const uint8_t flags = data[0];
  std::size_t at = 1;
  // A record needs both its length bytes: a single byte left at the end is ignored, while a length
  // of zero decodes an empty payload.
  for (unsigned i = 0; at + 2 <= size; ++i) {
    std::size_t length = std::size_t(data[at] << 8 | data[at + 1]);
    at += 2;
    // Keeps the payload inside the input: bytes 01 02 ask for 258, but with at = 3 and size = 10
    // only 7 are taken.
    length = std::min(length, size - at);
    const uint8_t *payload = data + at;
    at += length;
    decode(d, v5ua_handle(), payload, length, tree_if((flags >> (i % 8)) & 1));
    // Checked inside the loop because the next decode() reuses the packet and this message's tree
    // is gone.
    std::string fault = packet_fault(d.packet, d.completed, payload, length);
    if (!fault.empty()) return "message " + std::to_string(i + 1) + ": " + fault;
  }
  return {};
}

std::string run_q931_input(const uint8_t *data, std::size_t size) {
  if (size < 1) return {};
  // Looked up at the first input that is not empty and kept, even when null, so the built-in
  // decoders must be registered by then.
  static host_dissector *q931 = model::registry().find_dissector("q931");
  if (!q931) return "no decoder named q931";
  Decoded &d = decoded();
  decode(d, q931, data + 1, size - 1, tree_if(data[0] & 1));
  if (data[0] & 2) write_all_outputs(d.packet, data + 1, size - 1);
  return packet_fault(d.packet, d.completed, data + 1, size - 1);
}

namespace {

// The capture through the pipeline on `threads` threads: what it writes and
// its error lines, in order.
std::string pipeline_output(const uint8_t *data, std::size_t size, output::Format format,
                            int32_t threads) {
  std::string error;
  std::vector<std::unique_ptr<input::CaptureSource>> sources;
  // Expects bytes that open as a capture; run_capture_input() has opened the same ones before it
  // compares threads.
  sources.push_back(input::CaptureSource::open_memory(data, size, error));
  app::CaptureInput in(std::move(sources), {"<input>"});
  char *text = nullptr;
  std::size_t length = 0;
  std::FILE *stream = open_memstream(&text, &length);
  std::string messages;
  bool ok = true;
  {
    // The inner scope destroys the printer before the stream is closed, so nothing it still writes
    // can reach a closed stream.
    output::PrintOptions options;
    options.format = format;
    options.hex_dump = format == output::Format::tree;
    output::Printer printer(stream, std::move(options));
    app::PrinterOutput out(printer, &messages);
    pipeline::Settings settings;
    settings.threads = threads;
    // Both runs being compared use the same limits; different ones could evict different fragments
    // and change the output.
    settings.reassembly = dissectors::ReassemblyLimits{64 * 1024, 8};
    ok = pipeline::run(in, settings, {app::printing_consumer(printer)}, out);
  }
  // Closing flushes the stream and settles text and length, so they are read only afterwards; the
  // memory is then the caller's to free.
  std::fclose(stream);
  std::string all(text, length);
  std::free(text);
  // The ending mark and the error lines are part of the compared text, so runs with equal output
  // but different outcomes still differ.
  return all + (ok ? "\n-- ok\n" : "\n-- fault\n") + messages;
}

}  // namespace

std::string compare_threads(const uint8_t *data, std::size_t size, output::Format format) {
  const std::string one = pipeline_output(data, size, format, 1);
  const std::string more = pipeline_output(data, size, format, PIPELINE_THREADS);
  if (one == more) return {};
  // Finds the first differing byte: "abc" and "abd" give 2. When one output is the start of the
  // other, it is the shorter one's length.
  std::size_t at = 0;
  while (at < one.size() && at < more.size() && one[at] == more[at]) ++at;
  return "-j " + std::to_string(PIPELINE_THREADS) + " output differs from -j 1 at byte " +
         std::to_string(at);
}

namespace {

// What the pipeline writes goes nowhere; the fuzz target looks at the trees
// and at the last error line.
class NoOutput : public pipeline::Output {
 public:
  void frames(std::string_view) override {}
  void flush() override {}
  void message(std::string_view line, pipeline::LineKind kind) override {
    // Each error line replaces the one before, and other kinds of line are dropped.
    if (kind == pipeline::LineKind::error) last_error.assign(line);
  }
  std::string last_error;
};

// Each frame's tree checked and every writer run over it; the first fault
// stops the run.
class CheckPart : public pipeline::WorkerPart {
 public:
  // The pipeline owns the part, so the fault goes into the caller's string, which must outlive the
  // run.
  explicit CheckPart(std::string &fault) : fault_(fault) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    const dissectors::FrameRecord &r = f.record;
    // The pipeline's ok is not known here: a malformed mark is not required.
    fault_ = model::find_tree_fault(f.packet, r.data, int32_t(r.captured));
    if (!fault_.empty()) {
      // Every frame assigns fault_ anew, so a fault has to stop the run: a later frame without one
      // would empty the string.
      fault_ = "frame " + std::to_string(r.number) + ": " + fault_;
      return pipeline::Verdict::stop;
    }
    // Reached only by frames whose tree passed the check, so the writers never see a tree already
    // found faulty here.
    write_all_outputs(f.packet, r.data, r.captured);
    return pipeline::Verdict::show;
  }

 private:
  std::string &fault_;
};

// The expert view over the tree of the fields it reads (its items are not
// all linked, so the tree is not checked).
class ExpertPart : public pipeline::WorkerPart {
 public:
  // The caller owns the expert view, and calls finish() on it once the run is over.
  explicit ExpertPart(expert::Expert &e) : expert_(e) {}
  pipeline::Verdict frame(const pipeline::DecodedFrame &f, std::string &, std::string &) override {
    expert_.add(f.packet, f.record.number, f.record.seconds, f.record.nanoseconds);
    return pipeline::Verdict::show;
  }

 private:
  expert::Expert &expert_;
};

// The expert view's statistics after its run: every table, then the document.
std::string expert_tables(const expert::Expert &view) {
  stats::Files files;
  stats::Set tables(files);
  std::string error;
  for (const char *request : {"expert", "v5ua,ports", "v5ua,calls"}) tables.request(request, error);
  // The deleter does nothing because the caller owns the view; the local set that shares it is
  // gone before this function returns.
  stats::hand_over_expert_view(tables, std::shared_ptr<const expert::Expert>(&view, [](const expert::Expert *) {}));
  std::string all;
  tables.write_tables(all);
  return all + tables.document();
}

// The expert view's tables and document over the capture through the
// pipeline on `threads` threads, with `window` findings in memory.
std::string expert_output(const uint8_t *data, std::size_t size, int32_t threads, std::size_t window) {
  std::string error;
  std::vector<std::unique_ptr<input::CaptureSource>> sources;
  sources.push_back(input::CaptureSource::open_memory(data, size, error));
  app::CaptureInput in(std::move(sources), {"<input>"});
  expert::Settings settings{1'000'000'000, 64};
  settings.window = window;
  // Ports and calls are switched on to match the two v5ua tables that expert_tables() requests.
  expert::Expert e(settings, {.ports = true, .calls = true});
  std::string messages;
  std::unique_ptr<pipeline::OrderedPart> rules;
  // The null stream discards frame text; the printer is here because PrinterOutput needs one to
  // collect messages.
  output::Printer printer(nullptr, output::PrintOptions{});
  app::PrinterOutput out(printer, &messages);
  pipeline::Settings run;
  run.threads = threads;
  run.reassembly = dissectors::ReassemblyLimits{64 * 1024, 8};
  const bool ok = pipeline::run(in, run, {app::expert_rules_consumer(e, rules)}, out);
  // The view is finished before its tables are written.
  e.finish();
  std::string all = ok ? "-- ok\n" : "-- fault\n";
  all += expert_tables(e);
  // The view's own error is part of the text, so a failure in just one of the compared runs shows
  // up as a difference.
  return all + messages + e.error();
}

}  // namespace

std::string run_capture_input(const uint8_t *data, std::size_t size) {
  std::string error;
  auto source = input::CaptureSource::open_memory(data, size, error);
  if (!source) return {};  // not a capture: nothing past the file header to decode
  // The size picks the path. 100 bytes give trees and JSON, 102 trees and text, 101 summary lines
  // without trees, and 103 the expert view followed by the summary comparison.
  const bool want_tree = size % 2 == 0;
  std::vector<std::unique_ptr<input::CaptureSource>> sources;
  sources.push_back(std::move(source));
  // The file's name takes the input's last byte, so that names that are not
  // UTF-8 reach the document's writer too.
  app::CaptureInput in(std::move(sources), {std::string("fuzz") + char(data[size - 1]) + ".pcap"});
  stats::Files files;
  stats::Set statistics(files);
  in.name_files_in(files);
  std::vector<pipeline::Consumer> consumers;
  std::string fault;
  std::unique_ptr<pipeline::OrderedPart> merge;
  if (want_tree)
    for (const char *request : {"v5ua,msgs", "v5ua,links", "sctp,assoc", "io,stat,0.5"})
      if (!statistics.request(request, error)) return "statistic " + error;
  // Sizes of 3 modulo 4: the expert view over the tree of the fields it
  // reads, its tables written at the end.
  std::optional<expert::Expert> expert_view;
  if (size % 4 == 3) {
    expert_view.emplace(expert::Settings{1'000'000'000, 64});
    pipeline::Needs needs;
    needs.tree = needs.frame_order = true;
    needs.fields = expert_view->fields_read();
    consumers.push_back({needs, [&](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
                           return std::make_unique<ExpertPart>(*expert_view);
                         }});
  } else {
    pipeline::Needs needs;
    needs.tree = want_tree;
    // CheckPart needs whole, linked trees with their texts for its check and its writers. At sizes
    // of 1 modulo 4 there is no tree, and only the summary writer has work.
    needs.texts = needs.whole_tree = needs.frame_order = true;
    consumers.push_back({needs, [&](const pipeline::WorkerInfo &) -> std::unique_ptr<pipeline::WorkerPart> {
                           return std::make_unique<CheckPart>(fault);
                         }});
    // Without trees no statistic is requested, so the later round trip covers a document with no
    // requested tables.
    if (want_tree) consumers.push_back(app::statistics_consumer(statistics, merge));
  }
  pipeline::Settings settings;
  settings.reassembly = dissectors::ReassemblyLimits{64 * 1024, 8};
  NoOutput out;
  // An exception other than a malformed packet's ends the run: a fault.
  if (!pipeline::run(in, settings, consumers, out)) return out.last_error;
  if (!fault.empty()) return fault;
  if (expert_view) {
    expert_view->finish();
    // The optional keeps ownership, hence the deleter that does nothing; finish() comes before the
    // document is taken.
    const std::string member = stats::expert_document(
        std::shared_ptr<const expert::Expert>(&*expert_view, [](const expert::Expert *) {}));
    if (!nlohmann::json::accept(member)) return "the expert's JSON member does not parse";
    // The same findings on PIPELINE_THREADS, and through the temporary file.
    const std::string one = expert_output(data, size, 1, 1 << 14);
    if (expert_output(data, size, PIPELINE_THREADS, 1 << 14) != one)
      return "the expert view on " + std::to_string(PIPELINE_THREADS) + " threads differs from one thread";
    // With a window of 2 instead of 16384, a third finding no longer fits in memory, yet the text
    // must match the one-thread run.
    if (expert_output(data, size, PIPELINE_THREADS, 2) != one)
      return "the expert view with its findings in a temporary file differs";
  }
  if (std::string stats_fault = statistics_fault(statistics); !stats_fault.empty()) return stats_fault;
  return compare_threads(data, size,
                         want_tree ? (size % 4 == 0 ? output::Format::json : output::Format::tree)
                                   : output::Format::summary);
}

std::string run_stats_document_input(const uint8_t *data, std::size_t size) {
  stats::Files files;
  stats::Set merged(files);
  // Refusal arrives as an exception and is a valid outcome; only a document that was accepted goes
  // on to the round trip.
  try {
    merged.merge_document({reinterpret_cast<const char *>(data), size});
  } catch (const std::exception &) {
    return {};  // refused, with a reason: what a bad document gets
  }
  return statistics_fault(merged);
}

std::string statistics_fault(const stats::Set &statistics) {
  std::string tables;
  // The table text is not inspected; writing it just exercises the table writers on these
  // statistics.
  statistics.write_tables(tables);
  const std::string document = statistics.document();
  stats::Files files;
  // A fresh set with its own files, so whatever the second document says can come only from the
  // first one's text.
  stats::Set read(files);
  try {
    read.merge_document(document);
  } catch (const std::exception &e) {
    return std::string("statistics document does not read back: ") + e.what();
  }
  if (read.document() != document) return "statistics document reads back different";
  return {};
}

namespace {

output::PrintOptions format(output::Format f, bool hex_dump) {
  output::PrintOptions options;
  options.format = f;
  options.hex_dump = hex_dump;
  return options;
}

// Field export of every registered field and some columns, in CSV.
output::PrintOptions all_fields_export() {
  output::PrintOptions options = format(output::Format::fields, false);
  options.fields.quote = '"';
  options.fields.separator = ',';
  options.fields.values = output::ValueStyle::table_text;
  const model::Registry &reg = model::registry();
  // Takes the registry as it stands now. The export is built once, so fields registered after the
  // first call to write_all_outputs() with any packet are left out.
  for (std::size_t id = 0; id < reg.size(); ++id)
    options.fields.columns.push_back(
        {output::ColumnKind::field, reg.field(int32_t(id)).filter_name, {int32_t(id)}});
  // Each name must be a known pseudo field, because the lookup's result is dereferenced unchecked.
  for (const char *name : {"col.time", "col.src", "col.srcport", "col.info", "col.layer3"})
    options.fields.columns.push_back(*output::find_pseudo_field(name));
  return options;
}

}  // namespace

void write_all_outputs(const model::Packet &packet, const uint8_t *data, std::size_t size) {
  // A null stream: the sinks drop what they would write at each flush.
  static output::Printer summary(nullptr, format(output::Format::summary, false));
  // The printers are static, so the costly field list is built once and any state they hold
  // carries over between packets.
  static output::Printer tree(nullptr, format(output::Format::tree, true));
  static output::Printer json(nullptr, format(output::Format::json, false));
  static output::Printer ndjson(nullptr, format(output::Format::ndjson, false));
  static output::Printer fields(nullptr, all_fields_export());
  output::FrameSummary facts;
  facts.number = 1;
  summary.packet(packet, facts, data, size);
  // Without a tree only the summary can be written; the other four writers need the root.
  if (!packet.root) return;
  tree.packet(packet, facts, data, size);
  json.packet(packet, facts, data, size);
  ndjson.packet(packet, facts, data, size);
  fields.packet(packet, facts, data, size);
}

void abort_on_fault(const std::string &fault) {
  if (fault.empty()) return;
  std::fprintf(stderr, "fuzz: %s\n", fault.c_str());
  std::abort();
}

}  // namespace fuzz_support
