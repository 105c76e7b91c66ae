// The canonical printed form of a filter, and tree equality.
#include <cstdint>
#include <cstdio>

#include "syntax.h"
#include "values.h"

namespace filter {
namespace {

// A higher number binds tighter: || is 1, && is 2, and a negation or a test is 3, so these last
// two get no parens as a child of && or ||.
int precedence(const Node &n) {
  switch (n.kind) {
    case Node::Kind::either: return 1;
    case Node::Kind::both: return 2;
    default: return 3;
  }
}

// A byte outside 0x20 to 0x7e becomes \x and two hex digits, a newline \x0a, so the result is
// plain ASCII on one line.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, 0xe9 without this cast would reach %02x as ffffffe9 and be cut off in
    // esc.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string byte_text(std::string_view bytes) {
  if (bytes.empty()) return "\"\"";
  std::string out;
  char hex[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02x", unsigned(static_cast<unsigned char>(bytes[i])));
    if (i) out += ':';
    out += hex;
  }
  return out;
}

std::string scalar_text(Type type, uint64_t number) {
  // The number is stored unsigned; the cast brings back the sign of a time before 1970 or of a
  // negative span.
  if (type == Type::time) return quoted(utc_time_text(int64_t(number)));
  if (type == Type::relative_time) return seconds_text(int64_t(number));
  return std::to_string(number);
}

std::string value_text(Type type, Test test, const Value &v) {
  // A pattern is text whatever the operand's type, so this comes before the switch: on a bytes
  // field it prints quoted, not as aa:bb.
  if (test == Test::matches) return quoted(v.bytes);
  switch (type) {
    case Type::boolean: return v.number ? "true" : "false";
    case Type::string: return quoted(v.bytes);
    case Type::bytes: case Type::protocol: return byte_text(v.bytes);
    case Type::ipv4: case Type::ipv6: case Type::ethernet: return address_text(type, v);
    default: break;
  }
  std::string text = scalar_text(type, v.number);
  if (v.range) text += ".." + scalar_text(type, v.upper);
  return text;
}

// The slice is added before the function wraps the name, as in len(name[0:4]). A negative length
// leaves the end open: name[4:].
std::string operand_text(const Operand &o) {
  std::string name = o.field.name;
  if (o.sliced) {
    name += '[';
    name += std::to_string(o.slice_start);
    name += ':';
    if (o.slice_length >= 0) name += std::to_string(o.slice_length);
    name += "]";
  }
  switch (o.function) {
    case Function::len: return "len(" + name + ")";
    case Function::count: return "count(" + name + ")";
    case Function::lower: return "lower(" + name + ")";
    case Function::upper: return "upper(" + name + ")";
    case Function::none: break;
  }
  return name;
}

// Declared ahead because print and print_child call each other.
void print(const Node &n, std::string &out);

// Parens around a child that binds less tightly than its parent needs.
enum class Parens : uint8_t { none, around };

void print_child(const Node &child, Parens parens, std::string &out) {
  if (parens == Parens::around) out += '(';
  print(child, out);
  if (parens == Parens::around) out += ')';
}

void print(const Node &n, std::string &out) {
  switch (n.kind) {
    case Node::Kind::either:
    case Node::Kind::both:
      // Equal precedence needs parens only on the right: (a && b) && c prints as a && b && c,
      // while a && (b && c) keeps its parens, so the two trees have different texts.
      print_child(*n.left, precedence(*n.left) < precedence(n) ? Parens::around : Parens::none, out);
      out += n.kind == Node::Kind::either ? " || " : " && ";
      print_child(*n.right, precedence(*n.right) <= precedence(n) ? Parens::around : Parens::none, out);
      return;
    case Node::Kind::negation:
      out += '!';
      // Only a presence test or another negation follows ! without parens: !ip and !!ip, but !(a
      // == 1).
      print_child(*n.left,
                  n.left->kind != Node::Kind::negation &&
                          !(n.left->kind == Node::Kind::test && n.left->test == Test::present)
                      ? Parens::around
                      : Parens::none,
                  out);
      return;
    case Node::Kind::test:
      break;
  }
  out += operand_text(n.operand);
  if (n.test == Test::present) return;
  out += ' ';
  out += test_symbol(n.test);
  out += ' ';
  if (n.test != Test::in) {
    // Reads the first value unchecked, so a comparing test must carry at least one.
    out += value_text(n.operand.type, n.test, n.values[0]);
    return;
  }
  out += '{';
  for (std::size_t i = 0; i < n.values.size(); ++i) {
    if (i) out += ' ';
    out += value_text(n.operand.type, n.test, n.values[i]);
  }
  out += '}';
}

// The field's own type, bits, max and info are not compared. The ids must agree in order too.
bool same_operand(const Operand &a, const Operand &b) {
  return a.field.name == b.field.name && a.field.ids == b.field.ids && a.function == b.function &&
         a.sliced == b.sliced && a.slice_start == b.slice_start &&
         a.slice_length == b.slice_length && a.type == b.type;
}

// Walks both trees in step; a missing child equals only another missing one. Values compare in
// order, so {1 2} and {2 1} differ. The compiled regex is left out, since the pattern's text is
// among the values.
bool same(const Node *a, const Node *b) {
  if (!a || !b) return a == b;
  if (a->kind != b->kind) return false;
  if (a->kind != Node::Kind::test) return same(a->left.get(), b->left.get()) &&
                                          same(a->right.get(), b->right.get());
  return a->test == b->test && same_operand(a->operand, b->operand) && a->values == b->values;
}

}  // namespace

const char *test_symbol(Test test) {
  switch (test) {
    case Test::present: return "";
    case Test::eq: return "==";
    case Test::ne: return "!=";
    case Test::all_eq: return "===";
    case Test::any_ne: return "~=";
    case Test::lt: return "<";
    case Test::le: return "<=";
    case Test::gt: return ">";
    case Test::ge: return ">=";
    case Test::contains: return "contains";
    case Test::matches: return "matches";
    case Test::in: return "in";
  }
  return "";
}

std::string to_text(const Filter &filter) {
  std::string out;
  print(filter.root(), out);
  return out;
}

bool same_tree(const Filter &a, const Filter &b) { return same(&a.root(), &b.root()); }

}  // namespace filter
