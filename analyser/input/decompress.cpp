/*
 * Opens a descriptor as a stream of bytes, undoing gzip, xz or zstd compression on the way.
 * open_byte_stream reads a first block, picks a class by its leading bytes and passes on the
 * RawInput, which owns the descriptor and still holds that block, so pipes need no rewinding.
 * Plain copies bytes through; Decompressor::read loops over fill, step and consume, and turns to
 * finish once the input ends. A decompressor that has failed stays failed.
 */
#include "decompress.h"

#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace input {
namespace {

constexpr std::size_t RAW_BUFFER = 1 << 16;

// The file's own bytes, in blocks; the first few are read ahead to tell the format.
class RawInput {
 public:
  explicit RawInput(int fd) : fd_(fd), buffer_(RAW_BUFFER) {}
  ~RawInput() { ::close(fd_); }
  RawInput(const RawInput &) = delete;
  RawInput &operator=(const RawInput &) = delete;

  // Makes at least `want` bytes available unless the input ends first.
  bool fill(std::size_t want, std::string &error) {
    // True does not promise `want` bytes: at the end of the input fewer may be there, so callers
    // check available() or at_end(). `want` must not exceed RAW_BUFFER, or the loop below would
    // read with no room left and take the 0 for the end.
    if (end_ - start_ >= want) return true;
    // Moving the unread bytes to the front frees room behind them: with start_ 65000 and end_
    // 65536, 536 bytes move and 65000 become free.
    if (start_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    while (end_ - start_ < want && !eof_) {
      ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = std::strerror(errno);
        return false;
      }
      if (got == 0) eof_ = true;
      end_ += std::size_t(got);
    }
    return true;
  }
  // With nothing buffered: up to `size` bytes read into `out` directly; 0
  // at the end, -1 on an error.
  long read_past_buffer(char *out, std::size_t size, std::string &error) {
    if (eof_) return 0;
    for (;;) {
      const ssize_t got = ::read(fd_, out, size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = std::strerror(errno);
        return -1;
      }
      if (got == 0) eof_ = true;
      // These bytes bypass the buffer and consume(), so they are counted here.
      consumed_ += got;
      return long(got);
    }
  }
  const uint8_t *data() const { return buffer_.data() + start_; }
  std::size_t available() const { return end_ - start_; }
  void consume(std::size_t n) {
    start_ += n;
    consumed_ += int64_t(n);
  }
  bool at_end() const { return eof_ && start_ == end_; }
  int64_t consumed() const { return consumed_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::vector<uint8_t> buffer_;
  std::size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  int64_t consumed_ = 0;
};

class Plain final : public ByteStream {
 public:
  explicit Plain(std::unique_ptr<RawInput> raw) : raw_(std::move(raw)) {}
  const char *format() const override { return ""; }
  long read(char *buffer, std::size_t size) override {
    // A large read goes straight from the file into the caller's buffer:
    // no copy through the read-ahead.
    if (raw_->available() == 0 && size >= RAW_BUFFER) {
      const long got = raw_->read_past_buffer(buffer, size, error_);
      if (got > 0) position_ += got;
      file_position_ = raw_->consumed();
      return got;
    }
    // At the end fill succeeds with nothing available; n is then 0, which tells the caller so.
    if (!raw_->fill(1, error_)) return -1;
    std::size_t n = std::min(size, raw_->available());
    std::memcpy(buffer, raw_->data(), n);
    raw_->consume(n);
    position_ += int64_t(n);
    file_position_ = raw_->consumed();
    return long(n);
  }

 private:
  std::unique_ptr<RawInput> raw_;
};

// What the three decompressors share: feed raw bytes, take decompressed
// ones, and at the end of the file tell a complete stream from a cut one.
class Decompressor : public ByteStream {
 public:
  explicit Decompressor(std::unique_ptr<RawInput> raw) : raw_(std::move(raw)) {}
  long read(char *buffer, std::size_t size) override {
    if (failed_) return -1;
    // The previous call handed out the bytes decoded before the damage; its error was kept for
    // this one.
    if (!held_problem_.empty()) return fail(held_problem_);
    auto *out = reinterpret_cast<uint8_t *>(buffer);
    std::size_t produced = 0;
    std::string problem;
    std::size_t want = 1;  // raw bytes to have at hand; more when a step took none
    // Goes on until a byte comes out, because a step may take header bytes and give nothing, and
    // returning 0 would mean the end.
    while (produced == 0) {
      if (!raw_->fill(want, error_)) return fail(std::string("read error: ") + error_);
      // fill stops short of `want` without an error only when the input has ended, so both tests
      // mean that no more raw bytes will come.
      if (raw_->at_end() || raw_->available() < want) {
        if (!finish(out, size, produced, problem)) return fail(problem);
        break;
      }
      std::size_t used = 0;
      bool ok = step(raw_->data(), raw_->available(), used, out, size, produced, problem);
      raw_->consume(used);
      if (!ok && produced == 0) return fail(problem);
      if (!ok) held_problem_ = problem;  // the bytes before the damage go out first
      // If 10 bytes were offered and the step neither took nor gave anything, want becomes 11 and
      // forces a further read; offering the same 10 again could loop forever. Past RAW_BUFFER the
      // buffer cannot grow, so the loop gives up.
      want = used == 0 && produced == 0 ? raw_->available() + 1 : 1;
      if (want > RAW_BUFFER) return fail("data damaged: the decoder takes no more input");
    }
    position_ += int64_t(produced);
    file_position_ = raw_->consumed();
    return long(produced);
  }

