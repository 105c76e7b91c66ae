// sctp,assoc: SCTP associations by their two endpoints (address and port),
// with packets, bytes, DATA chunks and user messages in each direction.
#include <map>
#include <stdexcept>
#include <string>

#include "catalogue.h"
#include "registry.h"
#include "tree_walk.h"

namespace stats {

namespace {

// Counts SCTP traffic per pair of endpoints, one map row for each pair whichever side sent. add
// walks a frame's top-level items, has read_sctp turn each SCTP item into a packet, and count adds
// that packet to its row in the direction it travelled. tables writes the rows out and load reads
// them back by column name, so the two must agree on names. Loaded rows and those of another part
// both enter through merge, which adds to what is already there.
struct Endpoint {
  std::string address;
  uint32_t port = 0;
  auto operator<=>(const Endpoint &) const = default;
};

// The lower endpoint is a, the other b; a direction is 0 (a to b) or 1.
struct AssocKey {
  Endpoint a, b;
  auto operator<=>(const AssocKey &) const = default;
};

struct AssocRow {
  uint32_t tag[2] = {0, 0};  // the first non-zero verification tag of each direction
  uint64_t packets[2] = {0, 0}, bytes[2] = {0, 0}, data[2] = {0, 0}, messages[2] = {0, 0};
  uint64_t retransmissions = 0, checksum_errors = 0;
  Moment first, last;
};

// The ids are looked up by name once, when the statistic is constructed, so that matching a node
// is an integer comparison.
struct SctpFields {
  int32_t field(const char *name) const { return model::registry().find_field(name); }
  int32_t ip = field("ip"), ip_src = field("ip.src"), ip_dst = field("ip.dst");
  int32_t ipv6 = field("ipv6"), ipv6_src = field("ipv6.src"), ipv6_dst = field("ipv6.dst");
  int32_t sctp = field("sctp"), src_port = field("sctp.srcport"), dst_port = field("sctp.dstport");
  int32_t tag = field("sctp.verification_tag"), checksum_status = field("sctp.checksum.status");
  int32_t chunk_type = field("sctp.chunk_type"), retransmission = field("sctp.retransmission");
  int32_t unclaimed_data = field("sctp.data");
};

// The view points into the node's own bytes and is good only as long as they are; a node without
// bytes gives an empty view.
std::string_view string_value(const host_node *n) {
  return n->bytes ? std::string_view(reinterpret_cast<const char *>(n->bytes),
                                     std::size_t(n->bytes_length))
                  : std::string_view();
}

// What one SCTP packet of a frame says.
struct SctpPacket {
  Endpoint source, destination;
  uint32_t tag = 0;
  uint64_t data_chunks = 0, messages = 0, retransmissions = 0;
  bool bad_checksum = false;
};

// The standard's chunk types for user data, plain and interleaved; both count as data chunks.
constexpr uint32_t CHUNK_DATA = 0, CHUNK_IDATA = 64;

class SctpAssoc final : public Statistic {
 public:
  SctpAssoc() : Statistic("sctp,assoc") {}

  // Top-level items: the innermost IP header before the SCTP item gives the
  // addresses; decoders' items after it are its user messages.
  void add(const Frame &frame) override {
    if (!frame.packet.root || f_.sctp < 0) return;
    std::string_view source, destination;
    SctpPacket packet;
    bool in_sctp = false;
    const model::Registry &registry = model::registry();
    // Each IP header overwrites the addresses of the one before, so with IP, IP, SCTP the second
    // header's are used.
    for (const host_node *top = frame.packet.root->first_child; top; top = top->next) {
      if (top->field == f_.ip || top->field == f_.ipv6) {
        model::for_each_node(top, [&](const host_node *n) {
          if (n->field == f_.ip_src || n->field == f_.ipv6_src) source = string_value(n);
          if (n->field == f_.ip_dst || n->field == f_.ipv6_dst) destination = string_value(n);
        });
      } else if (top->field == f_.sctp) {
        // A packet's messages come after its SCTP item, so it is complete only at the next SCTP
        // item or at the end of the frame. A frame with two SCTP items thus counts two packets.
        if (in_sctp) count(packet, frame);
        // This replaces the whole packet, which resets its counters, so the addresses must be set
        // after it.
        packet = read_sctp(top);
        packet.source.address = source;
        packet.destination.address = destination;
        in_sctp = true;
      } else if (in_sctp && top->length > 0 && registry.valid(top->field) &&
                 registry.field(top->field).is_protocol) {
        // A decoder's item spans its message; the analyser's own items at the
        // top (the expert view's "Expert Info", in trees of a second pass)
        // cover no bytes and are no message.
        ++packet.messages;
      }
    }
    if (in_sctp) count(packet, frame);
  }

