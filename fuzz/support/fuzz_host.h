// What the fuzz targets and the replay of their findings share: the analyser
// with the plug-in loaded the way users load it (dlopen of the built module),
// the decoding of each target's input format, and the checks that every
// decoded packet must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "packet.h"
#include "plugin_abi.h"
#include "printer.h"

namespace stats {
class Set;
}

namespace fuzz_support {

// Registers the analyser's own decoders, then loads the plug-in from
// $V5UA_FUZZ_PLUGIN or the build tree (with an instance for each of
// PIPELINE_THREADS), unless one already decodes payload protocol 6. Returns
// what went wrong, "" when all is in place.
std::string load_analyser_and_plugin();

constexpr int32_t PIPELINE_THREADS = 4;

// The capture through the pipeline on one thread and on PIPELINE_THREADS, in
// `format`: "" when both wrote the same bytes and error lines.
std::string compare_threads(const uint8_t *data, std::size_t size, output::Format format);

// The decoder registered for SCTP payload protocol identifier 6.
host_dissector *v5ua_handle();

// Each returns "" or the first fault found in a decoded packet.
//
// payload: the first byte chooses a tree (bit 0 set) or none, and whether
// every output writer runs over the result (bit 1: the writers cost more than
// the decoding); the rest is one V5UA payload.
std::string run_payload_input(const uint8_t *data, std::size_t size);
// sequence: a flags byte, then records of a 2-byte big-endian length and that
// many payload bytes (a short last record takes what is left); bit (i mod 8)
// of the flags gives message i a tree.
std::string run_sequence_input(const uint8_t *data, std::size_t size);
// q931: as payload, for the analyser's "q931" decoder.
std::string run_q931_input(const uint8_t *data, std::size_t size);
// capture: a whole capture file (pcap or pcapng), read from memory and decoded
// frame by frame from the link layer up, every writer run over each frame.
// Reassembly limits are small so that eviction happens within fuzz-sized
// inputs. A file of odd length is decoded without trees; with trees every
// statistic counts the frames (the file named with the input's last byte),
// and its document must be JSON that reads back to itself; the expert view's
// JSON member must parse.
// Then the whole capture goes through the pipeline on 1 and PIPELINE_THREADS
// threads, as summary lines (odd length), text trees or JSON (a multiple of
// 4), and the outputs must be the same. A length of 3 modulo 4 runs the
// expert view instead, whose tables and document must be the same on 1 and
// PIPELINE_THREADS threads, and with its findings through a temporary file.
std::string run_capture_input(const uint8_t *data, std::size_t size);
// stats document: any bytes as a statistics document (--merge-stats); one
// that is taken must be written so that it reads back to the same document.
std::string run_stats_document_input(const uint8_t *data, std::size_t size);

// Tree structure (see find_tree_fault), and the malformed mark present when
// the decoder ended on a bounds error.
std::string packet_fault(const model::Packet &packet, bool decoder_completed,
                         const uint8_t *data, std::size_t size);

// Runs the summary, tree, hex dump and JSON writers over the packet; their
// output is discarded.
void write_all_outputs(const model::Packet &packet, const uint8_t *data, std::size_t size);
// Writes the statistics' tables and document; "" when the document reads back
// to the same document, else what differs.
std::string statistics_fault(const stats::Set &statistics);

// For LLVMFuzzerTestOneInput: a fault becomes a crash libFuzzer reports.
void abort_on_fault(const std::string &fault);

}  // namespace fuzz_support
