#include "stats.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "catalogue.h"
#include "json.h"

namespace stats {

namespace {

// Stands between make() and the factories of rows without arguments, so that these need no check
// of their own.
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
    {"expert", "expert", make_expert_findings, Arguments::some},
    {"v5ua,ports", "v5ua,ports", make_v5ua_ports},
    {"v5ua,calls", "v5ua,calls", make_v5ua_calls},
};

std::string known_names() {
  std::string names;
  for (const auto &entry : catalogue) {
    if (!names.empty()) names += ", ";
    names += entry.usage;
  }
  return names;
}

// The statistic a request names, and its row in the catalogue.
std::unique_ptr<Statistic> make_indexed(std::string_view request, std::string &error, std::size_t &index) {
  for (const auto &entry : catalogue) {
    const std::string_view name = entry.name;
    if (request.substr(0, name.size()) != name) continue;
    std::string_view rest = request.substr(name.size());
    if (!rest.empty() && rest.front() != ',') continue;
    if (!rest.empty()) rest.remove_prefix(1);
    const bool takes_args = entry.arguments == Arguments::some || std::string_view(entry.usage) != name;
    auto statistic = takes_args ? entry.make(rest, error) : no_arguments(entry.make, rest, error);
    if (!statistic) error = std::string(request) + ": " + error;
    index = std::size_t(&entry - catalogue);
    return statistic;
  }
  error = std::string(request) + ": unknown statistic (known: " + known_names() + ")";
  return nullptr;
}

std::size_t catalogue_index(const std::string &name) {
  for (const auto &entry : catalogue)
    if (name == entry.name) return std::size_t(&entry - catalogue);
  return std::size(catalogue);
}

std::string json_string(const std::string &text) {
  std::string out;
  output::append_json_string_keeping_utf8(text, out);
  return out;
}

}  // namespace

std::unique_ptr<Statistic> make(std::string_view request, std::string &error) {
  std::size_t index = 0;
  return make_indexed(request, error, index);
}

void Statistic::write_table(Pieces &out, const Files &files) const {
  if (!has_tables()) return;
  for (const Table &table : tables()) write_text_table(out, name_, table, files);
}

// A row to a line, each line indented under the statistic's name.
MemberLayout Statistic::member_layout() const {
  return {.first = "\n  ", .between = ",\n  ", .key = ": ", .before_row = "\n   ", .after_rows = "\n  ",
          .end = "\n ", .spacing = Spacing::compact};
}

// Row by row, so that a long table is never held as a JSON tree.
void Statistic::write_json(Pieces &out, const Files &files) const {
  write_member_json(out, tables(), files, member_layout());
}

void Set::add(std::unique_ptr<Statistic> statistic, Use use) {
  if (!statistic->counts_frames())
    for (Item &item : items_)
      if (item.statistic->name() == statistic->name()) {
        // Its document member alone is asked for: the one there has it.
        if (use == Use::document_only) return;
        item = {std::move(statistic), use};
        return;
      }
  items_.push_back({std::move(statistic), use});
}

bool Set::request(std::string_view text, std::string &error, Use use) {
  auto statistic = make(text, error);
  if (!statistic) return false;
  add(std::move(statistic), use);
  return true;
}

bool Set::counts_frames() const {
  for (const Item &item : items_)
    if (item.statistic->counts_frames()) return true;
  return false;
}

bool Set::has_statistics_member() const {
  for (const Item &item : items_)
    if (item.statistic->placement() == Placement::in_statistics) return true;
  return false;
}

Statistic *Set::find(std::string_view name) const {
  for (const Item &item : items_)
    if (item.statistic->name() == name) return item.statistic.get();
  return nullptr;
}

std::vector<int32_t> Set::fields_read() const {
  std::vector<int32_t> fields;
  for (const Item &item : items_) {
    const std::vector<int32_t> more = item.statistic->fields_read();
    fields.insert(fields.end(), more.begin(), more.end());
  }
  return fields;
}

Set Set::fresh_copy() const {
  Set copy(*files_);
  std::string error;
  for (const Item &item : items_) copy.request(item.statistic->name(), error, item.use);
  return copy;
}

void Set::merge(Set &&other) {
  for (Item &theirs : other.items_) {
    Statistic *mine = find(theirs.statistic->name());
    if (mine)
      mine->merge(*theirs.statistic);
    else
      items_.push_back(std::move(theirs));
  }
  other.items_.clear();
}