  // Every protocol item too: a decoder's item after the SCTP one is a user
  // message.
  std::vector<int32_t> fields_read() const override {
    std::vector<int32_t> ids{f_.ip_src,         f_.ip_dst,     f_.ipv6_src,       f_.ipv6_dst,
                             f_.src_port,       f_.dst_port,   f_.tag,            f_.checksum_status,
                             f_.chunk_type,     f_.retransmission, f_.unclaimed_data};
    const model::Registry &registry = model::registry();
    for (int32_t id = 0; id < int32_t(registry.size()); ++id)
      if (registry.field(id).is_protocol) ids.push_back(id);
    return ids;
  }

  // The other statistic must be an SctpAssoc, as the cast is unchecked. A key not yet here starts
  // from a zeroed row.
  void merge(const Statistic &other) override {
    for (const auto &[key, theirs] : static_cast<const SctpAssoc &>(other).rows_) {
      AssocRow &row = rows_[key];
      for (int d = 0; d < 2; ++d) {
        // Their tag is taken if it is non-zero and either ours is still zero or their row began
        // earlier. This has to run before keep_first below: once row.first takes in their moment,
        // theirs can no longer be before it.
        if (!row.tag[d] || (theirs.tag[d] && theirs.first.before(row.first)))
          if (theirs.tag[d]) row.tag[d] = theirs.tag[d];
        row.packets[d] += theirs.packets[d];
        row.bytes[d] += theirs.bytes[d];
        row.data[d] += theirs.data[d];
        row.messages[d] += theirs.messages[d];
      }
      row.retransmissions += theirs.retransmissions;
      row.checksum_errors += theirs.checksum_errors;
      row.first.keep_first(theirs.first);
      row.last.keep_last(theirs.last);
    }
  }

  std::vector<Table> tables() const override {
    Table t{"associations", {}, {}};
    // The third character tells the columns apart: "a_address" has an 'a' there and is text,
    // "a_port" a 'p' and is a number.
    for (const char *name : {"a_address", "a_port", "b_address", "b_port"})
      t.columns.push_back({name, name[2] == 'a' ? Kind::text : Kind::number});
    for (const char *name : {"tag_ab", "tag_ba", "packets_ab", "packets_ba", "bytes_ab",
                             "bytes_ba", "data_ab", "data_ba", "messages_ab", "messages_ba",
                             "retransmissions", "checksum_errors"})
      t.columns.push_back({name, Kind::number});
    add_moment_columns(t.columns, {FIRST, LAST}, Times::in_table);
    for (const auto &[key, row] : rows_) {
      auto &cells = t.rows.emplace_back();
      cells = {text_cell(key.a.address), number_cell(key.a.port), text_cell(key.b.address),
               number_cell(key.b.port)};
      // Cells carry no names, so this order must match the columns above. The tags are widened to
      // give the list a single type.
      for (const uint64_t n : {uint64_t(row.tag[0]), uint64_t(row.tag[1]), row.packets[0],
                               row.packets[1], row.bytes[0], row.bytes[1], row.data[0],
                               row.data[1], row.messages[0], row.messages[1],
                               row.retransmissions, row.checksum_errors})
        cells.push_back(number_cell(n));
      add_moment_cells(cells, {row.first, row.last});
    }
    std::vector<Table> all;
    // Moved in, since building the vector from a braced list would copy every row.
    all.push_back(std::move(t));
    return all;
  }

