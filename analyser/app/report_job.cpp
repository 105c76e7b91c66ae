/*
 * Runs a capture job with a report attached, then completes the page. The order matters: the title
 * is set before the report is built from the options, and the statistics are added after the
 * capture has filled them and before finish() writes the page.
 */
#include "report_job.h"

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"

namespace app {

ExitStatus run_report(const CaptureOptions &capture, report::ReportOptions options,
               output::Printer &printer, stats::Set &statistics) {
  const std::vector<std::string> &files = capture.files;
  // An interface wins over files; three files starting with a.pcap give "a.pcap and 2 more".
  options.title = !capture.interface.empty() ? capture.interface
                  : files.empty()            ? std::string()
                  : files.size() == 1        ? files[0]
                                      : files[0] + " and " + std::to_string(files.size() - 1) + " more";
  report::Report report(options);
  ExitStatus status = run_capture(capture, printer, &statistics, &report);
  // The page shows the findings from the expert view itself.
  if (statistics.has_statistics_member()) report.set_statistics(statistics.document(stats::Set::Members::statistics_only));
  std::string error;
  if (status == ExitStatus::usage) {
    // refused before any frame was read: no report
  } else if (!report.finish(error)) {
    std::fprintf(stderr, "v5ua-decode: %s\n", error.c_str());
    status = ExitStatus::damaged;
  } else if (report.truncated()) {
    std::fprintf(stderr, "v5ua-decode: %s holds the first %llu frames (--html-max-frames)\n",
                 options.path.c_str(), static_cast<unsigned long long>(report.frames()));
  }
  return status;
}

}  // namespace app
