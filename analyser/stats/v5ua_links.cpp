// v5ua,links: V5UA messages by interface identifier, link and channel, with
// their establish and release primitives and the last link status reported.
#include <map>
#include <tuple>

#include "catalogue.h"
#include "v5ua_view.h"

namespace stats {

namespace {

// Boundary primitives (class 9) by type.
bool is_establish(const v5ua_view::Message &m) {
  // The low byte of the type id is the type and the rest the class: 0x0905 & 0xff is 5, an
  // establish. A message without a type id fails the test before the id is dereferenced.
  return m.msg_class() == 9u && m.type_id() && (*m.type_id() & 0xff) >= 0x05 && (*m.type_id() & 0xff) <= 0x07;
}
// Starts right after the establish range, so no message counts as both: 0x0907 is an establish,
// 0x0908 a release, 0x090b neither.
bool is_release(const v5ua_view::Message &m) {
  return m.msg_class() == 9u && m.type_id() && (*m.type_id() & 0xff) >= 0x08 && (*m.type_id() & 0xff) <= 0x0a;
}

// An integer identifier is its link and channel; a text identifier has
// neither (link and channel null). Integer ones sort first, by number.
struct LinkKey {
  // The defaulted comparison goes through the members in the order declared, so moving one changes
  // the order of the rows. False sorts before true, which puts the integer identifiers first.
  bool text = false;
  uint32_t link = 0, channel = 0;
  // Compared last, it is what tells text identifiers apart, as their link and channel both stay 0.
  std::string interface;
  auto operator<=>(const LinkKey &) const = default;
};

constexpr MomentNames STATUS{"link_status_frame", "link_status_time", "link_status_file"};

struct LinkRow {
  uint64_t messages = 0, establish = 0, release = 0;
  // Tells a reported status of 0 from none at all.
  bool has_status = false;
  uint32_t status = 0;
  Moment status_at;
  Moment first, last;

  // Replaces the status held only when its moment is before the new one, so frames and partial
  // results may come in any order: a status from frame 12 offered after one from frame 40 is
  // dropped.
  void take_status(uint32_t value, const Moment &at) {
    if (has_status && !status_at.before(at)) return;
    has_status = true;
    status = value;
    status_at = at;
  }
};

class V5uaLinks final : public Statistic {
 public:
  V5uaLinks() : Statistic("v5ua,links") {}

  void add(const Frame &frame) override {
    // Shared by all messages of the frame.
    const Moment now{frame.seconds, frame.nanoseconds, frame.number, frame.file};
    reader_.for_each_message(v5ua_view::TreeValues(frame.packet), [&](const v5ua_view::Message &m) {
      // Past this line a message without a link has a text that is not empty, so the dereference
      // in the else branch below holds.
      if (!m.link() && m.interface_text().value_or("").empty()) return;
      LinkKey key;
      if (m.link()) {
        key.interface = std::to_string(*m.interface_id());
        key.link = *m.link();
        // A message with a link but no channel is counted under channel 0.
        key.channel = m.channel().value_or(0);
      } else {
        key.interface = std::string(*m.interface_text());
        key.text = true;
      }
      LinkRow &row = rows_[key];
      ++row.messages;
      // The bool adds 0 or 1.
      row.establish += is_establish(m);
      row.release += is_release(m);
      if (m.link_status()) row.take_status(*m.link_status(), now);
      row.first.keep_first(now);
      row.last.keep_last(now);
    });
  }

  std::vector<int32_t> fields_read() const override { return reader_.fields_read(); }

  // The cast is unchecked: other must be a V5uaLinks. Counts add up, and the moments decide which
  // status stays.
  void merge(const Statistic &other) override {
    for (const auto &[key, theirs] : static_cast<const V5uaLinks &>(other).rows_) {
      LinkRow &row = rows_[key];
      row.messages += theirs.messages;
      row.establish += theirs.establish;
      row.release += theirs.release;
      // Without this test a row that never had a status would hand over its default 0 as a
      // reported one.
      if (theirs.has_status) row.take_status(theirs.status, theirs.status_at);
      row.first.keep_first(theirs.first);
      row.last.keep_last(theirs.last);
    }
  }

  std::vector<Table> tables() const override {
    Table t{"links", {{"interface", Kind::text}, {"link", Kind::number},
                      {"channel", Kind::number}, {"messages", Kind::number},
                      {"establish", Kind::number}, {"release", Kind::number},
                      {"link_status", Kind::number}}, {}};
    // The three groups must come in the same order here as in the add_moment_cells call below.
    add_moment_columns(t.columns, {STATUS, FIRST, LAST});
    for (const auto &[key, row] : rows_) {
      auto &cells = t.rows.emplace_back();
      cells = {text_cell(key.interface),
               key.text ? null_cell() : number_cell(key.link),
               key.text ? null_cell() : number_cell(key.channel),
               number_cell(row.messages), number_cell(row.establish), number_cell(row.release),
               row.has_status ? number_cell(row.status) : null_cell()};
      // A row without a status passes a default Moment, which keeps the first and last moments
      // under their own columns.
      add_moment_cells(cells, {row.has_status ? row.status_at : Moment{}, row.first, row.last});
    }
    std::vector<Table> all;
    all.push_back(std::move(t));
    return all;
  }

  // Expects the links table first. Rows are read into a statistic of their own and merged at the
  // end, so an exception on the way leaves the counts held here as they were.
  void load(const std::vector<Table> &tables) override {
    V5uaLinks read;
    const Table &t = tables[0];
    for (const auto &cells : t.rows) {
      LinkKey key;
      key.interface = t.at(cells, "interface").text;
      // The reverse of tables(), which writes a null link for text identifiers only.
      key.text = t.at(cells, "link").null;
      key.link = uint32_t(t.at(cells, "link").number);
      key.channel = uint32_t(t.at(cells, "channel").number);
      LinkRow &row = read.rows_[key];
      // Added, not assigned: stored rows with the same key sum up.
      row.messages += t.at(cells, "messages").number;
      row.establish += t.at(cells, "establish").number;
      row.release += t.at(cells, "release").number;
      if (!t.at(cells, "link_status").null)
        row.take_status(uint32_t(t.at(cells, "link_status").number),
                        moment_from(t, cells, STATUS));
      row.first.keep_first(moment_from(t, cells, FIRST));
      row.last.keep_last(moment_from(t, cells, LAST));
    }
    merge(read);
  }

 private:
  v5ua_view::Reader reader_{{v5ua_view::Field::msg_class, v5ua_view::Field::type_id,
                             v5ua_view::Field::link, v5ua_view::Field::channel,
                             v5ua_view::Field::text_interface, v5ua_view::Field::link_status}};
  // Ordered by key, so the table's rows do not depend on the order of the frames.
  std::map<LinkKey, LinkRow> rows_;
};

}  // namespace

std::unique_ptr<Statistic> make_v5ua_links(std::string_view, std::string &) {
  return std::make_unique<V5uaLinks>();
}

}  // namespace stats
