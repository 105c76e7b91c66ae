/*
 * Declares the recording and live capture options and turns their texts into fields of
 * CaptureOptions, in two steps around the parse. add_capture_options binds variables that CLI11
 * fills while parsing, so both structures must outlive the parse. The -F, -b and -a values wait as
 * text in CaptureArguments until finish_capture_options reads them and checks the options against
 * each other. Errors travel as strings, where empty means success.
 */
#include "capture_options.h"

#include "help.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {
namespace {

// Decimal megabytes: 1 MB is 1,000,000 bytes, while -B counts in MiB.
constexpr double BYTES_PER_MB = 1e6;

struct Condition {
  std::string key;
  std::string value;
};

bool split(const std::string &text, Condition &c) {
  // Only the first colon divides, so files:5 gives files and 5; a second colon stays in the value,
  // where the number checks refuse it.
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  c = {text.substr(0, colon), text.substr(colon + 1)};
  return true;
}

// A whole number from 1 up, or a positive decimal number of MB.
bool whole_number(const std::string &text, int64_t &out) {
  char *end = nullptr;
  // strtoll tells of overflow through errno and does not clear it on success, so a stale value
  // would refuse a good number.
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno || *end || end == text.c_str() || v < 1) return false;
  out = v;
  return true;
}
bool megabytes(const std::string &text, uint64_t &bytes) {
  char *end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  // Written as !(v > 0) so that a NaN is refused too; the upper bound refuses infinity and keeps
  // the product within 1e15, which fits uint64_t.
  if (errno || *end || end == text.c_str() || !(v > 0) || v > 1e9) return false;
  bytes = uint64_t(std::llround(v * BYTES_PER_MB));
  // A tiny value such as 0.0000001 MB rounds to 0 bytes, which finish_capture_options would take
  // for no limit.
  return bytes > 0;
}

std::string ring_condition(const std::string &text, record::RecordOptions &r) {
  Condition c;
  int64_t n = 0;
  const std::string bad = "-b " + text + ": expected filesize:MB, duration:SECONDS or files:N";
  if (!split(text, c)) return bad;
  if (c.key == "filesize") return megabytes(c.value, r.file_bytes) ? "" : bad;
  if (c.key == "duration" && whole_number(c.value, n)) return r.file_seconds = n, "";
  if (c.key == "files" && whole_number(c.value, n)) return r.keep_files = uint64_t(n), "";
  return bad;
}

std::string stop_condition(const std::string &text, app::CaptureOptions &o) {
  Condition c;
  int64_t n = 0;
  const std::string bad = "-a " + text + ": expected duration:SECONDS, filesize:MB or packets:N";
  if (!split(text, c)) return bad;
  if (c.key == "filesize") return megabytes(c.value, o.stop_after_bytes) ? "" : bad;
  if (c.key == "duration" && whole_number(c.value, n)) return o.stop_after_seconds = n, "";
  if (c.key == "packets" && whole_number(c.value, n)) {
    // A negative count means that no limit is set yet; otherwise the smaller wins, so -c 100 with
    // packets:50 stops at 50.
    o.count = o.count < 0 ? n : std::min(o.count, n);
    return "";
  }
  return bad;
}

}  // namespace

void add_capture_options(CLI::App &app, app::CaptureOptions &capture, CaptureArguments &arguments) {
  app.add_option("-w", capture.record.path,
                 "also write the frames to OUT: pcapng, or pcap for *.pcap and *.cap; reading a "
                 "file with -Y, the frames shown (live: every frame captured)")
      ->option_text("OUT")
      ->group(GROUP_OUTPUT);
  app.add_option("-F", arguments.format, "format of the -w file, whatever its name")
      ->check(CLI::IsMember({"pcap", "pcapng"}))
      ->option_text("pcap|pcapng")
      ->group(GROUP_OUTPUT);
  // Without allow_extra_args(false) a vector option also takes the arguments after it: in -b
  // files:3 x.pcap the file name would become a second condition.
  app.add_option("-b", arguments.ring,
                 "ring of -w files OUT_00001_YYYYMMDDhhmmss.EXT: filesize:MB, duration:S, "
                 "files:N (keep the last N); repeatable")
      ->allow_extra_args(false)
      ->option_text("KEY:VALUE")
      ->group(GROUP_OUTPUT);
  app.add_option("-a", arguments.stop,
                 "stop at duration:S, filesize:MB (recorded) or packets:N; repeatable")
      ->allow_extra_args(false)
      ->option_text("KEY:VALUE")
      ->group(GROUP_INPUT);
  app.add_option("-B", capture.buffer_mib, "kernel capture buffer in MiB (default 64)")
      ->check(CLI::Range(uint64_t(1), uint64_t(2047)))
      ->option_text("MiB")
      ->group(GROUP_INPUT);
  app.add_flag("-q", capture.quiet,
               "no printing of frames (with -z: only the statistics), no decoding unless -z, "
               "--expert or --sqlite needs it: record and count only")
      ->group(GROUP_OUTPUT);
  app.add_option("--stats-interval", capture.stats_interval_seconds,
                 "live capture: the statistics on stderr every S seconds")
      ->check(CLI::Range(int64_t(1), int64_t(86400 * 365)))
      ->option_text("S")
      ->group(GROUP_FILTERS);
}

std::string finish_capture_options(const CaptureArguments &a, app::CaptureOptions &o) {
  if (a.format == "pcap") o.record.format = record::Format::pcap;
  if (a.format == "pcapng") o.record.format = record::Format::pcapng;
  // The conditions are read before the checks below, which look at fields they fill, such as
  // stop_after_bytes.
  for (const auto &text : a.ring)
    if (std::string error = ring_condition(text, o.record); !error.empty()) return error;
  for (const auto &text : a.stop)
    if (std::string error = stop_condition(text, o); !error.empty()) return error;
  bool recording = !o.record.path.empty();
  if (!recording && (!a.format.empty() || !a.ring.empty())) return "-F and -b need -w";
  if (!recording && o.stop_after_bytes) return "-a filesize needs -w";
  if (o.record.path == "-" && o.record.ring()) return "-b needs a file name for -w, not '-'";
  if (o.record.path == "-" && !o.quiet) return "-w - writes the capture to standard output: add -q";
  bool live = !o.interface.empty();
  // -a packets is not among these, since its count applies to files as well.
  if (!live && (o.stop_after_seconds || o.stop_after_bytes || o.stats_interval_seconds))
    return "-a duration, -a filesize and --stats-interval need -i";
  return "";
}

}  // namespace cli
