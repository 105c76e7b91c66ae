// v5ua,msgs: V5UA messages by class and type, and data messages by layer 3
// message type and by envelope function address.
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "catalogue.h"
#include "registry.h"
#include "v5ua_view.h"

namespace stats {

namespace {

// The message's protocol as the layer 3 column and the store name it; a
// message type outside the groups is "unknown".
std::string_view layer3_protocol(const v5ua_view::Message &m) {
  const std::string_view name = v5ua_view::layer3_protocol_name(m.l3_protocol());
  return name.empty() ? "unknown" : name;
}

// Returns a copy, so a row owns its name.
std::string value_text(int32_t field, uint32_t value, std::string_view otherwise) {
  return std::string(model::registry().value_text(field, value).value_or(otherwise));
}

// Data and Unit data request and indication carry layer 3.
bool is_data_message(const v5ua_view::Message &m) {
  // As type ids these are 0x0901 to 0x0904; 0x0905 is no longer data.
  return m.msg_class() == 9u && m.type_id() && (*m.type_id() & 0xff) >= 1 && (*m.type_id() & 0xff) <= 4;
}

// A count of 0 marks a row that operator[] has just made and that has no name yet; add and merge
// both rely on this.
struct TypeRow {
  std::string name;
  uint64_t count = 0;
  Moment first, last;
};

struct CountRow {
  std::string name;
  uint64_t count = 0;
};

// Each message with a type id counts once by type; a data message may also count by layer 3 type
// and by address, each on its own. The totals of the three tables therefore need not agree.
// Loading goes through merge, like the joining of partial results.
class V5uaMsgs final : public Statistic {
 public:
  V5uaMsgs() : Statistic("v5ua,msgs") {}

  void add(const Frame &frame) override {
    const Moment now{frame.seconds, frame.nanoseconds, frame.number, frame.file};
    const v5ua_view::Fields &fields = reader_.fields();
    reader_.for_each_message(v5ua_view::TreeValues(frame.packet), [&](const v5ua_view::Message &m) {
      // Nothing else could count such a message either, since is_data_message needs the type id
      // too.
      if (!m.type_id()) return;
      TypeRow &row = by_type_[*m.type_id()];
      // Has to come before the increment. The registry is thus asked once for each type, not for
      // each message.
      if (!row.count) row.name = value_text(fields.msg_type_id, *m.type_id(), "Unknown");
      ++row.count;
      row.first.keep_first(now);
      row.last.keep_last(now);
      if (!is_data_message(m)) return;
      if (m.q931_msg_type() || m.l3_msg_type()) {
        // When both are present the Q.931 type wins, and the name below is looked up in the field
        // the number came from.
        const uint32_t type = m.q931_msg_type() ? *m.q931_msg_type() : *m.l3_msg_type();
        // The protocol is part of the key because the same number can mean different messages in
        // different protocols.
        CountRow &l3 = by_layer3_[{std::string(layer3_protocol(m)), type}];
        if (!l3.count)
          l3.name = m.q931_msg_type() ? value_text(fields.q931_message_type, type, "Unknown")
                                    : value_text(fields.l3_msg_type, type, "Unknown");
        ++l3.count;
      }
      if (m.efa()) {
        // Both the key and the name use the class, not the raw address, so addresses of one class
        // share a row.
        const uint32_t efa_class = v5ua_view::efa_class(*m.efa());
        CountRow &efa = by_efa_[efa_class];
        if (!efa.count) efa.name = value_text(fields.efa, efa_class, "unknown");
        ++efa.count;
      }
    });
  }

  std::vector<int32_t> fields_read() const override { return reader_.fields_read(); }

  // The cast is unchecked: other must be a V5uaMsgs. A name already held here stays; theirs is
  // taken only for a new row.
  void merge(const Statistic &other) override {
    const auto &o = static_cast<const V5uaMsgs &>(other);
    for (const auto &[key, theirs] : o.by_type_) {
      TypeRow &row = by_type_[key];
      // Must precede the addition, after which the row no longer looks new.
      if (!row.count) row.name = theirs.name;
      row.count += theirs.count;
      row.first.keep_first(theirs.first);
      row.last.keep_last(theirs.last);
    }
    merge_counts(by_layer3_, o.by_layer3_);
    merge_counts(by_efa_, o.by_efa_);
  }