 protected:
  // Decompresses from `in`, sets how much was used and produced; false with
  // `problem` set on damaged data. Sets complete_ at the end of a stream.
  virtual bool step(const uint8_t *in, std::size_t in_size, std::size_t &used, uint8_t *out,
                    std::size_t out_size, std::size_t &produced, std::string &problem) = 0;
  // At the end of the file: what is still held comes out; then a stream
  // that did not end is an error.
  virtual bool finish(uint8_t *out, std::size_t out_size, std::size_t &produced,
                      std::string &problem) {
    produced = 0;
    // zstd, for one, answers an empty step after a frame's end with a nonzero status, which would
    // clear complete_ and make a whole file look cut.
    if (complete_) return true;  // a stream that ended holds nothing back
    std::size_t used = 0;
    if (!step(nullptr, 0, used, out, out_size, produced, problem)) return false;
    if (produced > 0 || complete_) return true;
    problem = CUT_SHORT;
    return false;
  }
  static constexpr const char *CUT_SHORT =
      "data cut short (the file ends inside the compressed stream)";
  bool complete_ = false;

 private:
  long fail(const std::string &problem) {
    failed_ = true;
    error_ = std::string(format()) + " " + problem;
    return -1;
  }
  std::unique_ptr<RawInput> raw_;
  bool failed_ = false;
  std::string held_problem_;
};

class Gzip final : public Decompressor {
 public:
  explicit Gzip(std::unique_ptr<RawInput> raw) : Decompressor(std::move(raw)) {
    // Adding 16 makes zlib expect the gzip wrapper; MAX_WBITS allows the largest window. A failure
    // is kept in ready_ and reported by the first step.
    ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
  }
  ~Gzip() override { inflateEnd(&z_); }
  const char *format() const override { return "gzip"; }

