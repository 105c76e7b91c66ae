// Display filters: the expression language analysts type after -Y, compiled
// once against the registry and evaluated over decoded trees. The statistics,
// the expert view and the report use this entry and parse no filter text of
// their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "packet.h"
#include "registry.h"

namespace filter {

// Why a text did not compile; column is 1-based into the text (its byte).
struct CompileError {
  int column = 0;
  std::string message;
};

struct Node;  // the parsed tree, private to this folder

// A compiled filter: immutable, so matches() on one filter is safe from
// several threads at once.
class Filter {
 public:
  explicit Filter(std::unique_ptr<Node> root);
  ~Filter();
  Filter(const Filter &) = delete;
  Filter &operator=(const Filter &) = delete;
  const Node &root() const { return *root_; }

 private:
  std::unique_ptr<Node> root_;
};

// filter is null exactly when the text did not compile; error says why.
struct Compiled {
  std::unique_ptr<const Filter> filter;
  CompileError error;
};

// Parses and checks text against the registry's fields: every field must
// exist and every value must fit its field's type.
Compiled compile(std::string_view text, const model::Registry &registry);

// Whether the packet's decoded tree (packet.root) matches; a packet without a
// tree matches no test on a field.
bool matches(const Filter &filter, const model::Packet &packet);

// Every field id the filter reads (either-side names give both), so that a
// tree built for it alone may keep only these (model::Packet::kept_fields).
std::vector<int32_t> fields_read(const Filter &filter);

// The filter printed in one canonical form: compile(to_text(f)) gives the same
// tree as f.
std::string to_text(const Filter &filter);

// Whether two filters are the same tree (operators, fields, values).
bool same_tree(const Filter &a, const Filter &b);

}  // namespace filter