  std::vector<Table> tables() const override {
    Table types{"by_type", {{"class", Kind::number}, {"type", Kind::number},
                            {"name", Kind::text}, {"count", Kind::number}}, {}};
    add_moment_columns(types.columns, {FIRST, LAST});
    for (const auto &[key, row] : by_type_) {
      auto &cells = types.rows.emplace_back();
      // Splits the key again: 0x0901 (2305) gives class 9 and type 1. load() puts the two back
      // together.
      cells = {number_cell(key >> 8), number_cell(key & 0xff), text_cell(row.name),
               number_cell(row.count)};
      add_moment_cells(cells, {row.first, row.last});
    }
    Table layer3{"by_layer3", {{"protocol", Kind::text}, {"msg_type", Kind::number},
                               {"name", Kind::text}, {"count", Kind::number}}, {}};
    for (const auto &[key, row] : by_layer3_)
      layer3.rows.push_back({text_cell(key.first), number_cell(key.second), text_cell(row.name),
                             number_cell(row.count)});
    Table efa{"by_efa", {{"efa", Kind::number}, {"name", Kind::text}, {"count", Kind::number}},
              {}};
    for (const auto &[key, row] : by_efa_)
      efa.rows.push_back({number_cell(key), text_cell(row.name), number_cell(row.count)});
    // load() finds the tables by position, so this order (types, layer 3, addresses) must stay the
    // same in both.
    std::vector<Table> all;
    all.push_back(std::move(types));
    all.push_back(std::move(layer3));
    all.push_back(std::move(efa));
    return all;
  }

  // Needs all three tables. They are read into a separate statistic and merged last, so the
  // exception below leaves the counts held here untouched.
  void load(const std::vector<Table> &t) override {
    V5uaMsgs read;
    for (const auto &cells : t[0].rows) {
      const uint64_t cls = t[0].at(cells, "class").number, type = t[0].at(cells, "type").number;
      // A larger type would run into the class bits and land in another row: class 9 with type 256
      // gives 2304 | 256 = 2304, which is class 9, type 0.
      if (cls > 0xff || type > 0xff) throw std::runtime_error("by_type: class or type above 255");
      TypeRow &row = read.by_type_[uint32_t(cls << 8 | type)];
      row.name = t[0].at(cells, "name").text;
      // Rows with the same key add up, while the name is that of the last one read.
      row.count += t[0].at(cells, "count").number;
      row.first.keep_first(moment_from(t[0], cells, FIRST));
      row.last.keep_last(moment_from(t[0], cells, LAST));
    }
    for (const auto &cells : t[1].rows) {
      CountRow &row = read.by_layer3_[{t[1].at(cells, "protocol").text,
                                       uint32_t(t[1].at(cells, "msg_type").number)}];
      row.name = t[1].at(cells, "name").text;
      row.count += t[1].at(cells, "count").number;
    }
    for (const auto &cells : t[2].rows) {
      CountRow &row = read.by_efa_[uint32_t(t[2].at(cells, "efa").number)];
      row.name = t[2].at(cells, "name").text;
      row.count += t[2].at(cells, "count").number;
    }
    merge(read);
  }

 private:
  // Serves both maps of CountRow, whatever their key; by_type_ also has moments to join and is
  // merged by itself.
  template <class Map>
  static void merge_counts(Map &mine, const Map &theirs) {
    for (const auto &[key, row] : theirs) {
      CountRow &into = mine[key];
      if (!into.count) into.name = row.name;
      into.count += row.count;
    }
  }

  v5ua_view::Reader reader_{{v5ua_view::Field::msg_class, v5ua_view::Field::type_id,
                             v5ua_view::Field::efa, v5ua_view::Field::l3_msg_type,
                             v5ua_view::Field::q931_msg_type}};
  std::map<uint32_t, TypeRow> by_type_;  // class * 256 + type
  // Sorted by protocol name, then by message type, which is also the order of the table's rows.
  std::map<std::pair<std::string, uint32_t>, CountRow> by_layer3_;
  std::map<uint32_t, CountRow> by_efa_;
};

}  // namespace

std::unique_ptr<Statistic> make_v5ua_msgs(std::string_view, std::string &) {
  return std::make_unique<V5uaMsgs>();
}

}  // namespace stats