 protected:
  bool step(const uint8_t *in, std::size_t in_size, std::size_t &used, uint8_t *out,
            std::size_t out_size, std::size_t &produced, std::string &problem) override {
    if (!ready_) {
      problem = "decoder could not start (out of memory)";
      return false;
    }
    // The reset waits for further input, so a file that ends right after a member keeps complete_
    // true and is accepted by finish.
    if (complete_ && in_size > 0) {  // another member follows
      inflateReset(&z_);
      complete_ = false;
    }
    z_.next_in = const_cast<uint8_t *>(in);
    // zlib counts in uInt, which may be narrower than size_t, hence the cap of 1 GiB. Input comes
    // from the 64 KiB buffer, so subtracting from the uncapped in_size below stays exact.
    z_.avail_in = uInt(std::min<std::size_t>(in_size, 1u << 30));
    z_.next_out = out;
    z_.avail_out = uInt(std::min<std::size_t>(out_size, 1u << 30));
    int status = inflate(&z_, Z_NO_FLUSH);
    used = in_size - z_.avail_in;
    produced = std::size_t(z_.next_out - out);
    if (status == Z_STREAM_END) complete_ = true;
    // Z_BUF_ERROR means no progress was possible with the input and room given, not damage: read()
    // fetches more, or finish reports the cut.
    if (status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR) return true;
    problem = std::string("data damaged: ") + (z_.msg ? z_.msg : zError(status));
    return false;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

class Xz final : public Decompressor {
 public:
  explicit Xz(std::unique_ptr<RawInput> raw) : Decompressor(std::move(raw)) {
    // UINT64_MAX sets no memory limit. With LZMA_CONCATENATED the end is reported only under
    // LZMA_FINISH, so step leaves complete_ alone and finish is overridden to keep its own ended_.
    ready_ = lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
  }
  ~Xz() override { lzma_end(&s_); }
  const char *format() const override { return "xz"; }

 protected:
  bool step(const uint8_t *in, std::size_t in_size, std::size_t &used, uint8_t *out,
            std::size_t out_size, std::size_t &produced, std::string &problem) override {
    if (!ready_) {
      problem = "decoder could not start (out of memory)";
      return false;
    }
    s_.next_in = in;
    s_.avail_in = in_size;
    s_.next_out = out;
    s_.avail_out = out_size;
    lzma_ret status = lzma_code(&s_, LZMA_RUN);
    used = in_size - s_.avail_in;
    produced = out_size - s_.avail_out;
    if (status == LZMA_OK || status == LZMA_STREAM_END) return true;
    problem = problem_text(status);
    return false;
  }
  // Concatenated streams end only when told that the input has.
  bool finish(uint8_t *out, std::size_t out_size, std::size_t &produced,
              std::string &problem) override {
    produced = 0;
    if (ended_) return true;
    s_.next_in = nullptr;
    s_.avail_in = 0;
    s_.next_out = out;
    s_.avail_out = out_size;
    lzma_ret status = lzma_code(&s_, LZMA_FINISH);
    produced = out_size - s_.avail_out;
    if (status == LZMA_STREAM_END) ended_ = true;
    // LZMA_OK with output means more may follow, and the next read asks again. LZMA_OK without
    // output, when no input is left, is a cut stream.
    if (status == LZMA_STREAM_END || (status == LZMA_OK && produced > 0)) return true;
    problem = status == LZMA_OK || status == LZMA_BUF_ERROR ? CUT_SHORT : problem_text(status);
    return false;
  }

 private:
  static std::string problem_text(lzma_ret status) {
    return status == LZMA_MEM_ERROR       ? "out of memory"
           : status == LZMA_FORMAT_ERROR  ? "data damaged: not in the xz format"
           : status == LZMA_OPTIONS_ERROR ? "data damaged: unsupported options"
           : status == LZMA_BUF_ERROR     ? CUT_SHORT
                                          : "data damaged: corrupt compressed data";
  }
  bool ready_ = false;
  bool ended_ = false;
  lzma_stream s_ = LZMA_STREAM_INIT;
};

class Zstd final : public Decompressor {
 public:
  explicit Zstd(std::unique_ptr<RawInput> raw)
      : Decompressor(std::move(raw)), stream_(ZSTD_createDStream()) {}
  ~Zstd() override { ZSTD_freeDStream(stream_); }
  const char *format() const override { return "zstd"; }

 protected:
  bool step(const uint8_t *in, std::size_t in_size, std::size_t &used, uint8_t *out,
            std::size_t out_size, std::size_t &produced, std::string &problem) override {
    if (!stream_) {
      problem = "decoder could not start (out of memory)";
      return false;
    }
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    std::size_t status = ZSTD_decompressStream(stream_, &output, &input);
    used = input.pos;
    produced = output.pos;
    if (ZSTD_isError(status)) {
      problem = std::string("data damaged: ") + ZSTD_getErrorName(status);
      return false;
    }
    // Assigned at each successful step, not just set: the bytes of a second frame turn it back to
    // false, so a cut there is noticed too.
    complete_ = status == 0;  // a frame ended; another may follow
    return true;
  }

 private:
  ZSTD_DStream *stream_;
};

// The size is passed because the xz magic holds a zero byte, where a string length would stop at 5
// of 6.
bool starts_with(const RawInput &raw, const char *magic, std::size_t size) {
  return raw.available() >= size && std::memcmp(raw.data(), magic, size) == 0;
}

}  // namespace

std::unique_ptr<ByteStream> open_byte_stream(int fd, std::string &error) {
  struct stat st {};
  // Mode 0 is neither folder nor regular file, so after a failed fstat reading goes on with the
  // size unknown.
  if (fstat(fd, &st) != 0) st.st_mode = 0;
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = "is a folder, not a file";
    return nullptr;
  }
  auto raw = std::make_unique<RawInput>(fd);
  // Six bytes cover the longest magic, that of xz; a shorter file still passes. On a read error
  // RawInput's destructor closes the descriptor.
  if (!raw->fill(6, error)) return nullptr;
  std::unique_ptr<ByteStream> stream;
  if (starts_with(*raw, "\x1f\x8b", 2))
    stream = std::make_unique<Gzip>(std::move(raw));
  else if (starts_with(*raw, "\xfd" "7zXZ\0", 6))
    stream = std::make_unique<Xz>(std::move(raw));
  else if (starts_with(*raw, "\x28\xb5\x2f\xfd", 4))
    stream = std::make_unique<Zstd>(std::move(raw));
  else
    stream = std::make_unique<Plain>(std::move(raw));
  // Pipes keep -1. This is the size before decompression, the same measure as file_position().
  if (S_ISREG(st.st_mode)) stream->set_file_size(int64_t(st.st_size));
  return stream;
}

}  // namespace input
