// Decoding payloads given as hex (--hex, --hex-file): each goes to the
// decoder registered for SCTP payload protocol identifier 6.
#pragma once

#include <string>
#include <vector>

#include "filter.h"
#include "printer.h"

namespace app {

// Returns the exit status (exit_status.h): 0; 1 when a payload or line could
// not be read (the others are decoded); 3 when the file cannot be opened or
// no plug-in decodes V5UA payloads. With a display filter only the payloads
// it matches are printed (numbers kept).
int run_hex_strings(const std::vector<std::string> &payloads, output::Printer &printer,
                    const filter::Filter *display_filter = nullptr);
int run_hex_file(const std::string &path, output::Printer &printer,
                 const filter::Filter *display_filter = nullptr);
// The payloads given on the command line, then those of `path` (when not
// empty), the two statuses combined.
int run_hex(const std::vector<std::string> &payloads, const std::string &path,
            output::Printer &printer, const filter::Filter *display_filter);

}  // namespace app
