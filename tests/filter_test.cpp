// Display filters: the shared table of expressions and the demo frames they
// match (the report's in-page evaluator reads the same file), the refusals
// word for word, a property run over random expressions, and -Y and
// --decode-as through the command line.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "analyser_run.h"
#include "capture_source.h"
#include "capture_writer.h"
#include "filter.h"
#include "frame_decoder.h"
#include "harness.h"

namespace {

// Checks the filter language from compiling to matching. Texts go through filter::compile against
// the shared registry; the table tests then run the accepted filters over the demo capture with
// matching_frames and compare frame numbers. Refused texts are compared by column and message, and
// seeded random expressions go from text to tree to printed text and back. The last tests start
// the analyser as a program and read its output and exit status. Tests that compile filters in
// this process call load_analyser_and_plugin first, because the fields they name must be
// registered by then.
const std::string DEMO = std::string(V5UA_TEST_SOURCE_DIR) + "/data/demo.pcapng";

using testing_support::read_file;

// The trees a filter is evaluated on: as -V shows it, with values only
// (summary lines with -Y), and keeping only the fields the filter reads.
enum class Tree { shown, values, kept_fields };

// The frame numbers of the capture that each filter matches, decoding every
// frame once for all of them.
std::vector<std::vector<uint64_t>> matching_frames(const std::string &path,
                                                   const std::vector<const filter::Filter *> &filters,
                                                   Tree tree) {
  // A decoder keeps the fields of one filter, so with several filters the function calls itself
  // with one at a time and collects the single list each call returns. The inner call has a list
  // of one and skips this branch, which ends the recursion. The price is one pass over the capture
  // per filter.
  if (tree == Tree::kept_fields && filters.size() > 1) {
    std::vector<std::vector<uint64_t>> found;
    for (const filter::Filter *f : filters) found.push_back(matching_frames(path, {f}, tree)[0]);
    return found;
  }
  // The list is made before the open is checked, so that a capture that cannot be opened still
  // gives one empty list per filter and callers may index the result.
  std::string error;
  auto source = input::CaptureSource::open_file(path, error);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
  // result cannot do. The return two lines down takes its place.
  EXPECT_TRUE(source) << error;
  std::vector<std::vector<uint64_t>> found(filters.size());
  if (!source) return found;
  // Texts are built for the -V tree alone; the other two kinds share the values tree and differ by
  // keep_only below.
  pipeline::FrameDecoder decoder(
      {.tree = tree == Tree::shown ? pipeline::Tree::texts : pipeline::Tree::values});
  // Set before the first decode so that it holds for the whole capture. Here the list has exactly
  // one filter; an empty list must not be passed with kept_fields, since the first element is
  // read.
  if (tree == Tree::kept_fields) decoder.keep_only(filter::fields_read(*filters[0]));
  input::CaptureFrame frame;
  uint64_t number = 0;
  // Any result other than a frame ends the loop, so a capture that stops early shows up as missing
  // frame numbers in the comparison.
  while (source->next(frame) == input::CaptureSource::Next::frame) {
    // The number is raised before use, so the first frame is 1, as in the summary lines and in the
    // expected lists. It counts frames read, not frames matched.
    dissectors::FrameRecord record{++number, source->link_type(), frame.seconds,
                                   frame.nanoseconds, frame.wire_length, frame.data, frame.captured};
    // The packet is held by reference, so the filters are evaluated on it before the next frame is
    // decoded.
    const model::Packet &packet = decoder.decode(record);
    for (std::size_t i = 0; i < filters.size(); ++i)
      if (filter::matches(*filters[i], packet)) found[i].push_back(number);
  }
  return found;
}

TEST(FilterTable, DemoFramesAndRefusedColumnsOfTheSharedTable) {
  testing_support::load_analyser_and_plugin();
  auto cases = nlohmann::json::parse(
      read_file(std::string(V5UA_TEST_SOURCE_DIR) + "/tests/fixtures/filter_cases.json"));
  // Owns the filters that the raw pointers in the next vector point to, and so must live as long
  // as they are used. The vectors after it run in step: index i means the same accepted case in
  // each.
  std::vector<filter::Compiled> compiled;
  std::vector<const filter::Filter *> filters;
  std::vector<std::vector<uint64_t>> expected;
  std::vector<std::string> texts;
  for (const auto &c : cases) {
    const std::string text = c.at("filter");
    filter::Compiled f = filter::compile(text, model::registry());
    // A case is either a refusal, with error_column and error, or a match, with frames. Refusals
    // leave the loop here and enter none of the vectors, which keeps their indexes in step.
    if (c.contains("error_column")) {
      EXPECT_FALSE(f.filter) << text;
      EXPECT_EQ(f.error.column, c.at("error_column").get<int>()) << text << ": " << f.error.message;
      // The page says the same in the same words (report_page_test).
      EXPECT_EQ(f.error.message, c.at("error").get<std::string>()) << text;
      continue;
    }
    // Fatal, because a null filter would otherwise be stored and dereferenced while matching.
    ASSERT_TRUE(f.filter) << text << ": column " << f.error.column << ": " << f.error.message;
    // The pointer is taken before f is moved from below. The move passes on ownership and leaves
    // the filter where it is, so the pointer stays good, also when the vector grows.
    filters.push_back(f.filter.get());
    expected.push_back(c.at("frames").get<std::vector<uint64_t>>());
    texts.push_back(text);
    compiled.push_back(std::move(f));
  }
  // The trees built for filtering alone must match as the -V tree does.
  for (Tree tree : {Tree::shown, Tree::values, Tree::kept_fields}) {
    // The same expected lists serve the three kinds of tree, so a field that is lost when texts
    // are left out or fields are dropped shows as a difference for that kind.
    auto found = matching_frames(DEMO, filters, tree);
    for (std::size_t i = 0; i < filters.size(); ++i)
      EXPECT_EQ(found[i], expected[i]) << texts[i] << " (tree " << int(tree) << ")";
  }
}

TEST(FilterRefusals, NameTheFieldItsTypeAndTheColumn) {
  testing_support::load_analyser_and_plugin();
  struct Case {
    const char *text;
    // Counted from 1. A refused value is reported where the value starts, a refused operator where
    // the operator starts: v5ua.msg_class has 14 characters, so its operator is at 16 and, after a
    // two-character operator, its value at 19.
    int column;
    const char *message;
  };
  // An input that stops too soon is reported one past its last character: the text ending in &&
  // has 22 characters and gives column 23. The empty filter gives column 1. For the relative time,
  // 9999999999 seconds are about 1.0e19 nanoseconds, more than the 9.2e18 or so that a signed
  // 64-bit number holds.
  const Case cases[] = {
      {"v5ua.msg_class == \"unknown text\"", 19,
       "\"unknown text\" is not a value of v5ua.msg_class (unsigned 8-bit)"},
      {"v5ua.msg_class == 300", 19, "300 is not a value of v5ua.msg_class (unsigned 8-bit)"},
      {"v5ua.msg_class == 10.0.0.1", 19, "10.0.0.1 is not a value of v5ua.msg_class (unsigned 8-bit)"},
      {"v5ua.l3_adress == 0x80", 19, "0x80 is not a value of v5ua.l3_adress (unsigned 8-bit)"},
      {"ip.src == 192.168.50.0/33", 11, "192.168.50.0/33 is not a value of ip.src (IPv4 address)"},
      {"q931 && v5ua.bogus", 9, "\"v5ua.bogus\" is not a field"},
      {"v5ua.msg_class contains 3", 16, "v5ua.msg_class (unsigned 8-bit) cannot take \"contains\""},
      {"eth.src > 02:00:00:00:00:01", 9, "eth.src (Ethernet address) cannot take \">\""},
      {"v5ua == 1", 6, "v5ua (protocol) cannot take \"==\""},
      {"v5ua.msg_class == 3 &&", 23, "expected a field, found the end"},
      {"len(v5ua.heartbeat_data)", 25, "expected a comparison after the function, found the end"},
      {"v5ua.msg_class == \"open", 19, "the string has no closing quote"},
      // Times are nanoseconds in 64 bits (a fuzz finding overflowed them).
      {"frame.time >= \"4024-03-01 09:01:10\"", 15,
       "\"4024-03-01 09:01:10\" is not a value of frame.time (time)"},
      {"frame.time_relative > 9999999999", 23,
       "9999999999 is not a value of frame.time_relative (relative time)"},
      {"", 1, "the filter is empty"},
  };
  // The checks are not fatal, so one wrong message does not hide the rows after it.
  for (const Case &c : cases) {
    filter::Compiled f = filter::compile(c.text, model::registry());
    EXPECT_FALSE(f.filter) << c.text;
    EXPECT_EQ(f.error.column, c.column) << c.text;
    EXPECT_EQ(f.error.message, c.message) << c.text;
  }
}

// The analyser's own message fields (v5.*) select the frames that the
// plug-in's fields they are made from select, over the whole demo.
TEST(FilterOwnFields, SelectWhatThePluginsFieldsSpellOut) {
  testing_support::load_analyser_and_plugin();
  // Worked values: address 511 is 1 * 256 + 0xff, and interface 304 is 9 * 32 + 16, the link times
  // 32 plus the channel. A field with no comparison, such as v5.bcc_ref, selects the frames that
  // have it.
  const struct {
    const char *own, *plugin;
  } cases[] = {
      // The whole address: the upper octet's seven bits, then the lower octet.
      {"v5.l3_address == 5", "v5ua.l3_adress == 0 && v5ua.l3_low_adress == 5"},
      {"v5.l3_address == 511", "v5ua.l3_adress == 1 && v5ua.l3_low_adress == 0xff"},
      {"v5.port == 5", "v5ua.l3_msg_type <= 0x11 && v5ua.l3_adress == 0 && v5ua.l3_low_adress == 5"},
      {"v5.bcc_ref", "v5ua.l3_msg_type >= 0x20 && v5ua.l3_msg_type <= 0x2f"},
      {"v5.link", "v5ua.l3_msg_type >= 0x30 && v5ua.l3_msg_type <= 0x3f"},
      {"v5.c_channel", "v5ua.l3_msg_type >= 0x18 && v5ua.l3_msg_type <= 0x1f"},
      {"v5.l3_protocol == \"ISDN\"", "q931.message_type"},
      {"v5.l3_protocol == \"Control\"", "v5ua.l3_msg_type in {0x10..0x17}"},
      // The address as sent, where v5ua.efa holds its class.
      {"v5.efa == 16", "v5ua.efa == 8175"},
      {"v5.efa == 8176", "v5ua.efa == 8176"},
      {"v5.interface_id == 112", "v5ua.link_identifier == 3 && v5ua.channel_identifier == 16"},
      {"v5.interface_id == 304", "v5ua.link_identifier == 9 && v5ua.channel_identifier == 16"},
  };
  // Owns what the pointers in filters refer to. Growth of this vector moves the owners and not the
  // filters, so pointers taken earlier stay good.
  std::vector<filter::Compiled> compiled;
  std::vector<const filter::Filter *> filters;
  // Each row adds two filters, its own text first, so row i sits at 2 * i and the plug-in's
  // spelling at 2 * i + 1. The comparison below depends on this order.
  for (const auto &c : cases)
    for (const char *text : {c.own, c.plugin}) {
      compiled.push_back(filter::compile(text, model::registry()));
      ASSERT_TRUE(compiled.back().filter) << text << ": " << compiled.back().error.message;
      filters.push_back(compiled.back().filter.get());
    }
  // With kept_fields the fields a v5.* filter names are the ones kept, so this also shows that the
  // analyser's own fields can still be made when the plug-in's are not asked for.
  for (Tree tree : {Tree::shown, Tree::kept_fields}) {
    const auto found = matching_frames(DEMO, filters, tree);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      // Without this a pair that matches no frame at all would pass as equal.
      EXPECT_FALSE(found[2 * i].empty()) << cases[i].own;
      EXPECT_EQ(found[2 * i], found[2 * i + 1]) << cases[i].own << " (tree " << int(tree) << ")";
    }
  }
}

