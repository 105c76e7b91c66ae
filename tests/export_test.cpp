// Field export, NDJSON and the JSON columns as users run them, read back by
// real parsers (python3's csv module, nlohmann::json), and the options' refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analyser_run.h"
#include "capture_writer.h"
#include "harness.h"

using namespace capture_writer;

namespace {

// ASP up with the info string a,b"c<LF>d<0xe9>: a comma, a quote, a line end
// and a byte beyond ASCII.
const char *const asp_up_with_info = "01 00 03 01 00 00 00 14  00 04 00 0c 61 2c 62 22 63 0a 64 e9";
// PSTN Signal for port 7, BCC Allocation for reference 5.
const char *const pstn_signal =
    "01 00 09 01 00 00 00 24  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f0"
    "00 0e 00 0c 48 00 07 02 03 01 85 81";
// The fourth byte is 02 where the PSTN message has 01, so a frame holding both messages reports
// "Data request" and then "Data indication". The 20 that follows 48 00 05 is the value read back
// as 0x20, or 32 in NDJSON.
const char *const bcc_allocation =
    "01 00 09 02 00 00 00 28  00 01 00 08 00 00 00 65  00 05 00 08 00 03 1f f2"
    "00 0e 00 10 48 00 05 20 40 02 05 10 42 02 01 05";

// Puts each message in a complete DATA chunk of its own and all the chunks in one SCTP packet.
// first_tsn is a local copy that grows by one per message, so a caller building a further frame
// must start after the numbers already used. The ports are fixed at 2905 to 10001, which the
// expected outputs rely on.
Bytes frame_of(const std::vector<const char *> &messages, const Ipv4Address &src,
               const Ipv4Address &dst, uint32_t first_tsn) {
  std::vector<Bytes> chunks;
  for (const char *m : messages)
    chunks.push_back(data_chunk(first_tsn++, 0, 0, 6, data_flag::complete, testing_support::hex(m)));
  const Bytes sctp = sctp_packet(2905, 10001, 0x11223344, chunks);
  return ethernet({2, 0, 0, 0, 0, 2}, {2, 0, 0, 0, 0, 1}, ethertype::ipv4,
                  ipv4(src, dst, ip_protocol::sctp, sctp));
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files. Within one process the same name gives the same path, so a later write replaces the
// earlier file.
std::string temp_path(const std::string &name) {
  return testing::TempDir() + "export_test_" + std::to_string(getpid()) + "_" + name;
}

using testing_support::read_file;

// Three frames, a second apart from 2024-03-01 09:00:00 UTC: the info string,
// two data messages in one packet, a frame over loopback.
const std::string &capture() {
  // The static is set by the first call, so the capture is written once per process whichever test
  // runs first, and the returned reference stays valid for the later tests.
  static const std::string path = [] {
    const Ipv4Address a{10, 0, 0, 1}, b{10, 0, 0, 2}, lo{127, 0, 0, 1};
    // The second number is microseconds: 250000 puts frame 1 at 09:00:00.25, so the gaps are 0.75
    // s and 1 s, and frame 3 is 1.75 s after the first. Frame 2 holds two chunks and uses TSNs 2
    // and 3, which is why frame 3 starts at 4.
    const Bytes file = pcap_file(link_type::ethernet,
                                 {{1709283600, 250000, frame_of({asp_up_with_info}, a, b, 1)},
                                  {1709283601, 0, frame_of({pstn_signal, bcc_allocation}, a, b, 2)},
                                  {1709283602, 0, frame_of({pstn_signal}, lo, lo, 4)}});
    std::string p = temp_path("three.pcap");
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is handed to the analyser.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(file.data()), std::streamsize(file.size()));
    return p;
  }();
  return path;
}

using testing_support::AnalyserRun;

// The arguments are shell text, not a list: a value with a character special to the shell must
// carry its own quotes, as 'aggregator=;' does below.
AnalyserRun run_analyser(const std::string &args) {
  return testing_support::run_analyser("--plugin-dir " + testing_support::built_plugin_dir() + " " +
                                       args);
}

// Runs a python3 program over `input` (as the file sys.argv[1]); its stdout.
std::string python(const std::string &program, const std::string &input) {
  // Both names are the same on each call, so calls must follow one another; the second call
  // overwrites the files of the first.
  const std::string script = temp_path("check.py"), data = temp_path("data");
  std::ofstream(script) << program;
  std::ofstream(data, std::ios::binary) << input;
  // Standard error is merged into the output so that a Python traceback or a failed assert shows
  // up in the message of the status check below.
  const testing_support::AnalyserRun run = testing_support::run_command("python3 " + script + " " + data + " 2>&1");
  // This has to be EXPECT, since gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns a string.
  EXPECT_EQ(run.status, 0) << run.out;
  return run.out;
}

// Splits at LF and drops it. Text ending in LF gives no extra empty line, and a last line without
// LF still counts, so a caller who cares about the final newline must check it separately.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One JSON value; a member repeated within one object fails the test.
nlohmann::ordered_json parse_without_repeats(const std::string &text) {
  std::vector<std::set<std::string>> keys;  // of each object being read
  return nlohmann::ordered_json::parse(
      text, [&](int, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json &value) {
        using Event = nlohmann::ordered_json::parse_event_t;
        // Each nested object gets its own set, so {"a": {"b": 1}, "b": 2} passes: the inner b is
        // forgotten when its object closes.
        if (event == Event::object_start) keys.emplace_back();
        if (event == Event::object_end) keys.pop_back();
        // At a key event the value holds the member's name. insert() reports false in second when
        // the name is already in the set; the parser alone would accept the repeat silently.
        if (event == Event::key) {
          EXPECT_TRUE(keys.back().insert(value.get<std::string>()).second)
              << "repeated member " << value << " in " << text;
        }
        // Returning false would drop the element from the parsed result.
        return true;
      });
}

TEST(FieldExport, CsvReadsBackExactlyWithCommasQuotesAndLineEnds) {
  const AnalyserRun run = run_analyser(
      "-r " + capture() +
      " -T fields -E separator=, -E quote=d -E header=y -e col.number -e v5ua.info_string"
      " -e v5ua.l3_msg_type -e col.layer3 -e col.src -e col.srcport -e col.dstport");
  ASSERT_EQ(run.status, 0) << run.err;
  // strict=True makes malformed quoting an error, and newline='' keeps line ends inside cells as
  // written. Printing the rows as JSON makes cell borders and embedded line ends visible in the
  // comparison.
  const std::string rows = python(
      "import csv, json, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    print(json.dumps(list(csv.reader(f, strict=True)), ensure_ascii=False))\n",
      run.out);
  // The single byte e9 must come out as the UTF-8 form of U+00E9, or Python's decoding would fail.
  // An absent field is an empty cell, and two values share one cell, as in 0x02,0x20.
  EXPECT_EQ(rows,
            "[[\"col.number\", \"v5ua.info_string\", \"v5ua.l3_msg_type\", \"col.layer3\", "
            "\"col.src\", \"col.srcport\", \"col.dstport\"], "
            "[\"1\", \"a,b\\\"c\\nd\u00e9\", \"\", \"\", \"10.0.0.1\", \"2905\", \"10001\"], "
            "[\"2\", \"\", \"0x02,0x20\", \"PSTN Signal port 7 | BCC Allocation ref 5\", "
            "\"10.0.0.1\", \"2905\", \"10001\"], "
            "[\"3\", \"\", \"0x02\", \"PSTN Signal port 7\", \"127.0.0.1\", \"2905\", \"10001\"]]\n");
}

TEST(FieldExport, OccurrencesAggregatorsQuotesEscapesAndTexts) {
  struct Case {
    const char *settings;
    const char *frame;  // the line of this frame number
    const char *line;
  } cases[] = {
      {"", "2", "2\t0x02,0x20"},
      {"-E occurrence=f", "2", "2\t0x02"},
      {"-E occurrence=l", "2", "2\t0x20"},
      {"-E occurrence=2", "2", "2\t0x20"},
      {"-E occurrence=3", "2", "2\t"},  // no third: empty
      {"-E aggregator=/s", "2", "2\t0x02 0x20"},
      {"-E 'aggregator=;' -E separator=/s", "2", "2 0x02;0x20"},
      {"-E value=text", "2", "2\tSignal,Allocation"},
      {"-E quote=s", "2", "'2'\t'0x02,0x20'"},
      {"-E quote=s", "1", "'1'\t"},  // an absent field is never quoted
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.settings);
    const AnalyserRun run = run_analyser("-r " + capture() + " -T fields -e col.number -e v5ua.l3_msg_type " +
                                 c.settings);
    ASSERT_EQ(run.status, 0) << run.err;
    // The match must be a whole line: the added newline stops "2\t0x02" from matching
    // "2\t0x02,0x20", and the check of the byte before stops it from matching inside a longer
    // frame number.
    const std::size_t at = run.out.find(std::string(c.line) + "\n");
    EXPECT_TRUE(at != std::string::npos && (at == 0 || run.out[at - 1] == '\n')) << run.out;
  }
  // Without quotes, control bytes and backslashes are escaped unless asked not to be.
  struct Escape {
    const char *settings;
    // The whole output, line end included. With quote=d the line ends in CR LF, inner quotes are
    // doubled and a line feed stays raw unless escape=y asks for a backslash and n.
    const char *value;
  } escapes[] = {
      {"", "a,b\"c\\nd\u00e9\n"},
      {"-E escape=n", "a,b\"c\nd\u00e9\n"},
      {"-E quote=d", "\"a,b\"\"c\nd\u00e9\"\r\n"},
      {"-E quote=d -E escape=y", "\"a,b\"\"c\\nd\u00e9\"\r\n"},
  };
  for (const Escape &e : escapes) {
    SCOPED_TRACE(e.settings);
    const AnalyserRun run =
        run_analyser("-r " + capture() + " -c 1 -T fields -e v5ua.info_string " + e.settings);
    EXPECT_EQ(run.out, e.value);
  }
}