  // Rows go into a scratch statistic and are then merged, so a document can be loaded in several
  // batches, each adding to the last.
  void load(const std::vector<Table> &tables) override {
    SctpAssoc read;
    const Table &t = tables[0];
    for (const auto &cells : t.rows) {
      AssocKey key{{t.at(cells, "a_address").text, uint32_t(t.at(cells, "a_port").number)},
                   {t.at(cells, "b_address").text, uint32_t(t.at(cells, "b_port").number)}};
      AssocRow &row = read.rows_[key];
      const char *suffix[2] = {"_ab", "_ba"};
      for (int d = 0; d < 2; ++d) {
        // Joins the direction's suffix to the name: n("tag") reads tag_ab when d is 0 and tag_ba
        // when d is 1.
        auto n = [&](const char *name) {
          return t.at(cells, std::string(name) + suffix[d]).number;
        };
        row.tag[d] = uint32_t(n("tag"));
        row.packets[d] = n("packets");
        row.bytes[d] = n("bytes");
        row.data[d] = n("data");
        row.messages[d] = n("messages");
      }
      row.retransmissions = t.at(cells, "retransmissions").number;
      row.checksum_errors = t.at(cells, "checksum_errors").number;
      row.first = moment_from(t, cells, FIRST);
      row.last = moment_from(t, cells, LAST);
    }
    merge(read);
  }

 private:
  // Leaves the addresses empty, as they lie in the IP item; add fills them in.
  SctpPacket read_sctp(const host_node *sctp) const {
    SctpPacket p;
    model::for_each_node(sctp, [&](const host_node *n) {
      const int32_t field = n->field;
      // A name that was not found has a negative id in f_, which a node with a negative field
      // could otherwise match.
      if (field < 0) return;
      if (field == f_.src_port) p.source.port = n->value;
      else if (field == f_.dst_port) p.destination.port = n->value;
      else if (field == f_.tag) p.tag = n->value;
      else if (field == f_.checksum_status) p.bad_checksum = string_value(n) == "Bad";
      else if (field == f_.chunk_type) p.data_chunks += n->value == CHUNK_DATA || n->value == CHUNK_IDATA;
      else if (field == f_.retransmission) ++p.retransmissions;
      else if (field == f_.unclaimed_data) ++p.messages;
    });
    return p;
  }

  void count(const SctpPacket &p, const Frame &frame) {
    const bool forward = p.source <= p.destination;
    const AssocKey key = forward ? AssocKey{p.source, p.destination}
                                 : AssocKey{p.destination, p.source};
    AssocRow &row = rows_[key];
    const int d = forward ? 0 : 1;
    // An INIT carries tag 0, so the slot stays open until a packet with a real tag comes. After
    // that it is kept, even if the same endpoints later set up a new association, which shares
    // this row.
    if (!row.tag[d]) row.tag[d] = p.tag;
    ++row.packets[d];
    // The length of the whole frame, lower headers included, added once for each SCTP packet in
    // it.
    row.bytes[d] += frame.wire_length;
    row.data[d] += p.data_chunks;
    row.messages[d] += p.messages;
    row.retransmissions += p.retransmissions;
    row.checksum_errors += p.bad_checksum;
    const Moment now{frame.seconds, frame.nanoseconds, frame.number, frame.file};
    row.first.keep_first(now);
    row.last.keep_last(now);
  }

  SctpFields f_;
  // Ordered by key, so the table's row order does not depend on the order in which packets or
  // parts came in.
  std::map<AssocKey, AssocRow> rows_;
};

}  // namespace

std::unique_ptr<Statistic> make_sctp_assoc(std::string_view, std::string &) {
  return std::make_unique<SctpAssoc>();
}

}  // namespace stats
