// The filter's tree and typed values, shared by the parser, the evaluator and
// the printer of this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filter.h"
#include "pattern.h"

namespace filter {

// The type of what a test reads: a field's, or a function's result.
enum class Type : uint8_t {
  integer, boolean, string, bytes, ipv4, ipv6, ethernet, time, relative_time, protocol
};

struct FieldRef {
  std::string name;            // as typed: "ip.addr" names ip.src and ip.dst
  std::vector<int32_t> ids;    // every registered field the name stands for
  Type type = Type::bytes;
  int bits = 0;                // integers: the width of the field's value
  uint64_t max = 0;            // integers: the largest value the field holds
  const model::FieldInfo *info = nullptr;  // the first of ids
};

enum class Function : uint8_t { none, len, count, lower, upper };

struct Operand {
  FieldRef field;
  Function function = Function::none;
  bool sliced = false;
  int32_t slice_start = 0;
  int32_t slice_length = -1;  // -1: to the end
  Type type = Type::bytes;    // of the value the test compares
};

// One literal. Integers and times are numbers (times in nanoseconds), a range
// has an upper end; texts, byte blocks and addresses are bytes.
struct Value {
  uint64_t number = 0;
  uint64_t upper = 0;
  bool range = false;
  std::string bytes;
  int prefix = -1;  // addresses: bits compared; -1: all
  bool operator==(const Value &) const = default;
};

enum class Test : uint8_t {
  present, eq, ne, all_eq, any_ne, lt, le, gt, ge, contains, matches, in
};

struct Node {
  enum class Kind : uint8_t { either, both, negation, test } kind = Kind::test;
  std::unique_ptr<Node> left, right;  // right unused by negation
  Test test = Test::present;
  Operand operand;
  std::vector<Value> values;  // one, or a set's members
  std::unique_ptr<Pattern> regex;  // matches
};


// Times: nanoseconds since 1970-01-01 UTC, and back to text.
std::optional<int64_t> parse_utc_time(std::string_view text);
std::string utc_time_text(int64_t nanoseconds);
// "60.5", "-0.25": seconds with up to nine decimals.
std::optional<int64_t> parse_seconds(std::string_view text);
std::string seconds_text(int64_t nanoseconds);

const char *test_symbol(Test test);
std::string type_name(const FieldRef &field);

}  // namespace filter
