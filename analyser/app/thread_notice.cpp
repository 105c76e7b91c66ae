/*
 * Builds the notices telling a user that the threads asked for with -j bring little or nothing. An
 * empty string means there is nothing to say, as when -j is absent or comes to one thread.
 */
#include "thread_notice.h"

namespace app {

namespace {

// Whether -j was given and asks for more than one thread.
bool more_than_one(ThreadsAsked asked) {
  // Tested first, so an absent -j is not read as a number. After that, 4 counts as it is, while 0
  // takes the count for the machine's cores and gives a notice only if that exceeds 1.
  if (asked.value == ThreadsAsked::not_given) return false;
  return (asked.value > 0 ? asked.value : pipeline::threads_for_cores()) > 1;
}

}  // namespace

std::string one_thread_notice(std::string_view mode, ThreadsAsked asked, FirstPass first) {
  if (!more_than_one(asked)) return "";
  const std::string j = "-j " + std::to_string(asked.value);
  return "v5ua-decode: " + std::string(mode) + " decodes on one thread; " +
         (first == FirstPass::on_threads ? j + " speeds up only the expert view's first pass\n"
                                         : j + " has no effect\n");
}

std::string no_decoding_notice(ThreadsAsked asked) {
  if (!more_than_one(asked)) return "";
  return "v5ua-decode: -q reads the frames on one thread without decoding them; -j " +
         std::to_string(asked.value) + " has no effect\n";
}

std::string one_thread_notice(const std::vector<pipeline::Consumer> &consumers,
                              std::string_view mode, ThreadsAsked asked, FirstPass first) {
  // The pipeline decides from the consumers whether one thread is needed; if not, -j takes effect
  // and no notice is due.
  return pipeline::decoding_for(consumers).one_thread ? one_thread_notice(mode, asked, first) : "";
}

}  // namespace app
