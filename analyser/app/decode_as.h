// --decode-as TABLE==VALUE,DECODER: traffic on other ports or payload
// protocol identifiers handed to a decoder.
#pragma once

#include <string>
#include <vector>

namespace app {

// Attaches each rule's decoder to its dispatch table ("sctp.port",
// "sctp.ppi", "udp.port" with the decoder "sctp"). Returns false, with error
// naming the rule and what is wrong, for an unknown table, a value out of
// the table's range or an unknown decoder; nothing is attached then.
bool apply_decode_as(const std::vector<std::string> &rules, std::string &error);

}  // namespace app
