// One message at a time: decoding with and without a tree, for a few message
// kinds, and the writers over a decoded tree.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "json.h"
#include "printer.h"
#include "sink.h"
#include "text_tree.h"

namespace {

// Both pointers refer to string literals, and hex holds spaced digits that bench_support::hex()
// turns into bytes, ending the program if they do not parse.
struct Message {
  const char *name;
  const char *hex;
};

// The kinds a V5UA link mostly carries, plus the widest management message.
const Message MESSAGES[] = {
    {"pstn_data_request",
     "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
     "  00 0e 00 0c 48 00 01 02 03 01 85 81"},
    {"q931_setup_data_request",
     "01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66  00 05 00 08 00 81 00 10"
     "  00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00"},
    {"draft_asp_up", "01 00 03 01 00 00 00 10  00 02 00 04 56 35 55 41"},
    // Error with error code, diagnostic, info string, interface identifier,
    // status, traffic mode, error reason and ASP down reason.
    {"management_8_parameters",
     "01 00 00 00 00 00 00 4c  00 0c 00 08 00 00 00 07  00 07 00 08 01 02 03 04"
     "  00 04 00 0c 6f 76 65 72 6c 6f 61 64  00 01 00 08 00 00 00 65"
     "  00 0d 00 08 00 01 00 03  00 0b 00 08 00 00 00 02  00 13 00 08 00 00 00 01"
     "  00 0a 00 08 00 00 00 01"},
};

// The digits are parsed once, before timing, and every iteration decodes into the same packet, so
// the loop pays for decoding alone.
void decode(benchmark::State &state, const Message &m, model::ItemTree tree) {
  const std::vector<uint8_t> payload = bench_support::hex(m.hex);
  model::Packet packet;
  for (auto _ : state) {
    bench_support::decode_payload(packet, payload, tree);
    // Nothing else reads the decoded results inside the loop, so the info column and the root are
    // passed here to keep the compiler from dropping work.
    benchmark::DoNotOptimize(packet.columns.text[COLUMN_INFO].data());
    benchmark::DoNotOptimize(packet.root);
  }
  state.SetItemsProcessed(state.iterations());
  // Throughput counts input bytes: draft_asp_up is 16 bytes long, so 1000 iterations report 16000.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(payload.size()));
  // Set once after the loop with no rate flag, so it is reported as it stands, not divided by time
  // or iterations.
  state.counters["items"] = double(packet.items);
}

// The writers run over one tree decoded up front; the sink has no stream, so
// flushing only empties its buffer.
template <typename Write>
void write(benchmark::State &state, const Message &m, output::Sink &sink, Write write_one) {
  const std::vector<uint8_t> payload = bench_support::hex(m.hex);
  model::Packet packet;
  bench_support::decode_payload(packet, payload, model::ItemTree::built);
  std::size_t written = 0;
  for (auto _ : state) {
    // write_one must leave its text in the sink's buffer when it returns. The size is added before
    // flush(), which empties the buffer; the other way round the total would stay zero.
    write_one(packet);
    written += sink.buffer().size();
    benchmark::DoNotOptimize(sink.buffer().data());
    sink.flush();
  }
  state.SetItemsProcessed(state.iterations());
  // Unlike in decode(), these are bytes of output produced, not of payload read.
  state.SetBytesProcessed(int64_t(written));
}

void json_writer(benchmark::State &state, const Message &m) {
  output::Sink sink(nullptr);
  output::JsonWriter json(sink);
  const output::ColumnValues values;
  output::FrameSummary facts;
  facts.number = 1;
  // Called once, before write() starts timing, so the iterations cost only packet() and flush().
  json.begin();
  write(state, m, sink, [&](const model::Packet &packet) {
    json.packet(packet, facts, values);
    // write() reads the sink's buffer as soon as this callback returns, so text still held in the
    // writer would be missing from the byte count.
    json.flush();
  });
}

void text_tree_writer(benchmark::State &state, const Message &m) {
  output::Sink sink(nullptr);
  write(state, m, sink,
        [&sink](const model::Packet &packet) { output::write_tree(packet.root, sink); });
}

// Decoding is inside the timed loop here, unlike in the two writer benchmarks, so the figure
// covers both steps. The printer itself decides whether a tree is built.
void summary_line(benchmark::State &state, const Message &m) {
  const std::vector<uint8_t> payload = bench_support::hex(m.hex);
  model::Packet packet;
  output::Printer printer(nullptr, {});
  output::FrameSummary facts;
  facts.number = 1;
  for (auto _ : state) {
    bench_support::decode_payload(packet, payload,
                                  printer.wants_tree() ? model::ItemTree::built
                                                       : model::ItemTree::none);
    printer.packet(packet, facts, payload.data(), payload.size());
  }
  state.SetItemsProcessed(state.iterations());
}

// Loading comes first so that no benchmark's timing includes it. Five benchmarks for each of the
// four messages make twenty. The lambdas run after this function has returned; capturing m by
// reference works because it names an element of the static MESSAGES array, whereas a reference to
// the local name would dangle.
void register_all() {
  bench_support::load_analyser_and_plugin();
  for (const Message &m : MESSAGES) {
    const std::string name = m.name;
    benchmark::RegisterBenchmark(("decode/tree/" + name).c_str(),
                                 [&m](benchmark::State &s) { decode(s, m, model::ItemTree::built); });
    benchmark::RegisterBenchmark(("decode/no_tree/" + name).c_str(),
                                 [&m](benchmark::State &s) { decode(s, m, model::ItemTree::none); });
    benchmark::RegisterBenchmark(("write/json/" + name).c_str(),
                                 [&m](benchmark::State &s) { json_writer(s, m); });
    benchmark::RegisterBenchmark(("write/text_tree/" + name).c_str(),
                                 [&m](benchmark::State &s) { text_tree_writer(s, m); });
    benchmark::RegisterBenchmark(("decode_and_print/summary/" + name).c_str(),
                                 [&m](benchmark::State &s) { summary_line(s, m); });
  }
}

}  // namespace

// Initialize() removes the flags it knows from argv, so whatever remains is reported as
// unrecognised and ends the run before the plug-in is loaded.
int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