TEST(Ndjson, OneDocumentPerFrameWithBulkActionsAndFlatFields) {
  const AnalyserRun run = run_analyser("-r " + capture() + " -T ndjson --bulk-index v5ua-2024");
  ASSERT_EQ(run.status, 0) << run.err;
  // Every line is one JSON object without a repeated member; actions and
  // documents alternate.
  ASSERT_FALSE(run.out.empty());
  // Checked on the raw text because lines_of gives the same result with or without the last
  // newline.
  ASSERT_EQ(run.out.back(), '\n') << "no newline at the end";
  const std::vector<std::string> lines = lines_of(run.out);
  // Three frames, each with an action line and a document line.
  ASSERT_EQ(lines.size(), 6u) << run.out;
  const char *const keys[] = {"frame.number",     "@timestamp",          "col.layer3",
                              "col.srcport",      "v5ua.info_string",    "v5ua.l3_msg_type",
                              "v5ua.l3_msg_type.text", "v5ua.msg_type_id.text", "ip.src"};
  std::vector<nlohmann::ordered_json> documents;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::ordered_json object = parse_without_repeats(lines[i]);
    if (i % 2 == 0) {
      EXPECT_EQ(object, nlohmann::ordered_json::parse(R"({"index": {"_index": "v5ua-2024"}})"));
      continue;
    }
    // ordered_json compares members in order. Filling this object in the order of keys makes the
    // result independent of the document's own order, but the expected texts below must list their
    // members in that same order.
    nlohmann::ordered_json picked = nlohmann::ordered_json::object();
    // A key the document lacks is left out, so an expected text without it also checks its
    // absence, as with col.layer3 in frame 1.
    for (const char *key : keys)
      if (object.contains(key)) picked[key] = object[key];
    documents.push_back(picked);
  }
  // One value is written as a plain value and several as an array: l3_msg_type is 2 in frame 3 but
  // [2, 32] in frame 2.
  const char *const expected[] = {
      "{\"frame.number\": 1, \"@timestamp\": \"2024-03-01T09:00:00.250000000Z\", "
      "\"col.srcport\": 2905, \"v5ua.info_string\": \"a,b\\\"c\\nd\u00e9\", "
      "\"v5ua.msg_type_id.text\": \"ASP up\", \"ip.src\": \"10.0.0.1\"}",
      "{\"frame.number\": 2, \"@timestamp\": \"2024-03-01T09:00:01.000000000Z\", "
      "\"col.layer3\": \"PSTN Signal port 7 | BCC Allocation ref 5\", \"col.srcport\": 2905, "
      "\"v5ua.l3_msg_type\": [2, 32], \"v5ua.l3_msg_type.text\": [\"Signal\", \"Allocation\"], "
      "\"v5ua.msg_type_id.text\": [\"Data request\", \"Data indication\"], \"ip.src\": \"10.0.0.1\"}",
      "{\"frame.number\": 3, \"@timestamp\": \"2024-03-01T09:00:02.000000000Z\", "
      "\"col.layer3\": \"PSTN Signal port 7\", \"col.srcport\": 2905, \"v5ua.l3_msg_type\": 2, "
      "\"v5ua.l3_msg_type.text\": \"Signal\", \"v5ua.msg_type_id.text\": \"Data request\", "
      "\"ip.src\": \"127.0.0.1\"}"};
  // Must stop the test on a mismatch, since the loop indexes expected by the number of documents.
  ASSERT_EQ(documents.size(), std::size(expected));
  for (std::size_t i = 0; i < documents.size(); ++i)
    EXPECT_EQ(documents[i], nlohmann::ordered_json::parse(expected[i])) << i;
}