// Value texts as a user types them: each input compiles to the filter in
// `same_as`, or is refused with `error` (its near text or field named).
TEST(FilterValueTexts, MatchedAsTypedOrANearOneNamed) {
  testing_support::load_analyser_and_plugin();
  // The accepted rows show that letter case, spaces and hyphens do not count when a text is looked
  // up. 2305 is 9 * 256 + 1, class 9 and type 1, and 70000 is refused because 16 bits end at
  // 65535. A near text is named in the message, yet the filter is still refused.
  const struct {
    const char *text;
    const char *same_as;  // null: refused
    const char *error;
  } cases[] = {
      {"v5ua.l3_msg_type == \"Status Enqueiry\"", "v5ua.l3_msg_type == 0x0c", nullptr},
      {"v5ua.l3_msg_type == \"status enqueiry\"", "v5ua.l3_msg_type == 0x0c", nullptr},
      {"v5ua.msg_type_id == \"DATA REQUEST\"", "v5ua.msg_type_id == 2305", nullptr},
      {"v5ua.msg_type_id == \"Data-Request\"", "v5ua.msg_type_id == 2305", nullptr},
      {"v5ua.msg_type_id == \"datarequest\"", "v5ua.msg_type_id == 2305", nullptr},
      // A remark in parentheses may be left out.
      {"v5ua.l3_steady_signal == \"Off-hook\"", "v5ua.l3_steady_signal == 0x84", nullptr},
      {"v5ua.l3_steady_signal == \"off hook (loop closed)\"", "v5ua.l3_steady_signal == 0x84", nullptr},
      {"v5ua.l3_msg_type in {\"establish ack\" \"SIGNAL\"}", "v5ua.l3_msg_type in {1 2}", nullptr},
      {"q931.message_type == \"setup\"", "q931.message_type == 5", nullptr},
      {"v5ua.l3_msg_type == \"Status Enquiry\"", nullptr,
       "\"Status Enquiry\" is not a value of v5ua.l3_msg_type (unsigned 8-bit) (did you mean "
       "'Status Enqueiry'?)"},
      {"v5ua.msg_type_id == \"Data requets\"", nullptr,
       "\"Data requets\" is not a value of v5ua.msg_type_id (unsigned 16-bit) (did you mean "
       "'Data request'?)"},
      {"v5ua.msg_type_id == \"nothing like it\"", nullptr,
       "\"nothing like it\" is not a value of v5ua.msg_type_id (unsigned 16-bit)"},
      // The type is the width of the values (class * 256 + type), not of the octet.
      {"v5ua.msg_type_id == 70000", nullptr, "70000 is not a value of v5ua.msg_type_id (unsigned 16-bit)"},
      {"v5ua.l3_address == 5", nullptr, "\"v5ua.l3_address\" is not a field (did you mean 'v5ua.l3_adress'?)"},
      {"v5ua && v5ua.msg_clas == 9", nullptr, "\"v5ua.msg_clas\" is not a field (did you mean 'v5ua.msg_class'?)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    filter::Compiled f = filter::compile(c.text, model::registry());
    // Rows without same_as are the refusals and must carry an error text; accepted rows leave
    // error null and never reach this comparison.
    if (!c.same_as) {
      EXPECT_FALSE(f.filter);
      EXPECT_EQ(f.error.message, c.error);
      continue;
    }
    ASSERT_TRUE(f.filter) << f.error.message;
    filter::Compiled expected = filter::compile(c.same_as, model::registry());
    ASSERT_TRUE(expected.filter) << expected.error.message;
    // The trees are compared, not the texts, so a name and the number it stands for have to
    // compile to the same value.
    EXPECT_TRUE(filter::same_tree(*f.filter, *expected.filter));
  }
}

// Random expressions from the grammar over real fields; each must compile,
// and its printed form must compile to the same tree and print the same.
class ExpressionMaker {
 public:
  // A fixed seed repeats the same engine output on each run. The expressions made from it may
  // still differ between toolchains, since the standard leaves open how the distribution draws and
  // in which order the operands of + are evaluated.
  explicit ExpressionMaker(uint32_t seed) : random_(seed) {}

  // Of the five choices two give a plain test, so most branches end early. Past depth 3 the test
  // is forced without a draw, so the recursion ends at depth 4 and an expression has at most 16
  // tests.
  std::string expression(int depth) {
    switch (depth > 3 ? 3 : pick(5)) {
      // The halves are joined without parentheses, so && and || come to stand side by side and the
      // parser's precedence decides the tree. The printed form then has to keep that grouping.
      case 0: return expression(depth + 1) + pick_of({" && ", " and ", " || ", " or "}) + expression(depth + 1);
      case 1: return pick_of({"!", "not ", "! "}) + expression(depth + 1);
      case 2: return std::string("(").append(expression(depth + 1)).append(")");
      default: return test();
    }
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, because n - 1 wraps round for zero.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::string pick_of(std::initializer_list<const char *> words) { return *(words.begin() + pick(words.size())); }

  std::string test() {
    // Nine kinds of test, equally likely: 0 to 7 have a case and 8 falls to the default.
    switch (pick(9)) {
      case 0: return pick_of({"v5ua", "q931", "sctp", "v5ua.l3_steady_signal", "ip.flags.df"});
      case 1: return "v5ua.msg_class " + compare() + " " + number(255);
      case 2: {
        // The upper end is the lower plus 0 to 49, so a range is never reversed but may hold a
        // single value, such as 7..7. The highest possible end is 199 + 49 = 248.
        uint32_t low = uint32_t(pick(200));
        return "v5ua.msg_type_id in {" + number(255) + " " + std::to_string(low) + ".." +
               std::to_string(low + pick(50)) + " \"Data request\"}";
      }
      case 3: return "q931.message_type " + pick_of({"==", "!=", "===", "~="}) + " \"SETUP\"";
      // Both slice numbers run from 0 to 3, so zero occurs in either place. The last value is a
      // quoted string with an escaped quote, a newline and a byte given in hex, which the printed
      // form has to escape again.
      case 4: return "v5ua.heartbeat_data[" + std::to_string(pick(4)) + ":" + std::to_string(pick(4)) +
                     "] " + pick_of({"==", "contains"}) + " " + pick_of({"4c:45", "4c-45-20", "00", "\"a\\\"b\\n\\x01\""});
      case 5: return pick_of({"ip.addr", "ip.src"}) + std::string(" == 192.168.") + std::to_string(pick(256)) +
                     ".0/" + std::to_string(pick(33));
      case 6: return pick_of({"ipv6.addr == fe80::/10", "eth.addr == 02:00:5e:00:00:01", "sctp.port in {2905 10001}"});
      // Covers a fraction of a second, a relative time with decimals, and a time with a zone
      // offset.
      case 7: return pick_of({"frame.time >= \"2024-03-01 09:00:00.5\"", "frame.time_relative lt 60.25",
                              "frame.time < \"2026-12-01T10:02:00+01:00\""});
      default: return pick_of({"len(v5ua.heartbeat_data) > 3", "count(v5ua.msg_type_id) ge 2",
                               "lower(sctp.checksum.status) matches \"^go+d$\"", "upper(sctp.checksum.status) == \"GOOD\"",
                               "v5ua contains \"LE\"", "ip.flags.df == false"});
    }
  }
  // Symbols and their word forms are mixed, so the printed form may differ from the text that was
  // typed; what must agree is the tree.
  std::string compare() { return pick_of({"==", "!=", "===", "~=", "<", "<=", ">", ">=", "eq", "ne", "lt", "le", "gt", "ge"}); }
  // Gives 0 to max in hex, decimal or octal, each about a third of the time: 8 becomes 0x8, 8 or
  // 010. Zero is written as a plain 0 in each case. Sixteen characters are enough for any 32-bit
  // value, the longest being octal with 12 characters and the closing null.
  std::string number(uint32_t max) {
    uint32_t v = uint32_t(pick(max + 1));
    char text[16];
    std::snprintf(text, sizeof text, pick(3) == 0 ? "0x%x" : pick(2) ? "%u" : "0%o", v);
    return v == 0 ? "0" : text;
  }

  std::mt19937 random_;
};

TEST(FilterPrintedForm, ParsesBackToTheSameTree) {
  testing_support::load_analyser_and_plugin();
  ExpressionMaker maker(20261224);
  // Failures to compile are fatal and print the expression, so the run stops at the first one with
  // the text needed to repeat it.
  for (int i = 0; i < 3000; ++i) {
    const std::string text = maker.expression(0);
    filter::Compiled first = filter::compile(text, model::registry());
    ASSERT_TRUE(first.filter) << text << ": column " << first.error.column << ": " << first.error.message;
    // The printed text need not equal the typed one. It has to be stable: compiling and printing
    // it once more must give it back unchanged, which is checked after the trees.
    const std::string printed = filter::to_text(*first.filter);
    filter::Compiled second = filter::compile(printed, model::registry());
    ASSERT_TRUE(second.filter) << printed << ": column " << second.error.column << ": "
                               << second.error.message;
    EXPECT_TRUE(filter::same_tree(*first.filter, *second.filter)) << text << "\n -> " << printed;
    EXPECT_EQ(filter::to_text(*second.filter), printed) << text;
  }
}

TEST(FilterPrintedForm, SameTreeTellsDifferentFiltersApart) {
  testing_support::load_analyser_and_plugin();
  // The round trip above proves nothing if same_tree says yes too easily, so each pair differs in
  // one respect: value, operator, grouping, prefix length or field. The third pair holds because
  // && binds tighter than ||.
  const char *pairs[][2] = {
      {"v5ua.msg_class == 3", "v5ua.msg_class == 4"},
      {"v5ua.msg_class == 3", "v5ua.msg_class != 3"},
      {"q931 || v5ua && sctp", "(q931 || v5ua) && sctp"},
      {"ip.src == 10.0.0.0/8", "ip.src == 10.0.0.0/16"},
      {"ip.addr == 10.0.0.1", "ip.src == 10.0.0.1"},
  };
  for (auto &p : pairs) {
    auto a = filter::compile(p[0], model::registry()), b = filter::compile(p[1], model::registry());
    ASSERT_TRUE(a.filter && b.filter) << p[0] << " / " << p[1];
    EXPECT_FALSE(filter::same_tree(*a.filter, *b.filter)) << p[0] << " / " << p[1];
  }
}

// ---- Through the command line ----------------------------------------------------

using Outcome = testing_support::AnalyserRun;

// Takes the arguments without the program name. Filters contain spaces, quotes and &&, so they go
// through shell_words to arrive as one argument each.
Outcome run(const std::vector<std::string> &args) {
  return testing_support::run_analyser(testing_support::shell_words(args));
}

// Returns the first word of each output line, which in the summary is the frame number. Empty
// output gives an empty list, so a filter without matches can be checked by size.
std::vector<std::string> first_columns(const std::string &summary) {
  std::vector<std::string> numbers;
  std::istringstream lines(summary);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    numbers.push_back(first);
  }
  return numbers;
}

TEST(FilterCommandLine, RefusalIsExitTwoWithTheExpressionAndACaret) {
  const std::string text = "v5ua.msg_class == \"unknown text\"";
  // The expected message repeats the expression and puts the caret under its column: column 19
  // means 18 spaces before it. Standard output has to stay empty.
  Outcome r = run({"-Y", text, DEMO});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "v5ua-decode: -Y: column 19: \"unknown text\" is not a value of v5ua.msg_class "
                   "(unsigned 8-bit)\n" + text + "\n" + std::string(18, ' ') + "^\n");
}

