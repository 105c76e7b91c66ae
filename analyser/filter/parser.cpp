// Parser: the lexer's tokens to a checked tree, or the first error with its column.
#include <algorithm>
#include <cstdint>

#include "lexer.h"
#include "syntax.h"
#include "value_texts.h"
#include "values.h"

namespace filter {
namespace {

// Fields that stand for two: either side matches.
struct EitherSide {
  std::string_view name;
  // An empty second makes the name a plain alias, as frame.time is for frame.time_epoch.
  std::string_view first, second;
};
constexpr EitherSide EITHER_SIDE[] = {
    {"ip.addr", "ip.src", "ip.dst"},
    {"ipv6.addr", "ipv6.src", "ipv6.dst"},
    {"eth.addr", "eth.src", "eth.dst"},
    {"sctp.port", "sctp.srcport", "sctp.dstport"},
    {"udp.port", "udp.srcport", "udp.dstport"},
    {"frame.time", "frame.time_epoch", ""},
};

// Where a literal stands: a set's members may be ranges ("1..5").
enum class LiteralIn : uint8_t { test, set };
// How a literal was written: a quoted one is never a number or a byte block.
enum class Spelling : uint8_t { bare, quoted };

// Two spellings of one test share its value, so nothing after the parser can tell "==" from "eq".
struct Comparison {
  std::string_view word;
  Test test;
};
constexpr Comparison COMPARISONS[] = {
    {"==", Test::eq},  {"eq", Test::eq},  {"!=", Test::ne},  {"ne", Test::ne},
    {"===", Test::all_eq}, {"~=", Test::any_ne}, {"<", Test::lt},  {"lt", Test::lt},
    {"<=", Test::le},  {"le", Test::le},  {">", Test::gt},   {"gt", Test::gt},
    {">=", Test::ge},  {"ge", Test::ge},  {"contains", Test::contains},
    {"matches", Test::matches}, {"in", Test::in},
};

// Bounds the recursion through negation(), so that a long run of "!" or "(" ends in a Failure and
// not in an exhausted stack.
constexpr int MAX_NESTING = 200;

// The type decides which tests a field takes and how its literals are read. A protocol is settled
// first, then the value's form, and only a plain form falls through to the storage kind: an
// address is an address however it is stored. A kind not listed counts as bytes.
Type type_of(const model::FieldInfo &f) {
  if (f.is_protocol) return Type::protocol;
  switch (f.form) {
    case model::ValueForm::ipv4: return Type::ipv4;
    case model::ValueForm::ipv6: return Type::ipv6;
    case model::ValueForm::ethernet: return Type::ethernet;
    case model::ValueForm::epoch_time: return Type::time;
    case model::ValueForm::relative_time: return Type::relative_time;
    case model::ValueForm::plain: break;
  }
  switch (f.kind) {
    case FIELD_FLAG: return Type::boolean;
    case FIELD_UINT8: case FIELD_UINT16: case FIELD_UINT32: return Type::integer;
    case FIELD_STRING: return Type::string;
    default: return Type::bytes;
  }
}

// Asked with the operand's type, not the field's: a slice is judged as bytes and len() as an
// integer, whatever field is inside. Addresses and booleans have no order, and a protocol has no
// single value to equal, so it takes only presence, contains and matches.
bool allowed(Type type, Test test) {
  switch (test) {
    case Test::present: return true;
    case Test::eq: case Test::ne: case Test::all_eq: case Test::any_ne:
      return type != Type::protocol;
    case Test::lt: case Test::le: case Test::gt: case Test::ge:
      return type == Type::integer || type == Type::string || type == Type::bytes ||
             type == Type::time || type == Type::relative_time;
    case Test::contains: case Test::matches:
      return type == Type::string || type == Type::bytes || type == Type::protocol;
    case Test::in:
      return type != Type::protocol && type != Type::boolean;
  }
  return false;
}

class Parser {
 public:
  // Reads one token ahead: between calls token_ is the next token not yet used, and each method
  // leaves it just past what it took. The lexer may throw already here, so the construction
  // belongs inside compile()'s try.
  Parser(std::string_view text, const model::Registry &registry)
      : lexer_(text), registry_(registry) {
    token_ = lexer_.next();
  }