void Set::write_tables(const Put &put, Tables which) const {
  Pieces out(put);
  std::vector<const Item *> first;
  for (const Item &item : items_) {
    const bool beside = item.statistic->placement() == Placement::beside_statistics;
    if (!item.statistic->counts_frames() && item.use == Use::tables_and_document &&
        (beside || which == Tables::all))
      first.push_back(&item);
  }
  std::stable_sort(first.begin(), first.end(), [](const Item *a, const Item *b) {
    return catalogue_index(a->statistic->name()) < catalogue_index(b->statistic->name());
  });
  for (const Item *item : first) item->statistic->write_table(out, *files_);
  if (which == Tables::beside_document) return;
  for (const Item &item : items_)
    if (item.statistic->counts_frames() && item.use == Use::tables_and_document)
      item.statistic->write_table(out, *files_);
}

void Set::write_tables(std::string &out, Tables which) const {
  write_tables([&out](std::string_view s) { out += s; }, which);
}

// A row to a line, so that a document reads like the tables and diffs well;
// the members beside "statistics" follow it, one to a line.
void Set::write_document(const Put &put, Members which) const {
  Pieces out(put);
  out.text() += "{\"statistics\": {";
  const char *separator = "\n";
  for (const Item &item : items_) {
    if (item.statistic->placement() != Placement::in_statistics) continue;
    out.text().append(separator).append(" ").append(json_string(item.statistic->name())).append(": ");
    item.statistic->write_json(out, *files_);
    separator = ",\n";
  }
  out.text() += *separator == ',' ? "\n}" : "}";
  if (which == Members::all)
    for (const Item &item : items_) {
      // A member beside "statistics" is there once it has tables.
      if (item.statistic->placement() != Placement::beside_statistics || !item.statistic->has_tables())
        continue;
      out.text().append(",\n").append(json_string(item.statistic->name())).append(": ");
      item.statistic->write_json(out, *files_);
    }
  out.text() += "}\n";
}

std::string Set::document(Members which) const {
  std::string out;
  write_document([&out](std::string_view s) { out += s; }, which);
  return out;
}

namespace {

using Json = nlohmann::ordered_json;
using Event = Json::parse_event_t;

// Follows the parser through {"statistics": {NAME: {TABLE: [ROW, ...]}},
// NAME: {TABLE: [ROW, ...]}} (the members beside "statistics" being
// statistics too: the expert view's findings): each row becomes cells when
// its object ends and is dropped from the tree being built, each statistic
// is loaded when its object ends; every other member is dropped as it is
// parsed, as are the tables a statistic works out again.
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
      const std::string &key = parsed.get_ref<const std::string &>();
      in_statistics_ = key == "statistics";
      beside_ = !in_statistics_ && placed_beside(key);
      if (beside_) start_statistic(key);
      return true;
    }
    // A member beside "statistics" is read as one inside it, a level deeper.
    if (beside_ && depth >= 1) return statistic_member(depth + 1, e, parsed);
    // A start answered false skips what it starts; an end answered false
    // drops what ended.
    if (depth == 1 && in_statistics_) {
      if (e == Event::object_start) return statistics_seen_ = true;
      if (e == Event::array_start || e == Event::value) statistics_seen_ = false;
      return false;
    }
    if (!in_statistics_ || depth < 2) return depth == 0 && e != Event::value;
    return statistic_member(depth, e, parsed);
  }

  // After the parse: the statistics read, in document order.
  std::vector<std::unique_ptr<Statistic>> take() {
    if (!statistics_seen_) throw std::runtime_error("no \"statistics\" object at the top");
    return std::move(read_);
  }

 private:
  // Whether the member of that name at the top is a statistic of its own.
  static bool placed_beside(const std::string &name) {
    std::string error;
    const auto statistic = make(name, error);
    return statistic && statistic->placement() == Placement::beside_statistics;
  }

  bool statistic_member(int depth, Event e, Json &parsed) {
    if (depth == 2) {
      if (e == Event::key) {
        start_statistic(parsed.get_ref<const std::string &>());
        if (statistic_->placement() == Placement::beside_statistics)
          throw std::runtime_error("statistic " + name_ + " stands beside \"statistics\", not in it");
        return true;
      }
      return statistic_event(e);
    }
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

  void start_statistic(const std::string &name) {
    name_ = name;
    std::string error;
    statistic_ = make(name_, error);
    if (!statistic_) throw std::runtime_error("statistic " + error);
    loaded_.clear();
    for (const Table &shape : statistic_->tables())
      if (shape.read_back) loaded_.push_back({shape.name, shape.columns, {}});
    seen_.assign(loaded_.size(), false);
  }

  bool statistic_event(Event e) {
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
  bool in_statistics_ = false, statistics_seen_ = false, beside_ = false;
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
  for (auto &statistic : reader.take()) read.items_.push_back({std::move(statistic), Use::tables_and_document});
  merge(std::move(read));
}

void Set::merge_document(std::string_view text) { merge_parsed(text); }
void Set::merge_document(std::istream &in) { merge_parsed(in); }

}  // namespace stats
