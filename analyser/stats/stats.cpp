#include "stats.h"

#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "json.h"

namespace stats {

namespace {

// The expert view's tables are not statistics of frames taken one by one
// (their state runs across the capture, and a first pass may be needed): the
// command line hands these names to the expert view before any reaches here.
std::unique_ptr<Statistic> reserved_for_expert_view(std::string_view, std::string &error) {
  error = "is the expert view's and takes no arguments";
  return nullptr;
}

std::unique_ptr<Statistic> no_arguments(Factory make, std::string_view args, std::string &error) {
  if (!args.empty()) {
    error = "takes no arguments";
    return nullptr;
  }
  return make(args, error);
}

// Names with ARGS after a comma take what follows; the others take nothing.
constexpr CatalogueEntry catalogue[] = {
    {"v5ua,msgs", "v5ua,msgs", make_v5ua_msgs},
    {"v5ua,links", "v5ua,links", make_v5ua_links},
    {"sctp,assoc", "sctp,assoc", make_sctp_assoc},
    {"io,stat", "io,stat,INTERVAL[,FILTER...]", make_io_stat},
    {"expert", "expert", reserved_for_expert_view},
    {"v5ua,ports", "v5ua,ports", reserved_for_expert_view},
    {"v5ua,calls", "v5ua,calls", reserved_for_expert_view},
};

std::string known_names() {
  std::string names;
  for (const auto &entry : catalogue) {
    if (!names.empty()) names += ", ";
    names += entry.usage;
  }
  return names;
}

}  // namespace

std::unique_ptr<Statistic> make(std::string_view request, std::string &error) {
  for (const auto &entry : catalogue) {
    const std::string_view name = entry.name;
    if (request.substr(0, name.size()) != name) continue;
    std::string_view rest = request.substr(name.size());
    if (!rest.empty() && rest.front() != ',') continue;
    if (!rest.empty()) rest.remove_prefix(1);
    const bool takes_args = std::string_view(entry.usage) != name;
    auto statistic = takes_args ? entry.make(rest, error) : no_arguments(entry.make, rest, error);
    if (!statistic) error = std::string(request) + ": " + error;
    return statistic;
  }
  error = std::string(request) + ": unknown statistic (known: " + known_names() + ")";
  return nullptr;
}

void Statistic::write_table(std::string &out, const Files &files) const {
  for (const Table &table : tables()) write_text_table(out, name_, table, files);
}

namespace {

std::string json_string(const std::string &text) {
  std::string out;
  output::append_json_string_keeping_utf8(text, out);
  return out;
}

}  // namespace

// Row by row, so that a long table is never held as a JSON tree.
void Statistic::write_json(std::string &out, const Files &files, std::string_view indent) const {
  out.append("{");
  const char *table_separator = "\n";
  for (const Table &table : tables()) {
    out.append(table_separator).append(indent).append(" ").append(json_string(table.name));
    out.append(": [");
    const char *row_separator = "\n";
    for (const auto &row : table.rows) {
      out.append(row_separator).append(indent).append("  ");
      append_row_json(out, table, row, files);
      row_separator = ",\n";
    }
    if (!table.rows.empty()) out.append("\n").append(indent).append(" ");
    out.append("]");
    table_separator = ",\n";
  }
  out.append("\n").append(indent).append("}");
}

bool Set::request(std::string_view text, std::string &error) {
  auto statistic = make(text, error);
  if (!statistic) return false;
  items_.push_back(std::move(statistic));
  return true;
}

std::vector<int32_t> Set::fields_read() const {
  std::vector<int32_t> fields;
  for (const auto &s : items_) {
    const std::vector<int32_t> more = s->fields_read();
    fields.insert(fields.end(), more.begin(), more.end());
  }
  return fields;
}

Set Set::fresh_copy() const {
  Set copy(*files_);
  std::string error;
  for (const auto &s : items_) copy.request(s->name(), error);
  return copy;
}

void Set::merge(Set &&other) {
  for (auto &theirs : other.items_) {
    Statistic *mine = nullptr;
    for (auto &s : items_)
      if (s->name() == theirs->name()) mine = s.get();
    if (mine)
      mine->merge(*theirs);
    else
      items_.push_back(std::move(theirs));
  }
  other.items_.clear();
}

void Set::write_tables(std::string &out) const {
  for (const auto &s : items_) s->write_table(out, *files_);
}

// A row to a line, so that a document reads like the tables and diffs well.
std::string Set::document() const {
  std::string out = "{\"statistics\": {";
  const char *separator = "\n";
  for (const auto &s : items_) {
    out.append(separator).append(" ").append(json_string(s->name())).append(": ");
    s->write_json(out, *files_, " ");
    separator = ",\n";
  }
  out.append(items_.empty() ? "}}\n" : "\n}}\n");
  return out;
}

void Set::merge_document(std::string_view text) {
  nlohmann::ordered_json document;
  try {
    document = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::parse_error &e) {
    throw std::runtime_error("not JSON: " + std::string(e.what()));
  }
  if (!document.is_object() || !document.contains("statistics") ||
      !document["statistics"].is_object())
    throw std::runtime_error("no \"statistics\" object at the top");
  Set read(*files_);
  for (const auto &[name, tables_json] : document["statistics"].items()) {
    std::string error;
    auto statistic = make(name, error);
    if (!statistic) throw std::runtime_error("statistic " + error);
    if (!tables_json.is_object())
      throw std::runtime_error("statistic " + name + " is not an object of tables");
    std::vector<Table> loaded;
    for (const Table &shape : statistic->tables()) {
      auto it = tables_json.find(shape.name);
      if (it == tables_json.end())
        throw std::runtime_error("statistic " + name + " has no table " + shape.name);
      try {
        loaded.push_back(table_from_json(*it, shape, *files_));
      } catch (const std::runtime_error &e) {
        throw std::runtime_error("statistic " + name + ": " + e.what());
      }
    }
    try {
      statistic->load(loaded);
    } catch (const std::runtime_error &e) {
      throw std::runtime_error("statistic " + name + ": " + e.what());
    }
    read.items_.push_back(std::move(statistic));
  }
  merge(std::move(read));
}

}  // namespace stats
