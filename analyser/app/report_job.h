// The report job (--html): a capture job whose frames go to the report, then
// the page written with the run's statistics and findings.
#pragma once

#include "capture_job.h"
#include "printer.h"
#include "report.h"
#include "stats.h"

namespace app {

// The page is titled after the interface or the files. Returns the capture
// job's exit status (capture_job.h), or 1 when the page cannot be written.
// A page that holds only the first frames says so on stderr.
ExitStatus run_report(const CaptureOptions &capture, report::ReportOptions options,
               output::Printer &printer, stats::Set &statistics);

}  // namespace app
