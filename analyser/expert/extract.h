// Reads the values the expert needs out of a decoded tree (one without texts
// that keeps only the fields in fields_read() is enough) into FrameMessages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "facts.h"
#include "packet.h"
#include "v5ua_view.h"

namespace expert {

class Extractor {
 public:
  // Looks the fields up in the registry: make it after every decoder has
  // registered.
  Extractor();
  // Fills facts for the packet's tree (nothing when it has none).
  void extract(const model::Packet &packet, uint64_t number, int64_t seconds, uint32_t nanoseconds,
               FrameMessages &facts);
  // "ADDRESS:PORT-ADDRESS:PORT", the lower endpoint first.
  const std::string &association_name(uint32_t id) const { return associations_[id]; }
  const std::string &interface_text(uint32_t id) const { return interface_texts_[id]; }
  // The ids of names read by another extractor (facts handed between threads).
  uint32_t association_id(std::string name) { return intern(associations_, association_ids_, std::move(name)); }
  uint32_t interface_text_id(std::string name) {
    return intern(interface_texts_, interface_ids_, std::move(name));
  }
  // The ids of the fields it reads (for FrameDecoder::keep_only).
  const std::vector<int32_t> &fields_read() const { return fields_read_; }

 private:
  // The transport a message came over: the innermost IP addresses and SCTP
  // ports seen before it in the tree.
  struct Transport {
    std::string_view source, destination;
    uint32_t source_port = 0, destination_port = 0;
  };
  // The last message's transport and association: most messages repeat it.
  Transport last_;
  std::string last_source_, last_destination_;
  uint8_t last_direction_ = 0;
  uint32_t last_association_ = 0;
  uint32_t intern(std::vector<std::string> &names, std::unordered_map<std::string, uint32_t> &ids,
                  std::string name);
  void assign_association(const Transport &t, MessageFacts &m);
  void take_message(const v5ua_view::Message &v, MessageFacts &m);
  v5ua_view::Reader reader_;     // the messages' values
  std::vector<uint8_t> roles_;  // the lower layers', by field id
  std::vector<int32_t> fields_read_;
  std::vector<std::string> associations_;
  std::unordered_map<std::string, uint32_t> association_ids_;
  std::vector<std::string> interface_texts_;
  std::unordered_map<std::string, uint32_t> interface_ids_;
};

}  // namespace expert