TEST(FilterCommandLine, OnlyMatchingFramesInEveryModeAndCountCountsPrintedOnes) {
  const std::string q931 = "q931";
  EXPECT_EQ(first_columns(run({"-Y", q931, DEMO}).out),
            (std::vector<std::string>{"62", "63", "66", "68", "69", "80", "81", "82"}));
  // If -c counted the frames read, three frames would end long before frame 62 and nothing would
  // be printed.
  EXPECT_EQ(first_columns(run({"-Y", q931, "-c", "3", DEMO}).out),
            (std::vector<std::string>{"62", "63", "66"}));
  // Frame 63 is in the q931 list above but is not a SETUP, so its absence shows that the value was
  // compared and not merely the presence of the protocol.
  Outcome tree = run({"-V", "-Y", "q931.message_type == \"SETUP\"", DEMO});
  EXPECT_EQ(tree.status, 0);
  EXPECT_NE(tree.out.find("Frame 62:"), std::string::npos);
  EXPECT_EQ(tree.out.find("Frame 63:"), std::string::npos);
  auto json = nlohmann::json::parse(run({"-T", "json", "-Y", "v5ua.heartbeat_data", DEMO}).out);
  // Fatal, because the two elements are indexed next.
  ASSERT_EQ(json.size(), 2u);
  EXPECT_EQ(json[0].at("number"), 75);
  EXPECT_EQ(json[1].at("number"), 78);
  // Payloads given as hex: the ASP up (class 3) of the two, numbered as given.
  EXPECT_EQ(first_columns(run({"-Y", "v5ua.msg_class == 3", "--hex",
                               "010009050000001800010008000000650005000800031ff0", "--hex",
                               "0100030100000008"}).out),
            (std::vector<std::string>{"2"}));
}

