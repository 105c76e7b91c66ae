// Statistics over decoded frames (-z NAME[,ARGS]). Each statistic counts what
// it reads from a frame's decoded tree (field values, never texts), merges
// with another of its kind, and hands out tables that are written as aligned
// text or as one JSON document, {"statistics": {"NAME": {"TABLE": [ROW, ...]}}},
// which can be read back and merged (several files, parallel workers).
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "packet.h"
#include "table.h"

namespace stats {

// One decoded frame as the statistics see it.
struct Frame {
  const model::Packet &packet;  // with a tree (values; texts only when an output shows them)
  uint64_t number;              // in the stream of all files read
  int64_t seconds;              // capture time
  uint32_t nanoseconds;
  uint32_t wire_length;
  uint32_t file;                // index into the run's Files
};

// Where a statistic's tables go in the document: inside "statistics", or as
// a member of the document's own, after "statistics" (the expert view's
// findings, "expert").
enum class Placement : uint8_t { in_statistics, beside_statistics };

// What a statistic of the set is asked for: its tables and its member of
// the document, or the member only (the expert view's findings in a
// document when -z did not ask for their table).
enum class Use : uint8_t { tables_and_document, document_only };

class Statistic {
 public:
  virtual ~Statistic() = default;
  // The request it was made from, as it is named in the document
  // ("v5ua,msgs", "io,stat,1,v5ua").
  const std::string &name() const { return name_; }

  virtual void add(const Frame &frame) = 0;
  // The registry ids of the fields and protocols add() looks at; a tree of
  // only those items (each under its nearest kept ancestor) counts the same.
  // Empty: it needs no tree.
  virtual std::vector<int32_t> fields_read() const = 0;
  // Adds what `other` (made from the same request) counted. First and last
  // combine by capture time (Moment::before), so workers that counted parts
  // of one run merge, in any order, into what one run over all frames gives.
  virtual void merge(const Statistic &other) = 0;
  // The tables, rows in key order.
  virtual std::vector<Table> tables() const = 0;
  // Adds the rows of tables read back from a document (shaped as tables()
  // gives them). Throws std::runtime_error naming what does not fit.
  virtual void load(const std::vector<Table> &tables) = 0;

  virtual Placement placement() const { return Placement::in_statistics; }
  // Whether it counts frames itself (add()); the expert view's tables are
  // filled by the expert view's run instead.
  virtual bool counts_frames() const { return true; }
  // Whether it has tables to write (the expert view's, once the view has
  // finished); tables() gives their shape either way.
  virtual bool has_tables() const { return true; }
  // Its member of the document: by default {"TABLE": [ROW, ...], ...}, a
  // row to a line, inside "statistics".
  virtual MemberLayout member_layout() const;

  void write_table(Pieces &out, const Files &files) const;
  void write_json(Pieces &out, const Files &files) const;

 protected:
  explicit Statistic(std::string name) : name_(std::move(name)) {}

 private:
  std::string name_;
};

// Makes the statistic a request names ("v5ua,msgs", "io,stat,1,FILTER"); null
// with `error` set ("unknown statistic ...", "bad interval ...") otherwise.
std::unique_ptr<Statistic> make(std::string_view request, std::string &error);

// The statistics of one run (or one worker, or one merge), in request order.
class Set {
 public:
  explicit Set(Files &files) : files_(&files) {}
  // False with `error` set when the request cannot be made. A table of the
  // expert view (one that counts no frames) is there once: asked again, the
  // last request replaces the first, and a request for its document member
  // only leaves the one there.
  bool request(std::string_view request, std::string &error, Use use = Use::tables_and_document);
  bool empty() const { return items_.empty(); }
  // Whether any of them counts frames (Statistic::counts_frames).
  bool counts_frames() const;
  // Whether any of them is written inside "statistics" (all but the
  // findings): what the store and the report page keep of a run.
  bool has_statistics_member() const;
  // The statistic of that name, or null.
  Statistic *find(std::string_view name) const;
  Files &files() { return *files_; }

  void add(const Frame &frame) {
    for (auto &s : items_) s.statistic->add(frame);
  }
  // What all of them read (Statistic::fields_read); empty: no tree needed.
  std::vector<int32_t> fields_read() const;
  // The same requests with nothing counted, sharing this one's Files: the
  // set of one decoding thread, merged back at the end.
  Set fresh_copy() const;
  // Statistics of `other` (sharing this one's Files) are merged into those of
  // the same name; the others are taken over, after this one's.
  void merge(Set &&other);
  // The statistics' tables: the expert view's first (they come after the
  // frames), in the catalogue's order, then the others in request order;
  // the statistics asked for their document member only are left out.
  // With Tables::beside_document, only those of the first placed beside
  // "statistics" (what a run writes beside a document on standard output).
  enum class Tables : uint8_t { all, beside_document };
  void write_tables(const Put &put, Tables which = Tables::all) const;
  void write_tables(std::string &out, Tables which = Tables::all) const;
  // The whole document, {"statistics": {...}} and the members beside it;
  // with Members::statistics_only, the "statistics" member only (the
  // store and the report keep the findings in tables of their own).
  enum class Members : uint8_t { all, statistics_only };
  void write_document(const Put &put, Members which = Members::all) const;
  std::string document(Members which = Members::all) const;
  // Reads a document and merges its statistics into this set. Throws
  // std::runtime_error naming what is wrong (syntax with its byte offset,
  // an unknown statistic, a missing table or member). The document is read
  // as it is parsed, a row at a time, and loaded a few thousand rows at a
  // time: never its tree (nor, from a stream, its text) is held.
  void merge_document(std::string_view text);
  void merge_document(std::istream &in);

 private:
  template <typename Input>
  void merge_parsed(Input &&input);

  struct Item {
    std::unique_ptr<Statistic> statistic;
    Use use = Use::tables_and_document;
  };
  void add(std::unique_ptr<Statistic> statistic, Use use);

  Files *files_;
  std::vector<Item> items_;
};

}  // namespace stats
