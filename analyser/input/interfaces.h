// What libpcap knows of capture: the interfaces it can open (-D), and whether
// words make a capture filter (the words after a file, taken as -f).
#pragma once

#include <string>
#include <vector>

namespace input {

struct Interface {
  std::string name;
  std::string description;  // may be empty
  bool loopback = false;
  bool up = false;
};

// Every interface libpcap finds, in its order; empty with `error` set when it
// cannot look.
std::vector<Interface> capture_interfaces(std::string &error);

// Whether `expression` compiles as a capture filter (BPF) for Ethernet frames.
bool is_capture_filter(const std::string &expression);

}  // namespace input