// V5UA on SCTP ports the plug-in does not claim, and SCTP over UDP on a port
// other than 9899: found with --decode-as, not without.
TEST(DecodeAs, ReachesTheDecoderOnOtherPortsAndPpis) {
  using namespace capture_writer;
  const Bytes asp_up = testing_support::hex("01 00 03 01 00 00 00 08");
  const Ipv4Address a{10, 0, 0, 1}, b{10, 0, 0, 2};
  const MacAddress ma{2, 0, 0, 0, 0, 1}, mb{2, 0, 0, 0, 0, 2};
  // Each its own association: the same TSN again would be a retransmission.
  auto sctp = [&](uint16_t port, uint32_t ppi) {
    return sctp_packet(port, uint16_t(port + 1), 0x11223344, {data_chunk(1, 0, 0, ppi, data_flag::complete, asp_up)});
  };
  auto frames = std::vector<Bytes>{
      ethernet(mb, ma, ethertype::ipv4, ipv4(a, b, ip_protocol::sctp, sctp(2905, 0))),
      ethernet(mb, ma, ethertype::ipv4, ipv4(a, b, ip_protocol::sctp, sctp(3000, 99))),
      ethernet(mb, ma, ethertype::ipv4, ipv4(a, b, ip_protocol::udp, udp(4000, 4000, sctp(2904, 0))))};
  std::vector<Frame> records;
  for (std::size_t i = 0; i < frames.size(); ++i) records.push_back({1000 + i, 0, frames[i]});
  // The process id in the name keeps test processes that run at the same time from writing to the
  // same file.
  const std::string path = testing::TempDir() + "decode_as_" + std::to_string(getpid()) + ".pcap";
  const Bytes file = pcap_file(1, records);
  // The stream is a temporary and is closed at the end of this statement, so the file is complete
  // before the analyser opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(file.data()),
                                              std::streamsize(file.size()));
  EXPECT_EQ(first_columns(run({"-Y", "v5ua", path}).out).size(), 0u);
  // Frame 3 also has SCTP port 2905, but inside UDP, where this rule alone does not reach it.
  EXPECT_EQ(first_columns(run({"-Y", "v5ua", "--decode-as", "sctp.port==2905,v5ua", path}).out),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(first_columns(run({"-Y", "v5ua", "--decode-as", "sctp.ppi==99,v5ua", path}).out),
            (std::vector<std::string>{"2"}));
  // Frame 3 needs both rules, one to read SCTP behind UDP port 4000 and one to read V5UA behind
  // SCTP port 2905.
  EXPECT_EQ(first_columns(run({"-Y", "v5ua", "--decode-as", "udp.port==4000,sctp", "--decode-as",
                               "sctp.port==2905,v5ua", path}).out),
            (std::vector<std::string>{"1", "3"}));
  struct Refusal {
    const char *argument, *says;
  };
  // One row for each part that can be wrong: the table, a port over 65535, the protocol name and
  // the == itself. The message must quote the part that was refused.
  for (const Refusal &bad : {Refusal{"tcp.port==2905,v5ua", "tcp.port"}, Refusal{"sctp.port==70000,v5ua", "70000"},
                             Refusal{"sctp.port==2905,nosuch", "nosuch"}, Refusal{"sctp.port=2905", "sctp.port=2905"}}) {
    Outcome r = run({"--decode-as", bad.argument, path});
    EXPECT_EQ(r.status, 2) << bad.argument;
    EXPECT_NE(r.err.find(bad.says), std::string::npos) << bad.argument << ": " << r.err;
    EXPECT_EQ(r.out, "") << bad.argument;
  }
  // The checks before this are not fatal, so a failed one still gets here and the file is removed.
  std::remove(path.c_str());
}

}  // namespace