TEST(Ndjson, MappingTypesEveryDocumentField) {
  const AnalyserRun mapping = run_analyser("--ndjson-mapping");
  ASSERT_EQ(mapping.status, 0) << mapping.err;
  const AnalyserRun documents = run_analyser("-r " + capture() + " -T ndjson");
  // Every member of every document has a mapping, and these have the types
  // the search engine needs.
  const nlohmann::json m = nlohmann::json::parse(mapping.out)["mappings"];
  // With subobjects off, dotted names stay flat, so v5ua.msg_type_id can be a number while
  // v5ua.msg_type_id.text exists beside it.
  EXPECT_EQ(m.at("subobjects"), false);
  const nlohmann::json &p = m.at("properties");
  for (const std::string &line : lines_of(documents.out)) {
    const nlohmann::json document = nlohmann::json::parse(line);
    for (const auto &[key, value] : document.items()) EXPECT_TRUE(p.contains(key)) << key;
  }
  // Gathering the types in one string shows all differences in a single failure. A name without a
  // mapping makes at() throw, which fails the test too.
  std::string types;
  for (const char *k : {"frame.number", "@timestamp", "col.info", "col.length", "v5ua.msg_type_id",
                        "v5ua.msg_type_id.text", "ip.src", "ipv6.dst", "frame.time_epoch",
                        "sctp.data_b_bit", "v5ua.info_string", "v5ua.heartbeat_data"})
    types += std::string(k) + " " + p.at(k).at("type").get<std::string>() + "\n";
  EXPECT_EQ(types,
            "frame.number long\n@timestamp date\ncol.info keyword\ncol.length long\n"
            "v5ua.msg_type_id long\nv5ua.msg_type_id.text keyword\nip.src ip\nipv6.dst ip\n"
            "frame.time_epoch date\nsctp.data_b_bit boolean\nv5ua.info_string keyword\n"
            "v5ua.heartbeat_data keyword\n");
}

