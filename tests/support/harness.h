// Test support: the real analyser core with the plug-in loaded by dlopen from
// the build tree, exactly as users load it, and compact views of a tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packet.h"
#include "plugin_loader.h"

namespace testing_support {

// Registers the analyser's own decoders and loads the built plug-in (once).
void load_analyser_and_plugin();
// The plug-in as load_analyser_and_plugin() loaded it, for more instances.
const loader::LoadedPlugin &loaded_plugin();

std::vector<uint8_t> hex(std::string_view digits);

// Decodes one V5UA payload through the "sctp.ppi" 6 decoder into `packet`.
// Returns false when the decoder ended on a bounds error.
bool decode_payload(model::Packet &packet, const std::vector<uint8_t> &payload,
                    model::ItemTree tree = model::ItemTree::built);

// One payload decoded through the harness, with the views tests read.
struct Decoded {
  model::Packet packet;
  bool ok = false;  // false: the decoder ended on a bounds error
  std::string protocol() const { return packet.columns.text[COLUMN_PROTOCOL]; }
  std::string info() const { return packet.columns.text[COLUMN_INFO]; }
  const host_node *protocol_item() const { return packet.root ? packet.root->first_child : nullptr; }
};

void decode(Decoded &d, std::string_view payload_hex,
            model::ItemTree tree = model::ItemTree::built);

// One line per item: four blanks of indent per level, the item's text, then
// " [offset+length]". Texts are shown unescaped.
std::string dump_tree(const host_node *root);

// The same without positions, for tests that only check texts.
std::string dump_texts(const host_node *root);

// Depth-first search by filter name (or text prefix with by_text).
const host_node *find_field(const host_node *root, std::string_view filter_name);
const host_node *find_text(const host_node *root, std::string_view text_prefix);
std::vector<const host_node *> find_all_fields(const host_node *root,
                                               std::string_view filter_name);

std::string text_of(const host_node *node);
std::string field_name_of(const host_node *node);  // "" for text-only items

}  // namespace testing_support
