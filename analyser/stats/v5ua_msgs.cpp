// v5ua,msgs: V5UA messages by class and type, and data messages by layer 3
// message type and by envelope function address.
#include <iterator>
#include <map>
#include <stdexcept>
#include <utility>

#include "catalogue.h"
#include "v5ua_message.h"

namespace stats {

namespace {

// The layer 3 protocols by the address class the plug-in gives an EFA.
struct Layer3Protocol {
  uint32_t efa;
  const char *name;
};
constexpr Layer3Protocol layer3_protocols[] = {
    {8175, "ISDN"},         {8176, "PSTN"},       {8177, "Control"},
    {8178, "BCC"},          {8179, "Protection"}, {8180, "Link control"},
};

// Without an EFA naming one, a V5.2 layer 3 message type says its protocol.
const char *protocol_of_type(uint32_t type) {
  // The tests rise, so each needs only its upper limit: 0x12 fails the first and is "Control",
  // 0x20 is "BCC", and 0x40 or more is "unknown".
  if (type < 0x10) return "PSTN";
  if (type < 0x18) return "Control";
  if (type < 0x20) return "Protection";
  if (type < 0x30) return "BCC";
  if (type < 0x40) return "Link control";
  return "unknown";
}

const char *layer3_protocol(const V5uaMessage &m) {
  // A decoded Q.931 message decides before any EFA is looked at.
  if (m.has_q931) return "ISDN";
  if (m.has_efa)
    for (const auto &p : layer3_protocols)
      if (p.efa == m.efa && p.efa != 8175) return p.name;
  return protocol_of_type(m.l3_msg_type);
}

struct TypeRow {
  std::string name;
  // Zero marks a row the map has just created, whose name is still to be filled in.
  uint64_t count = 0;
  Moment first, last;
};

struct CountRow {
  std::string name;
  uint64_t count = 0;
};

class V5uaMsgs final : public Statistic {
 public:
  V5uaMsgs() : Statistic("v5ua,msgs") {}

  void add(const Frame &frame) override {
    const Moment now{frame.seconds, frame.nanoseconds, frame.number, frame.file};
    for_each_v5ua_message(frame.packet, fields_, [&](const V5uaMessage &m) {
      // Without a type there is no by_type key, and the message is left out of all three tables.
      if (!m.has_type) return;
      TypeRow &row = by_type_[m.type_id];
      // The name is looked up only for the first message of a row, which spares a search of the
      // value table for each later one.
      if (!row.count) row.name = value_text(fields_.msg_type_id, m.type_id, "Unknown");
      ++row.count;
      row.first.keep_first(now);
      row.last.keep_last(now);
      if (!is_data_message(m)) return;
      // The layer 3 and EFA counts are independent: a data message can add to both tables, to one
      // or to neither.
      if (m.has_q931 || m.has_l3) {
        const uint32_t type = m.has_q931 ? m.q931_msg_type : m.l3_msg_type;
        // The protocol is part of the key because the same type number can occur under two
        // protocols, for example in a Q.931 message and in a V5.2 one.
        CountRow &l3 = by_layer3_[{layer3_protocol(m), type}];
        if (!l3.count)
          l3.name = m.has_q931 ? value_text(fields_.q931_msg_type, type, "Unknown")
                               : value_text(fields_.l3_msg_type, type, "Unknown");
        ++l3.count;
      }
      if (m.has_efa) {
        CountRow &efa = by_efa_[m.efa];
        if (!efa.count) efa.name = value_text(fields_.efa, m.efa, "unknown");
        ++efa.count;
      }
    });
  }

  std::vector<int32_t> fields_read() const override { return fields_.ids(); }

  void merge(const Statistic &other) override {
    const auto &o = static_cast<const V5uaMsgs &>(other);
    for (const auto &[key, theirs] : o.by_type_) {
      TypeRow &row = by_type_[key];
      // Must come before the count is added, since a count of zero is what shows that the row is
      // new.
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
      // Splits the key again: 0x0902 gives class 9 and type 2. The assignment replaces the row's
      // contents, so the moment cells have to be appended after it.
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
    // load() finds the tables by position, so this order is fixed: by_type, by_layer3, by_efa.
    // They are moved in one by one because an initializer list would copy them.
    std::vector<Table> all;
    all.push_back(std::move(types));
    all.push_back(std::move(layer3));
    all.push_back(std::move(efa));
    return all;
  }

  void load(const std::vector<Table> &t) override {
    // Filled completely before it is merged, so a row that throws leaves the counts of this
    // statistic as they were.
    V5uaMsgs read;
    for (const auto &cells : t[0].rows) {
      const uint64_t cls = t[0].at(cells, "class").number, type = t[0].at(cells, "type").number;
      // Anything above a byte would run into the other half of the key: class 8 with type 256
      // would give 0x0900, the key of class 9, type 0.
      if (cls > 0xff || type > 0xff) throw std::runtime_error("by_type: class or type above 255");
      TypeRow &row = read.by_type_[uint32_t(cls << 8 | type)];
      // For rows with the same key the last name stays, while the counts add up and the moments
      // combine.
      row.name = t[0].at(cells, "name").text;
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
  // Serves both maps of CountRow; as in merge(), the name is taken before the count makes the row
  // look used.
  template <class Map>
  static void merge_counts(Map &mine, const Map &theirs) {
    for (const auto &[key, row] : theirs) {
      CountRow &into = mine[key];
      if (!into.count) into.name = row.name;
      into.count += row.count;
    }
  }

  V5uaFields fields_;
  // Ordered by this key, the rows come out by class and then by type.
  std::map<uint32_t, TypeRow> by_type_;  // class * 256 + type
  // The key owns its protocol name, so names read from a document and those from layer3_protocol
  // compare by content and share a row.
  std::map<std::pair<std::string, uint32_t>, CountRow> by_layer3_;
  std::map<uint32_t, CountRow> by_efa_;
};

}  // namespace

std::unique_ptr<Statistic> make_v5ua_msgs(std::string_view, std::string &) {
  return std::make_unique<V5uaMsgs>();
}

}  // namespace stats
