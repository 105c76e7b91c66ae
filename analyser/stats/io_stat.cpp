// io,stat,INTERVAL[,FILTER...]: frames and bytes per interval of capture
// time, and for each filter the frames it matches. Intervals are aligned to
// multiples of INTERVAL since the epoch, not to the first frame, so the
// tables of files read apart merge row by row. Intervals without frames have
// no row.
#include <map>
#include <stdexcept>

#include "catalogue.h"
#include "filter.h"
#include "registry.h"

namespace stats {

namespace {

// 128 bits, since seconds times 10^9 passes a signed 64-bit value at about 9.2 * 10^9 seconds.
__extension__ typedef __int128 wide;
constexpr uint64_t NANOS = 1'000'000'000;

// "1", "0.5", "60", "0.000001": seconds with at most 9 decimals, above zero
// and at most a year.
bool parse_interval(std::string_view text, uint64_t &nanoseconds) {
  // scale is the weight in nanoseconds of the last decimal read: for "0.5" it drops from 10^9 to
  // 10^8, and fraction becomes 5 * 10^8.
  uint64_t whole = 0, fraction = 0, scale = NANOS;
  std::size_t i = 0, digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    whole = whole * 10 + uint64_t(text[i] - '0');
    // Tested at each digit, so that a long run of digits cannot overflow. The limit is 366 days,
    // 31,622,400 s.
    if (whole > 366 * 86400) return false;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      // After nine decimals scale is 1, so a tenth is refused, even if it is a zero.
      if (scale == 1) return false;
      scale /= 10;
      fraction += uint64_t(text[i] - '0') * scale;
    }
  }
  nanoseconds = whole * NANOS + fraction;
  // The whole text has to be used up, so "1x" and "-1" fail; "." fails for want of a digit and
  // "0.0" for being zero, while "5." and ".5" pass.
  return i == text.size() && digits > 0 && nanoseconds > 0;
}

struct IntervalRow {
  uint64_t frames = 0, bytes = 0;
  std::vector<uint64_t> matched;  // per filter
};

// A filter column: its text names it.
struct FilterColumn {
  std::string text;
  std::shared_ptr<const filter::Filter> filter;
};

// Counts into a map ordered by interval index. add(), merge() and load() reach its rows through
// row_at(), which keeps `matched` as long as the filter list.
class IoStat final : public Statistic {
 public:
  IoStat(std::string name, uint64_t interval, std::vector<FilterColumn> filters)
      : Statistic(std::move(name)), interval_(interval), filters_(std::move(filters)) {}

  void add(const Frame &frame) override {
    const wide at = wide(frame.seconds) * wide(NANOS) + frame.nanoseconds;
    wide index = at / wide(interval_);
    // Division truncates towards zero, but a time before the epoch belongs to the interval below:
    // -0.5 s at an interval of 1 s gives index 0 with a negative remainder, so it moves to -1.
    if (at % wide(interval_) < 0) --index;
    IntervalRow &row = row_at(index);
    ++row.frames;
    row.bytes += frame.wire_length;
    // A frame counts under each filter it matches, so the filter columns may add up to more than
    // `frames`.
    for (std::size_t i = 0; i < filters_.size(); ++i)
      row.matched[i] += filter::matches(*filters_[i].filter, frame.packet);
  }

  std::vector<int32_t> fields_read() const override {
    std::vector<int32_t> ids;
    for (const auto &f : filters_) {
      const std::vector<int32_t> more = filter::fields_read(*f.filter);
      ids.insert(ids.end(), more.begin(), more.end());
    }
    return ids;
  }

  // The cast is unchecked and the filter counts are added by position, so `other` has to be an
  // io,stat of the same interval and filters. Set::merge() sees to that by pairing equal names,
  // which contain the arguments.
  void merge(const Statistic &other) override {
    for (const auto &[index, theirs] : static_cast<const IoStat &>(other).rows_) {
      IntervalRow &row = row_at(index);
      row.frames += theirs.frames;
      row.bytes += theirs.bytes;
      for (std::size_t i = 0; i < filters_.size(); ++i) row.matched[i] += theirs.matched[i];
    }
  }

