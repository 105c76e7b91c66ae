// Evaluation over a decoded tree: each test walks the tree once for the
// occurrences of its fields and stops as soon as the answer is known.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "syntax.h"
#include "tree_walk.h"
#include "values.h"

namespace filter {
namespace {

// One occurrence read as the operand's type.
struct Scalar {
  // Numeric types, len() and count() use number; the others use bytes. The view in bytes points
  // into the packet, the node or owned, so it holds until the next read() into the same Scalar.
  int64_t number = 0;
  std::string_view bytes;
  std::string owned;  // lower()/upper() results
};

// Gives the packet bytes an item covers, as a view without a copy. An item with no source, or one
// that reaches past the end of its source, gives an empty view.
std::string_view source_bytes(const model::Packet &packet, const host_node *n) {
  if (n->bytes && n->value_type == model::ValueType::none)  // a protocol item keeps its bytes
    return {reinterpret_cast<const char *>(n->bytes), std::size_t(n->bytes_length)};
  if (n->source < 0 || std::size_t(n->source) >= packet.sources.size()) return {};
  const model::Packet::DataSource &s = packet.sources[std::size_t(n->source)];
  // The sum is taken in 64 bits because two large 32-bit values could overflow and slip under
  // s.length.
  if (!s.data || n->offset < 0 || n->length < 0 || int64_t(n->offset) + n->length > s.length)
    return {};
  return {reinterpret_cast<const char *>(s.data) + n->offset, std::size_t(n->length)};
}

bool holds_bytes(const host_node *n) {
  return n->value_type == model::ValueType::string || n->value_type == model::ValueType::bytes;
}

std::string_view own_bytes(const host_node *n) {
  return {reinterpret_cast<const char *>(n->bytes), std::size_t(n->bytes_length)};
}

// False when the occurrence has no value of that type (a slice past its end).
bool read(const Operand &o, const model::Packet &packet, const host_node *n, Scalar &s) {
  const Type field_type = o.field.type;
  if (o.function == Function::len) {
    // String and bytes values count their own bytes; other items count the packet bytes they
    // cover.
    s.number = holds_bytes(n) && field_type != Type::protocol ? n->bytes_length : n->length;
    return true;
  }
  if (o.sliced) {
    // A slice of a string or bytes field cuts the value itself; for other types, integers
    // included, it cuts the bytes as they lie in the packet.
    std::string_view all = (field_type == Type::string || field_type == Type::bytes) && holds_bytes(n)
                               ? own_bytes(n)
                               : source_bytes(packet, n);
    // A start equal to the size is allowed and leaves an empty rest. With [2:4] on five bytes,
    // three remain after the start, fewer than four, so the read fails.
    if (std::size_t(o.slice_start) > all.size()) return false;
    all.remove_prefix(std::size_t(o.slice_start));
    if (o.slice_length >= 0) {
      if (std::size_t(o.slice_length) > all.size()) return false;
      all = all.substr(0, std::size_t(o.slice_length));
    }
    s.bytes = all;
    return true;
  }
  switch (field_type) {
    case Type::integer:
    case Type::boolean:
      if (n->value_type != model::ValueType::uinteger && n->value_type != model::ValueType::boolean)
        return false;
      s.number = n->value;
      return true;
    case Type::string:
    case Type::bytes:
      if (!holds_bytes(n)) return false;
      s.bytes = own_bytes(n);
      if (o.function == Function::lower || o.function == Function::upper) {
        s.owned.assign(s.bytes);
        // The cast to unsigned char is needed because tolower and toupper are undefined for
        // negative values, which bytes above 0x7f can be.
        for (char &c : s.owned)
          c = char(o.function == Function::lower ? std::tolower(static_cast<unsigned char>(c))
                                                 : std::toupper(static_cast<unsigned char>(c)));
        s.bytes = s.owned;
      }
      return true;
    case Type::protocol:
      s.bytes = source_bytes(packet, n);
      return true;
    case Type::ipv4:
    case Type::ipv6:
    case Type::ethernet: {
      std::size_t width = field_type == Type::ipv4 ? 4 : field_type == Type::ipv6 ? 16 : 6;
      s.bytes = source_bytes(packet, n);
      // An item of another width is skipped and does not count as an unequal address.
      return s.bytes.size() == width;
    }
    case Type::time:
    case Type::relative_time: {
      // Times are held as text in the tree and go through the same parse_seconds as the filter's
      // own values, so both sides have one scale.
      if (!holds_bytes(n)) return false;
      auto t = parse_seconds(own_bytes(n));
      if (!t) return false;
      s.number = *t;
      return true;
    }
  }
  return false;
}

bool prefix_equal(std::string_view a, const Value &v) {
  if (a.size() != v.bytes.size()) return false;
  if (v.prefix < 0) return a == v.bytes;
  std::size_t whole = std::size_t(v.prefix) / 8;
  if (std::memcmp(a.data(), v.bytes.data(), whole) != 0) return false;
  int rest = v.prefix % 8;
  // With a full prefix such as /32, whole is 4 and a[whole] would lie past the end, so this return
  // has to come first.
  if (rest == 0) return true;
  unsigned mask = (0xffu << (8 - rest)) & 0xffu;
  return (uint8_t(a[whole]) & mask) == (uint8_t(v.bytes[whole]) & mask);
}

bool numeric(Type t) {
  return t == Type::integer || t == Type::boolean || t == Type::time || t == Type::relative_time;
}

bool is_address(Type t) { return t == Type::ipv4 || t == Type::ipv6 || t == Type::ethernet; }

// <0, 0, >0 for ordering tests.
int order(Type type, const Scalar &s, const Value &v) {
  if (numeric(type)) {
    if (type == Type::integer || type == Type::boolean) {
      // Integers compare as unsigned, times as signed: the parser stores a time's bits in an
      // unsigned number and the cast below brings the sign back.
      uint64_t a = uint64_t(s.number);
      return a < v.number ? -1 : a > v.number ? 1 : 0;
    }
    int64_t b = int64_t(v.number);
    return s.number < b ? -1 : s.number > b ? 1 : 0;
  }
  return s.bytes.compare(v.bytes);
}

bool equal(Type type, const Scalar &s, const Value &v) {
  if (is_address(type)) return prefix_equal(s.bytes, v);
  // Both ends of a range belong to it.
  if (v.range) {
    if (type == Type::integer) return uint64_t(s.number) >= v.number && uint64_t(s.number) <= v.upper;
    return s.number >= int64_t(v.number) && s.number <= int64_t(v.upper);
  }
  return order(type, s, v) == 0;
}

// The test on one occurrence, for the tests that match when any one does.
bool holds(const Node &n, const Scalar &s) {
  const Type type = n.operand.type;
  // Needs at least one value, which the parser gives for the tests that get here: a set may not be
  // empty, and matches stores its pattern text. A presence test has no value and is settled in
  // test() beforehand.
  const Value &v = n.values[0];
  switch (n.test) {
    case Test::eq: case Test::ne: case Test::all_eq: case Test::any_ne:
      // The four equality tests share the plain comparison; test() turns the result round for the
      // ones that need it.
      return equal(type, s, v);
    case Test::lt: return order(type, s, v) < 0;
    case Test::le: return order(type, s, v) <= 0;
    case Test::gt: return order(type, s, v) > 0;
    case Test::ge: return order(type, s, v) >= 0;
    case Test::contains:
      return !v.bytes.empty() ? s.bytes.find(v.bytes) != std::string_view::npos : true;
    case Test::matches:
      return n.regex->search(s.bytes);
    case Test::in:
      return std::any_of(n.values.begin(), n.values.end(),
                         [&](const Value &member) { return equal(type, s, member); });
    case Test::present: return true;
  }
  return false;
}

bool wanted(const Operand &o, const host_node *node) {
  const std::vector<int32_t> &ids = o.field.ids;
  // ids has at least one entry because the parser refuses a name that matches no field.
  return node->field == ids[0] || (ids.size() > 1 && std::find(ids.begin() + 1, ids.end(), node->field) != ids.end());
}

bool test(const Node &n, const model::Packet &packet) {
  const Operand &o = n.operand;
  const host_node *root = packet.root;
  if (n.test == Test::present) return model::find_node(root, [&](const host_node *node) { return wanted(o, node); });
  Scalar s;
  if (o.function == Function::count) {
    // The count needs the whole tree, so this walk does not stop early. A field that does not
    // occur gives 0, so count(x) == 0 can match.
    model::for_each_node(root, [&](const host_node *node) { s.number += wanted(o, node); });
    return n.test == Test::ne || n.test == Test::any_ne ? !holds(n, s) : holds(n, s);
  }
  // != and === hold over every occurrence: look for one that breaks it.
  if (n.test == Test::ne || n.test == Test::all_eq) {
    // With ports 5 and 7 in a packet, "!= 5" fails on the 5, "=== 5" fails on the 7, and "~= 5"
    // matches on the 7. The flag any keeps a packet without a readable occurrence from matching !=
    // or ===.
    bool any = false;
    bool broken = model::find_node(root, [&](const host_node *node) {
      if (!wanted(o, node) || !read(o, packet, node, s)) return false;
      any = true;
      return n.test == Test::ne ? holds(n, s) : !holds(n, s);
    });
    return any && !broken;
  }
  bool want_unequal = n.test == Test::any_ne;
  return model::find_node(root, [&](const host_node *node) {
    return wanted(o, node) && read(o, packet, node, s) && holds(n, s) != want_unequal;
  });
}

bool evaluate(const Node &n, const model::Packet &packet) {
  switch (n.kind) {
    // The right side is not evaluated when the left one settles the answer.
    case Node::Kind::either: return evaluate(*n.left, packet) || evaluate(*n.right, packet);
    case Node::Kind::both: return evaluate(*n.left, packet) && evaluate(*n.right, packet);
    case Node::Kind::negation: return !evaluate(*n.left, packet);
    case Node::Kind::test: return test(n, packet);
  }
  return false;
}

}  // namespace

std::vector<int32_t> fields_read(const Filter &filter) {
  std::vector<int32_t> ids;
  // Walks the filter with its own stack. Order does not matter, as the ids are sorted and stripped
  // of duplicates at the end.
  std::vector<const Node *> pending{&filter.root()};
  while (!pending.empty()) {
    const Node *n = pending.back();
    pending.pop_back();
    if (n->kind == Node::Kind::test) ids.insert(ids.end(), n->operand.field.ids.begin(), n->operand.field.ids.end());
    if (n->left) pending.push_back(n->left.get());
    if (n->right) pending.push_back(n->right.get());
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool matches(const Filter &filter, const model::Packet &packet) {
  // The root is tested outside evaluate(), so a packet without a tree does not match a negated
  // filter either.
  return packet.root && evaluate(filter.root(), packet);
}

}  // namespace filter
