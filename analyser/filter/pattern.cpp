/*
 * Wraps PCRE2 so that one compiled expression can serve many searches. compile pairs the compiled
 * code with a match context that carries both limits; search only reads these and allocates its
 * own match data per call, and the destructor frees the pair.
 */
#include "pattern.h"

// pcre2.h maps generic names such as pcre2_compile to the 8-bit library by this macro, so it has
// to be defined before the include.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace filter {

// Backtracking bounded, so that a pathological expression over a long field
// costs a bounded time per frame.
constexpr uint32_t MATCH_LIMIT = 1'000'000;
constexpr uint32_t DEPTH_LIMIT = 100'000;

struct Pattern::Code {
  pcre2_code *code = nullptr;
  pcre2_match_context *context = nullptr;  // read only once made: shared by searches
};

std::unique_ptr<Pattern> Pattern::compile(std::string_view text, std::string &error,
                                          std::size_t &error_offset) {
  int code = 0;
  PCRE2_SIZE offset = 0;
  // Subjects may hold bytes that are not UTF-8: with PCRE2_MATCH_INVALID_UTF they cannot match,
  // but do not make the search fail.
  pcre2_code *compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                       PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &code, &offset, nullptr);
  if (!compiled) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(code, message, sizeof message);
    error = reinterpret_cast<const char *>(message);
    error_offset = offset;
    return nullptr;
  }
  std::unique_ptr<Pattern> p(new Pattern);
  p->code_ = new Code{compiled, pcre2_match_context_create(nullptr)};
  pcre2_set_match_limit(p->code_->context, MATCH_LIMIT);
  pcre2_set_depth_limit(p->code_->context, DEPTH_LIMIT);
  return p;
}

Pattern::~Pattern() {
  if (!code_) return;
  pcre2_match_context_free(code_->context);
  pcre2_code_free(code_->code);
  delete code_;
}

bool Pattern::search(std::string_view subject) const {
  pcre2_match_data *data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (!data) return false;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                       0, data, code_->context);
  pcre2_match_data_free(data);
  // Errors are negative, just as no match is.
  return rc >= 0;
}

}  // namespace filter
