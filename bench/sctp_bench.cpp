// The SCTP user data path, whole frames through Ethernet, IPv4 and SCTP to
// the plug-in, without a tree (as the summary runs): packets bundling several
// complete messages, and one message fragmented over several DATA chunks in
// as many frames. TSNs advance every iteration, so every chunk is new data
// and the store of delivered TSNs fills and evicts as in a long capture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "capture_writer.h"
#include "frame_decoder.h"

namespace {

namespace cw = capture_writer;

// A PSTN data request and a Q.931 SETUP data request, as in message_bench.
const char *const PSTN =
    "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
    "  00 0e 00 0c 48 00 01 02 03 01 85 81";
const char *const SETUP =
    "01 00 09 01 00 00 00 34  00 01 00 08 00 00 00 66  00 05 00 08 00 81 00 10"
    "  00 0e 00 19 08 01 01 05 04 03 80 90 a3 18 03 a1 83 81 70 05 81 31 32 33 34 00 00 00";

constexpr uint32_t V5UA_PPI = 6;
constexpr int32_t SCTP_AT = 14 + 20;  // Ethernet and IPv4 without options

struct Frame {
  cw::Bytes bytes;
  std::vector<int32_t> tsn_at;  // where each DATA chunk's TSN is
};

Frame frame_of(const std::vector<cw::Bytes> &chunks) {
  Frame f;
  f.bytes = cw::ethernet({2, 0, 0x5e, 0, 0, 2}, {2, 0, 0x5e, 0, 0, 1}, cw::ethertype::ipv4,
                         cw::ipv4({10, 0, 0, 1}, {10, 0, 0, 2}, cw::ip_protocol::sctp,
                                  cw::sctp_packet(10001, 10001, 0x1234, chunks)));
  for (int32_t at = SCTP_AT + 12; at + 4 <= int32_t(f.bytes.size());) {
    f.tsn_at.push_back(at + 4);
    int32_t length = (f.bytes[std::size_t(at) + 2] << 8) | f.bytes[std::size_t(at) + 3];
    at += (length + 3) / 4 * 4;
  }
  return f;
}

// Gives the frame's chunks consecutive TSNs from `tsn` on; returns the next.
uint32_t number(Frame &f, uint32_t tsn) {
  for (int32_t at : f.tsn_at) {
    for (int i = 0; i < 4; ++i) f.bytes[std::size_t(at + i)] = uint8_t(tsn >> (24 - 8 * i));
    ++tsn;
  }
  return tsn;
}

void run(benchmark::State &state, std::vector<Frame> frames, int64_t messages_per_iteration) {
  pipeline::FrameDecoder decoder({.tree = pipeline::Tree::none});
  dissectors::FrameRecord record{};
  record.link_type = int32_t(cw::link_type::ethernet);
  uint32_t tsn = 1;
  for (auto _ : state) {
    for (Frame &f : frames) {
      tsn = number(f, tsn);
      ++record.number;
      record.data = f.bytes.data();
      record.captured = record.wire_length = uint32_t(f.bytes.size());
      const model::Packet &packet = decoder.decode(record);
      benchmark::DoNotOptimize(packet.columns.text[COLUMN_INFO].data());
    }
  }
  // The last frame of each round completes its messages: a figure for data
  // that was not handed to the plug-in would measure the wrong path.
  if (decoder.packet().columns.text[COLUMN_PROTOCOL] != "V5UA")
    state.SkipWithError("the messages were not decoded as V5UA");
  state.SetItemsProcessed(int64_t(state.iterations()) * messages_per_iteration);
}

// N complete messages in one packet.
void bundled(benchmark::State &state) {
  const cw::Bytes message = bench_support::hex(PSTN);
  std::vector<cw::Bytes> chunks;
  for (int64_t i = 0; i < state.range(0); ++i)
    chunks.push_back(cw::data_chunk(0, 1, uint16_t(i), V5UA_PPI, cw::data_flag::complete, message));
  run(state, {frame_of(chunks)}, state.range(0));
}

// One message in N fragments, one DATA chunk per frame.
void fragmented(benchmark::State &state) {
  const cw::Bytes message = bench_support::hex(SETUP);
  const std::size_t pieces = std::size_t(state.range(0));
  const std::size_t size = (message.size() + pieces - 1) / pieces;
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < pieces; ++i) {
    uint8_t flags = uint8_t((i == 0 ? cw::data_flag::begin : 0) |
                            (i + 1 == pieces ? cw::data_flag::end : 0));
    auto from = message.begin() + std::ptrdiff_t(std::min(i * size, message.size()));
    auto to = message.begin() + std::ptrdiff_t(std::min((i + 1) * size, message.size()));
    frames.push_back(frame_of({cw::data_chunk(0, 1, 0, V5UA_PPI, flags, cw::Bytes(from, to))}));
  }
  run(state, std::move(frames), 1);
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_support::load_analyser_and_plugin();
  benchmark::RegisterBenchmark("sctp/bundled_messages", bundled)->Arg(1)->Arg(4)->Arg(7);
  benchmark::RegisterBenchmark("sctp/fragmented_message", fragmented)->Arg(2)->Arg(4);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