  std::vector<Table> tables() const override {
    Table t{"intervals", {{"start", Kind::time}, {"frames", Kind::number},
                          {"bytes", Kind::number}}, {}};
    for (const auto &f : filters_) t.columns.push_back({f.text.c_str(), Kind::number});
    for (const auto &[index, row] : rows_) {
      Cell start;
      const wide at = index * wide(interval_);
      wide seconds = at / wide(NANOS), nanos = at % wide(NANOS);
      // Keeps nanoseconds within 0 to 999,999,999 before the epoch: index -1 at 0.5 s is
      // -500,000,000 ns, which divides into 0 s and a negative rest and becomes -1 s plus
      // 500,000,000 ns.
      if (nanos < 0) {
        nanos += NANOS;
        --seconds;
      }
      start.seconds = int64_t(seconds);
      start.nanoseconds = uint32_t(nanos);
      auto &cells = t.rows.emplace_back();
      cells = {start, number_cell(row.frames), number_cell(row.bytes)};
      for (const uint64_t n : row.matched) cells.push_back(number_cell(n));
    }
    std::vector<Table> all;
    all.push_back(std::move(t));
    return all;
  }

  void load(const std::vector<Table> &tables) override {
    // Rows are gathered apart and merged at the end, so an exception leaves this statistic's
    // counts unchanged.
    IoStat read(name(), interval_, filters_);
    const Table &t = tables[0];
    for (const auto &cells : t.rows) {
      const Cell &start = t.at(cells, "start");
      const wide at = wide(start.seconds) * wide(NANOS) + start.nanoseconds;
      if (start.null || at % wide(interval_) != 0)
        throw std::runtime_error("intervals: start " + std::to_string(start.seconds) +
                                 " s is not a multiple of the interval");
      IntervalRow &row = read.row_at(at / wide(interval_));
      // Added rather than assigned, so rows with the same start are summed.
      row.frames += t.at(cells, "frames").number;
      row.bytes += t.at(cells, "bytes").number;
      for (std::size_t i = 0; i < filters_.size(); ++i)
        row.matched[i] += t.at(cells, filters_[i].text).number;
    }
    merge(read);
  }

 private:
  IntervalRow &row_at(wide index) {
    IntervalRow &row = rows_[index];
    // Gives a new row its zeroed counters; on an existing row it changes nothing.
    row.matched.resize(filters_.size());
    return row;
  }

  uint64_t interval_;  // nanoseconds
  std::vector<FilterColumn> filters_;
  // By interval index since the epoch: wide, since a 1 ns interval of a time
  // that a damaged file claims can pass 64 bits.
  std::map<wide, IntervalRow> rows_;
};

}  // namespace

std::unique_ptr<Statistic> make_io_stat(std::string_view args, std::string &error) {
  // Without a comma this is npos: substr() then takes the whole text and the filter loop makes no
  // turn.
  const std::size_t comma = args.find(',');
  const std::string_view interval_text = args.substr(0, comma);
  uint64_t interval = 0;
  if (!parse_interval(interval_text, interval)) {
    error = "bad interval \"" + std::string(interval_text) +
            "\" (seconds above 0 and at most a year, e.g. 1, 0.5 or 60)";
    return nullptr;
  }
  // Each text after a comma is a filter column (a filter holds no comma).
  std::vector<FilterColumn> filters;
  // `at` stands on the comma before the current filter: "1,a,b" yields "a", then "b".
  for (std::size_t at = comma; at != std::string_view::npos;) {
    const std::size_t next = args.find(',', at + 1);
    const std::string_view text = args.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    filter::Compiled compiled = filter::compile(text, model::registry());
    if (!compiled.filter) {
      error = "filter \"" + std::string(text) + "\": column " +
              std::to_string(compiled.error.column) + ": " + compiled.error.message;
      return nullptr;
    }
    // load() finds a filter's column by its text, so two equal texts could not be told apart. Only
    // the text is compared, not what the filter means.
    for (const auto &f : filters)
      if (f.text == text) {
        error = "filter \"" + std::string(text) + "\" given twice";
        return nullptr;
      }
    filters.push_back({std::string(text), std::move(compiled.filter)});
    at = next;
  }
  // The name repeats the request in full, so that make() can build the same statistic again from
  // it.
  return std::make_unique<IoStat>("io,stat," + std::string(args), interval, std::move(filters));
}

}  // namespace stats
