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

namespace {

using Json = nlohmann::ordered_json;
using Event = Json::parse_event_t;

// Follows the parser through {"statistics": {NAME: {TABLE: [ROW, ...]}}}:
// each row becomes cells when its object ends and is dropped from the tree
// being built, each statistic is loaded when its object ends; every other
// member is dropped as it is parsed.
class DocumentReader {
 public:
  explicit DocumentReader(Files &files) : files_(files) {}

  [[noreturn]] void fail(const std::string &what) const {
    throw std::runtime_error("statistic " + name_ + ": " + what);
  }
  // f(), its errors named for the statistic.
  template <typename F>
  auto in_statistic(F f) const -> decltype(f()) {
    try {
      return f();
    } catch (const std::runtime_error &e) {
      fail(e.what());
    }
  }

  // The parser's callback: false drops what was just parsed.
  bool event(int depth, Event e, Json &parsed) {
    if (depth == 1 && e == Event::key) {
      in_statistics_ = parsed.get_ref<const std::string &>() == "statistics";
      return true;
    }
    // A start answered false skips what it starts; an end answered false
    // drops what ended.
    if (depth == 1 && in_statistics_) {
      if (e == Event::object_start) return statistics_seen_ = true;
      if (e == Event::array_start || e == Event::value) statistics_seen_ = false;
      return false;
    }
    if (!in_statistics_ || depth < 2) return depth == 0 && e != Event::value;
    if (depth == 2) return statistic_event(e, parsed);
    if (!statistic_) return false;
    if (depth == 3) return table_event(e, parsed);
    if (table_ < 0) return false;
    if (depth == 4) {
      if (e == Event::object_start) return true;
      if (e == Event::object_end) {
        Table &t = loaded_[std::size_t(table_)];
        t.rows.push_back(in_statistic([&] { return row_from_json(parsed, t, files_, ++rows_); }));
        if (++held_ == ROWS_HELD) load_held();
        return false;
      }
      if (e == Event::value || e == Event::array_start)
        fail("table " + loaded_[std::size_t(table_)].name + ", row " + std::to_string(++rows_) +
             " is not an object");
      return false;
    }
    return true;  // a row's members
  }

  // After the parse: the statistics read, in document order.
  std::vector<std::unique_ptr<Statistic>> take() {
    if (!statistics_seen_) throw std::runtime_error("no \"statistics\" object at the top");
    return std::move(read_);
  }

 private:
  bool statistic_event(Event e, Json &parsed) {
    if (e == Event::key) {
      name_ = parsed.get_ref<const std::string &>();
      std::string error;
      statistic_ = make(name_, error);
      if (!statistic_) throw std::runtime_error("statistic " + error);
      loaded_.clear();
      for (const Table &shape : statistic_->tables()) loaded_.push_back({shape.name, shape.columns, {}});
      seen_.assign(loaded_.size(), false);
      return true;
    }
    if (e == Event::object_start) return true;
    if (e == Event::object_end) {
      for (std::size_t i = 0; i < loaded_.size(); ++i)
        if (!seen_[i]) throw std::runtime_error("statistic " + name_ + " has no table " + loaded_[i].name);
      load_held();
      loaded_.clear();
      read_.push_back(std::move(statistic_));
      return false;
    }
    throw std::runtime_error("statistic " + name_ + " is not an object of tables");
  }

  bool table_event(Event e, Json &parsed) {
    if (e == Event::key) {
      table_ = -1;
      rows_ = 0;
      for (std::size_t i = 0; i < loaded_.size(); ++i)
        if (loaded_[i].name == parsed.get_ref<const std::string &>()) table_ = int(i);
      if (table_ >= 0 && seen_[std::size_t(table_)])
        fail("table " + loaded_[std::size_t(table_)].name + " is there twice");
      if (table_ >= 0) seen_[std::size_t(table_)] = true;
      return true;
    }
    if (table_ >= 0 && (e == Event::object_start || e == Event::value))
      fail("table " + loaded_[std::size_t(table_)].name + " is not an array");
    return e == Event::array_start && table_ >= 0;
  }

  // The rows held are loaded into the statistic: each load adds rows as
  // merging another part would, so rows loaded a batch at a time count as
  // rows loaded at once.
  void load_held() {
    in_statistic([&] {
      statistic_->load(loaded_);
      return 0;
    });
    for (Table &t : loaded_) t.rows.clear();
    held_ = 0;
  }

  // Rows held as cells before they are loaded: memory bounded whatever the
  // document's size (a few MB of cells).
  static constexpr std::size_t ROWS_HELD = 4096;

  Files &files_;
  std::size_t held_ = 0;
  bool in_statistics_ = false, statistics_seen_ = false;
  std::string name_;
  std::unique_ptr<Statistic> statistic_;
  std::vector<Table> loaded_;
  std::vector<bool> seen_;
  int table_ = -1;
  std::size_t rows_ = 0;
  std::vector<std::unique_ptr<Statistic>> read_;
};

}  // namespace

template <typename Input>
void Set::merge_parsed(Input &&input) {
  DocumentReader reader(*files_);
  try {
    // What is left of the tree is the top object, emptied.
    [[maybe_unused]] const Json top = Json::parse(
        std::forward<Input>(input),
        [&reader](int depth, Event e, Json &parsed) { return reader.event(depth, e, parsed); });
  } catch (const nlohmann::json::parse_error &e) {
    throw std::runtime_error("not JSON: " + std::string(e.what()));
  }
  Set read(*files_);
  read.items_ = reader.take();
  merge(std::move(read));
}

void Set::merge_document(std::string_view text) { merge_parsed(text); }
void Set::merge_document(std::istream &in) { merge_parsed(in); }

}  // namespace stats
