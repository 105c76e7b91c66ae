#include "thread_notice.h"

namespace app {

std::string one_thread_notice(std::string_view mode, ThreadsAsked asked, FirstPass first) {
  if (asked.value == ThreadsAsked::not_given) return "";
  const int32_t threads = asked.value > 0 ? asked.value : pipeline::threads_for_cores();
  if (threads <= 1) return "";
  const std::string j = "-j " + std::to_string(asked.value);
  return "v5ua-decode: " + std::string(mode) + " decodes on one thread; " +
         (first == FirstPass::on_threads ? j + " speeds up only the expert view's first pass\n"
                                         : j + " has no effect\n");
}

std::string one_thread_notice(const std::vector<pipeline::Consumer> &consumers,
                              std::string_view mode, ThreadsAsked asked, FirstPass first) {
  return pipeline::decoding_for(consumers).one_thread ? one_thread_notice(mode, asked, first) : "";
}

}  // namespace app
