// The progress line on stderr for long work: percent of the file read,
// frames, messages per second, time left. Shown only where a person watches
// it: never into a pipe, a file or a CI log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace progress {

// Files smaller than this are read too fast to need a progress line.
inline constexpr int64_t MIN_FILE_BYTES = 50'000'000;

struct Conditions {
  int64_t file_size = -1;        // -1: not a regular file (a pipe, a live interface)
  bool stdout_terminal = false;  // output on the screen: a line on stderr would garble it
  bool stderr_terminal = false;
  bool ci = false;               // $CI set
  bool turned_off = false;       // the user said no
};

// True when a progress line should be shown.
bool wanted(const Conditions &c);

struct Snapshot {
  int64_t done_bytes = 0;   // of the file itself (compressed bytes for a compressed file)
  int64_t total_bytes = 0;
  uint64_t frames = 0;
  uint64_t messages = 0;    // messages handed to a decoder
  double elapsed_seconds = 0;
};

// "42% 1234567 frames 279000 messages/s 0:12 left"; the time left is
// left out until something has been read.
std::string line(const Snapshot &s);

// Redraws the line in place at most twice a second; finish() clears it.
class Meter {
 public:
  Meter(std::FILE *out, int64_t total_bytes);
  ~Meter() { finish(); }
  Meter(const Meter &) = delete;
  Meter &operator=(const Meter &) = delete;

  // Cheap to call for every frame: looks at the clock every 256th call.
  void update(int64_t done_bytes, uint64_t frames, uint64_t messages);
  void finish();

 private:
  std::FILE *out_;
  int64_t total_;
  int64_t start_ns_;
  int64_t last_draw_ns_ = 0;
  uint32_t calls_ = 0;
  bool drawn_ = false;
};

}  // namespace progress