TEST(Json, ColumnsGainNumberTimeAddressesAndLength) {
  const AnalyserRun run = run_analyser("-r " + capture() + " -T json -t ud");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::ordered_json packets = nlohmann::ordered_json::parse(run.out);
  ASSERT_FALSE(packets.empty());
  // The length is 14 Ethernet, 20 IPv4, 12 SCTP, 16 chunk header and 20 message bytes, 82 in all.
  // An ASP up carries no layer 3 message, hence the null.
  EXPECT_EQ(packets[0].at("columns"),
            nlohmann::ordered_json::parse(
                "{\"protocol\": \"V5UA\", \"info\": \"ASP up \", \"number\": 1, "
                "\"time\": \"2024-03-01 09:00:00.250000000\", \"source\": \"10.0.0.1\", "
                "\"destination\": \"10.0.0.2\", \"length\": 82, "
                "\"messages\": [{\"info\": \"ASP up\", \"layer3\": null}]}"));
}

TEST(SummaryColumns, LoopbackShowsPortsAndCustomListsTakeFields) {
  const AnalyserRun line = run_analyser("-r " + capture());
  EXPECT_NE(line.out.find("     3  1.750000000 127.0.0.1:2905  127.0.0.1:10001 V5UA             98 "
                          "Data request  PSTN Signal port 7\n"),
            std::string::npos)
      << line.out;
  const AnalyserRun custom = run_analyser("-r " + capture() + " -t d -o columns=no,time,v5ua.l3_msg_type");
  // With -t d each time counts from the frame before, and the first is zero. Frame 1 has no
  // l3_msg_type, and its line ends right after the time with no padding.
  EXPECT_EQ(custom.out,
            "     1  0.000000000\n     2  0.750000000 0x02,0x20\n     3  1.000000000 0x02\n");
}