  std::unique_ptr<Node> parse() {
    if (token_.kind == Token::Kind::end) throw Failure{1, "the filter is empty"};
    auto node = either(0);
    // either() stops at the first token it has no use for, so a stray ")" or a second test without
    // an operator is caught only here.
    if (token_.kind != Token::Kind::end)
      throw Failure{token_.column, "unexpected \"" + token_.text + "\" after a complete test"};
    return node;
  }

 private:
  void advance() { token_ = lexer_.next(); }
  // Strings are left out, so a quoted "and" or ")" is never taken for the operator or the bracket.
  bool is(std::string_view symbol_or_word) const {
    return token_.kind != Token::Kind::string && token_.kind != Token::Kind::end &&
           token_.text == symbol_or_word;
  }
  // Moves on only when one of the spellings fits; otherwise token_ stays for the caller to try
  // something else.
  bool take(std::string_view a, std::string_view b = {}) {
    if (is(a) || (!b.empty() && is(b))) {
      advance();
      return true;
    }
    return false;
  }
  std::string shown() const {
    return token_.kind == Token::Kind::end ? "the end" : "\"" + token_.text + "\"";
  }

  // A negation has its operand in left and a null right.
  static std::unique_ptr<Node> join(Node::Kind kind, std::unique_ptr<Node> l,
                                    std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  // The loosest binding: each side is a whole both() chain, so a || b && c groups as a || (b &&
  // c). The loop builds to the left, and a || b || c becomes (a || b) || c.
  std::unique_ptr<Node> either(int depth) {
    auto left = both(depth);
    while (take("||", "or")) left = join(Node::Kind::either, std::move(left), both(depth));
    return left;
  }

  std::unique_ptr<Node> both(int depth) {
    auto left = negation(depth);
    while (take("&&", "and")) left = join(Node::Kind::both, std::move(left), negation(depth));
    return left;
  }

  // Binds tighter than "&&" but looser than a comparison: !a == 1 && b negates a == 1 and leaves b
  // alone. Brackets make no node of their own; they show only in the tree's shape.
  std::unique_ptr<Node> negation(int depth) {
    // Each "!" and each "(" adds one to depth, together: 200 of them pass, the 201st is refused.
    if (depth > MAX_NESTING) throw Failure{token_.column, "the filter nests too deeply"};
    if (take("!", "not")) return join(Node::Kind::negation, negation(depth + 1), nullptr);
    if (is("(")) {
      int column = token_.column;
      advance();
      auto inner = either(depth + 1);
      if (!take(")")) throw Failure{token_.column, "expected \")\" to close the \"(\" at column " +
                                                       std::to_string(column) + ", found " + shown()};
      return inner;
    }
    return test();
  }

  // Finds every registry id that bears the name. An either-side name is replaced by its two sides,
  // and a name registered several times gives all its ids. Type, width and limit are taken from
  // the first id alone, so fields that share a name are treated as alike.
  FieldRef field(const Token &t) {
    FieldRef f;
    f.name = t.text;
    std::vector<std::string_view> names{t.text};
    for (const EitherSide &e : EITHER_SIDE)
      if (e.name == t.text) {
        names = {e.first};
        if (!e.second.empty()) names.push_back(e.second);
      }
    for (std::size_t id = 0; id < registry_.size(); ++id)
      for (std::string_view n : names)
        if (registry_.field(int32_t(id)).filter_name == n) f.ids.push_back(int32_t(id));
    if (f.ids.empty()) {
      const std::string near = near_field_name(registry_, t.text);
      throw Failure{t.column, "\"" + t.text + "\" is not a field" +
                                  (near.empty() ? "" : " (did you mean '" + near + "'?)")};
    }
    // A pointer into the registry that goes into the tree, so the registry must outlive the
    // filter.
    f.info = &registry_.field(f.ids[0]);
    f.type = type_of(*f.info);
    if (f.type == Type::integer) {
      f.bits = f.info->kind == FIELD_UINT8 ? 8 : f.info->kind == FIELD_UINT16 ? 16 : 32;
      // The largest value a literal may have: a mask of 0xf0 with shift 4 leaves 15, an unmasked
      // 8-bit field 255. The 32-bit case is written out because shifting 1u by 32 is undefined.
      f.max = f.info->mask ? uint64_t(f.info->mask) >> f.info->shift
                           : (f.bits == 32 ? 0xffffffffu : (1u << f.bits) - 1);
      // A named value above that limit raises it, so that its number can be typed as well. With a
      // name for 300 on an 8-bit field, max becomes 300 and the loop below doubles bits to 16.
      for (const model::ValueText &row : f.info->value_texts) f.max = std::max<uint64_t>(f.max, row.value);
      // A value the decoder gives may be wider than the item's octets
      // (v5ua.msg_type_id: class and type): the type says the values' width.
      while (f.bits < 32 && (f.max >> f.bits) != 0) f.bits *= 2;
    }
    return f;
  }

  // A function's name counts as one only when "(" follows; otherwise it is looked up as a field.
  // The argument may be sliced, as in len(f[0:2]), but a slice is bytes, so lower() and upper()
  // refuse it.
  Operand operand() {
    Operand o;
    if (token_.kind != Token::Kind::word)
      throw Failure{token_.column, "expected a field, found " + shown()};
    // Copied, because advance() overwrites token_.
    Token name = token_;
    advance();
    static constexpr std::pair<std::string_view, Function> FUNCTIONS[] = {
        {"len", Function::len}, {"count", Function::count}, {"lower", Function::lower},
        {"upper", Function::upper}};
    for (auto [word, function] : FUNCTIONS)
      if (name.text == word && is("(")) {
        advance();
        if (token_.kind != Token::Kind::word)
          throw Failure{token_.column, "expected a field, found " + shown()};
        Token inner = token_;
        advance();
        o = plain_operand(inner);
        o.function = function;
        if (!take(")")) throw Failure{token_.column, "expected \")\" after the field, found " + shown()};
        if ((function == Function::lower || function == Function::upper) && o.type != Type::string)
          throw Failure{inner.column, std::string(word) + "() takes a string field, not " +
                                          o.field.name + " (" + type_name(o.field) + ")"};
        // The result's type replaces the field's, so len() of a string field is compared with
        // numbers.
        o.type = (function == Function::len || function == Function::count) ? Type::integer
                                                                            : Type::string;
        return o;
      }
    return plain_operand(name);
  }

  Operand plain_operand(const Token &name) {
    Operand o;
    o.field = field(name);
    o.type = o.field.type;
    if (!is("[")) return o;
    advance();
    if (token_.kind != Token::Kind::word)
      throw Failure{token_.column, "expected a slice such as [0:2], found " + shown()};
    // The lexer counts ":" and "-" as word characters, so 0:2 is one token. Written with spaces,
    // as [0 : 2], only the 0 would be read here and the "]" check below would fail.
    slice(o, token_);
    advance();
    if (!take("]")) throw Failure{token_.column, "expected \"]\", found " + shown()};
    o.sliced = true;
    o.type = Type::bytes;
    return o;
  }

  // [start:length], [start-end] (inclusive), [start], [start:] to the end.
  static void slice(Operand &o, const Token &t) {
    std::string_view s = t.text;
    auto bad = [&] { return Failure{t.column, "\"" + t.text + "\" is not a slice (start:length)"}; };
    // The first separator decides the meaning of the second number: 2:4 is four bytes from offset
    // 2, while 2-4 is offsets 2 to 4, three bytes.
    std::size_t sep = s.find_first_of(":-");
    auto start = parse_number(s.substr(0, sep));
    if (!start || *start > INT32_MAX) throw bad();
    o.slice_start = int32_t(*start);
    if (sep == std::string_view::npos) {
      o.slice_length = 1;
      return;
    }
    std::string_view rest = s.substr(sep + 1);
    if (rest.empty() && s[sep] == ':') {
      // -1 stands for "to the end", as the length is not known until a packet is there.
      o.slice_length = -1;
      return;
    }
    auto end = parse_number(rest);
    if (!end || *end > INT32_MAX) throw bad();
    if (s[sep] == ':') {
      o.slice_length = int32_t(*end);
    } else {
      // Must come before the subtraction, which counts on end not being below start.
      if (*end < *start) throw bad();
      o.slice_length = int32_t(*end - *start + 1);
    }
  }

  // A field with no comparison after it is a test for presence. A function or a slice yields a
  // value and must be compared. Whatever follows a presence test is left to the callers, which
  // take an operator or a bracket.
  std::unique_ptr<Node> test() {
    auto n = std::make_unique<Node>();
    n->operand = operand();
    const Operand &o = n->operand;
    const Comparison *comparison = nullptr;
    if (token_.kind != Token::Kind::string)
      for (const Comparison &c : COMPARISONS)
        if (token_.text == c.word) comparison = &c;
    if (!comparison) {
      if (o.function != Function::none || o.sliced)
        throw Failure{token_.column, "expected a comparison after the " +
                                         std::string(o.sliced ? "slice" : "function") +
                                         ", found " + shown()};
      n->test = Test::present;
      return n;
    }
    n->test = comparison->test;
    // Checked before advance(), so that the column points at the comparison and not at its value.
    if (!allowed(o.type, n->test))
      throw Failure{token_.column, operand_name(o) + " cannot take \"" + std::string(comparison->word) + "\""};
    advance();
    if (n->test == Test::in) {
      set(*n);
    } else if (n->test == Test::matches) {
      if (token_.kind != Token::Kind::string)
        throw Failure{token_.column, "matches takes a regular expression in double quotes"};
      n->values.push_back(Value{.bytes = token_.text});
      std::string why;
      std::size_t at = 0;
      // at counts from 0 within the pattern, after the lexer has read the string's escapes, so it
      // need not match a column of the filter text.
      n->regex = Pattern::compile(token_.text, why, at);
      if (!n->regex)
        throw Failure{token_.column, "not a regular expression: " + why + " (at character " +
                                         std::to_string(at + 1) + " of it)"};
      advance();
    } else {
      n->values.push_back(value(o, LiteralIn::test));
    }
    return n;
  }

  // Commas are optional and may repeat: {1 2}, {1,2} and {1,,2} give the same values. They are
  // kept in the order written, duplicates included.
  void set(Node &n) {
    if (!take("{")) throw Failure{token_.column, "expected \"{\" after in, found " + shown()};
    while (!is("}")) {
      if (token_.kind == Token::Kind::end) throw Failure{token_.column, "the set has no closing \"}\""};
      if (take(",")) continue;
      n.values.push_back(value(n.operand, LiteralIn::set));
    }
    advance();
    if (n.values.empty()) throw Failure{token_.column - 1, "the set is empty"};
  }

  // The operand as error messages show it, with the type its literals must fit.
  std::string operand_name(const Operand &o) const {
    std::string name = o.field.name;
    if (o.sliced) return name + "[...] (bytes)";
    switch (o.function) {
      case Function::len: return "len(" + name + ") (unsigned integer)";
      case Function::count: return "count(" + name + ") (unsigned integer)";
      case Function::lower: return "lower(" + name + ") (string)";
      case Function::upper: return "upper(" + name + ") (string)";
      case Function::none: break;
    }
    return name + " (" + type_name(o.field) + ")";
  }

  // The literal at token_ as a value of the operand's type.
  Value value(const Operand &o, LiteralIn in) {
    if (token_.kind != Token::Kind::word && token_.kind != Token::Kind::string)
      throw Failure{token_.column, "expected a value, found " + shown()};
    Token t = token_;
    advance();
    std::string_view text = t.text;
    const Spelling spelling = t.kind == Token::Kind::string ? Spelling::quoted : Spelling::bare;
    const bool quoted = spelling == Spelling::quoted;
    // Called only on failure, so the search for a near name costs nothing otherwise. The hint is
    // for a bare integer field, the one case where a value's name could have been meant.
    auto refuse = [&] {
      std::string shown_value = quoted ? "\"" + t.text + "\"" : t.text;
      std::string what = o.sliced || o.function != Function::none
                             ? operand_name(o)
                             : o.field.name + " (" + type_name(o.field) + ")";
      std::string hint;
      if (o.type == Type::integer && o.function == Function::none && !o.sliced)
        if (std::string_view near = near_value_text(*o.field.info, text); !near.empty())
          hint = " (did you mean '" + std::string(near) + "'?)";
      return Failure{t.column, shown_value + " is not a value of " + what + hint};
    };
    // The dot is a word character, so 1..5 arrives whole. Quoted text is never split, so a value's
    // name that has ".." in it can still be given in quotes.
    if (in == LiteralIn::set && !quoted && (o.type == Type::integer || o.type == Type::relative_time) &&
        text.find("..") != std::string_view::npos) {
      std::size_t dots = text.find("..");
      auto lo = scalar(o, text.substr(0, dots), Spelling::bare);
      auto hi = scalar(o, text.substr(dots + 2), Spelling::bare);
      // 5..5 is a range of one value; 5..1 is refused rather than turned round.
      if (!lo || !hi || hi->number < lo->number) throw refuse();
      lo->upper = hi->number;
      lo->range = true;
      return *lo;
    }
    auto parsed = scalar(o, text, spelling);
    if (!parsed) throw refuse();
    return *parsed;
  }

  // Reads one literal by the operand's type into number or bytes. An empty result means that the
  // text does not fit, and value() turns it into a Failure with the column.
  std::optional<Value> scalar(const Operand &o, std::string_view text, Spelling spelling) const {
    const bool quoted = spelling == Spelling::quoted;
    Value v;
    switch (o.type) {
      case Type::integer: {
        // len() and count() are not bound by the field's own limit: an 8-bit field may well occur
        // more than 255 times.
        uint64_t max = o.function == Function::none ? o.field.max : 0xffffffffu;
        if (!quoted)
          if (auto n = parse_number(text)) {
            // A number that is too large is refused at once and not tried as a value's name.
            if (*n > max) return std::nullopt;
            v.number = *n;
            return v;
          }
        // Reached by quoted text and by words that are no number. A quoted "5" is thus looked up
        // as a name, never read as 5.
        if (o.function == Function::none)
          if (std::optional<uint32_t> n = value_of_text(*o.field.info, text)) {
            v.number = *n;
            return v;
          }
        return std::nullopt;
      }
      case Type::boolean:
        if (quoted) return std::nullopt;
        if (text == "true" || text == "1") v.number = 1;
        else if (text != "false" && text != "0") return std::nullopt;
        return v;
      case Type::string:
        v.bytes = text;
        return v;
      case Type::bytes:
      case Type::protocol: {
        // Quoted text stands for its own bytes, while bare text must be a byte block.
        if (quoted) {
          v.bytes = text;
          return v;
        }
        auto bytes = parse_byte_block(text);
        if (!bytes) return std::nullopt;
        v.bytes = *bytes;
        return v;
      }
      case Type::ipv4: case Type::ipv6: case Type::ethernet:
        return parse_address(o.type, text);
      case Type::time: {
        // A date is tried first, then plain seconds; both end in the same number, so either
        // spelling compares alike.
        auto t = parse_utc_time(text);
        if (!t) t = parse_seconds(text);
        if (!t) return std::nullopt;
        v.number = uint64_t(*t);
        return v;
      }
      case Type::relative_time: {
        auto t = parse_seconds(text);
        if (!t) return std::nullopt;
        v.number = uint64_t(*t);
        return v;
      }
    }
    return std::nullopt;
  }

  Lexer lexer_;
  const model::Registry &registry_;
  Token token_;
};

}  // namespace

// Shows the width after field() has widened it, so it may be more than the field's storage kind.
std::string type_name(const FieldRef &field) {
  switch (field.type) {
    case Type::integer: return "unsigned " + std::to_string(field.bits) + "-bit";
    case Type::boolean: return "boolean";
    case Type::string: return "string";
    case Type::bytes: return "bytes";
    case Type::ipv4: return "IPv4 address";
    case Type::ipv6: return "IPv6 address";
    case Type::ethernet: return "Ethernet address";
    case Type::time: return "time";
    case Type::relative_time: return "relative time";
    case Type::protocol: return "protocol";
  }
  return "value";
}

Filter::Filter(std::unique_ptr<Node> root) : root_(std::move(root)) {}
// Defined here and not in the header, where Node is only declared: deleting through the unique_ptr
// needs the complete type.
Filter::~Filter() = default;

// Parser and lexer report faults by throwing, and this is where a Failure becomes a result: the
// assignment never happens, so filter stays null beside the error. Other exceptions, such as a
// failed allocation, pass on to the caller.
Compiled compile(std::string_view text, const model::Registry &registry) {
  Compiled out;
  try {
    out.filter = std::make_unique<Filter>(Parser(text, registry).parse());
  } catch (const Failure &f) {
    out.error = {f.column, f.message};
  }
  return out;
}

}  // namespace filter
