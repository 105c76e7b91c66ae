#include "progress.h"

#include <chrono>

namespace progress {
namespace {

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t REDRAW_NS = 500'000'000;

std::string minutes_and_seconds(double seconds) {
  // Rounds to the nearest second: 71.6 becomes 72 and prints as 1:12.
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

}  // namespace

bool wanted(const Conditions &c) {
  return !c.turned_off && !c.ci && c.stderr_terminal && !c.stdout_terminal &&
         c.file_size > MIN_FILE_BYTES;
}

std::string line(const Snapshot &s) {
  const double fraction =
      s.total_bytes > 0 ? double(s.done_bytes) / double(s.total_bytes) : 0.0;
  char text[160];
  int n = std::snprintf(text, sizeof text, "%3d%% %llu frames %llu messages/s",
                        int(fraction * 100.0), static_cast<unsigned long long>(s.frames),
                        static_cast<unsigned long long>(
                            s.elapsed_seconds > 0 ? double(s.messages) / s.elapsed_seconds : 0.0));
  std::string result(text, std::size_t(n));
  if (fraction > 0 && s.elapsed_seconds > 0) {
    // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for "literal" + std::string&&.
    result += ' ';
    result += minutes_and_seconds(s.elapsed_seconds * (1.0 - fraction) / fraction);
    result += " left";
  }
  return result;
}

Meter::Meter(std::FILE *out, int64_t total_bytes)
    : out_(out), total_(total_bytes), start_ns_(now_ns()) {}

void Meter::update(int64_t done_bytes, uint64_t frames, uint64_t messages) {
  if (++calls_ % 256 != 0) return;
  const int64_t now = now_ns();
  if (now - last_draw_ns_ < REDRAW_NS) return;
  last_draw_ns_ = now;
  Snapshot s{done_bytes, total_, frames, messages, double(now - start_ns_) / 1e9};
  // Carriage return, the line, then clear what a longer line left behind.
  std::fprintf(out_, "\r%s\033[K", line(s).c_str());
  std::fflush(out_);
  drawn_ = true;
}

void Meter::finish() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  // The destructor calls finish again, which then writes nothing.
  drawn_ = false;
}

}  // namespace progress