// Summary columns and field export read a tree that keeps only the fields
// they name; NDJSON reads the whole tree. Both must say the same.
TEST(FieldExport, TreesOfOnlyTheFieldsReadGiveTheValuesOfTheWholeTree) {
  const std::string demo = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";
  const AnalyserRun fields = run_analyser(
      "-r " + demo +
      " -T fields -E separator=, -E quote=d -e col.number -e col.layer3 -e v5ua.l3_msg_type"
      " -e q931.call_ref -e v5ua.parameter_tag");
  const AnalyserRun column = run_analyser("-r " + demo + " --columns layer3");
  const AnalyserRun whole = run_analyser("-r " + demo + " -T ndjson");
  ASSERT_EQ(fields.status, 0) << fields.err;
  // The three outputs travel in one file, parted by a line of dashes. NDJSON numbers are formatted
  // to each field's hex width before comparing, so 2 becomes 0x02. The printed count of frames
  // with layer 3 text guards against a pass where both sides are merely empty.
  const std::string result = python(
      "import csv, json, sys\n"
      "fields_text, column_text, whole_text = open(sys.argv[1]).read().split('\\n---\\n')\n"
      "rows = list(csv.reader(fields_text.splitlines()))\n"
      "lines = column_text.splitlines()\n"
      "docs = [json.loads(l) for l in whole_text.splitlines()]\n"
      "assert len(rows) == len(lines) == len(docs) == 106, (len(rows), len(lines), len(docs))\n"
      "def joined(d, key, form):\n"
      "    v = d.get(key)\n"
      "    if v is None: return ''\n"
      "    return ','.join(form(x) for x in (v if isinstance(v, list) else [v]))\n"
      "layer3 = 0\n"
      "for row, line, d in zip(rows, lines, docs):\n"
      "    want = [str(d['frame.number']), d.get('col.layer3', ''),\n"
      "            joined(d, 'v5ua.l3_msg_type', lambda x: '0x%02x' % x),\n"
      "            joined(d, 'q931.call_ref', lambda x: '0x%08x' % x),\n"
      "            joined(d, 'v5ua.parameter_tag', lambda x: '0x%04x' % x)]\n"
      "    assert row == want, (row, want)\n"
      "    assert line == d.get('col.layer3', ''), (line, d)\n"
      "    layer3 += bool(line)\n"
      "print(layer3)\n",
      fields.out + "\n---\n" + column.out + "\n---\n" + whole.out);
  // The demo's frames with a data message: 41 in its session (43 messages), 6 appended after it.
  EXPECT_EQ(result, "47\n");
}

TEST(ExportOptions, RefusedBeforeAnyFrameIsRead) {
  struct Case {
    std::string args;
    // A part of the expected error text, looked for anywhere in standard error.
    const char *message;
  } cases[] = {
      {"-T fields -e v5ua.bogus", "v5ua-decode: -e: \"v5ua.bogus\" is not a field"},
      {"-T fields", "-T fields needs at least one -e FIELD"},
      {"-T json -e v5ua.msg_class", "-e needs -T fields"},  // without -T, -e implies -T fields
      {"-T fields -e v5ua -E quote=x", "-E: bad setting \"quote=x\""},
      {"-T fields -e v5ua -E occurrence=0", "-E: bad setting \"occurrence=0\""},
      {"-T fields -e v5ua -E separator=ab", "-E: bad setting \"separator=ab\""},
      {"--columns no,nothing", "--columns: \"nothing\" is neither a column nor a field"},
      {"-o colums=no", "-o: unknown preference \"colums=no\""},
      {"-t x", "-t: \"x\" is not one of a, ad, r, d, e, u, ud"},
      {"--bulk-index logs", "--bulk-index needs -T ndjson"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    // The capture is a readable one, so the refusal comes from the options under test; empty
    // standard output then shows that no frame was printed first.
    const AnalyserRun run = run_analyser("-r " + capture() + " " + c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
