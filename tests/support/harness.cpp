/*
 * Brings the analyser core up once per process, sends payloads through its registered decoder, and
 * turns the resulting item tree into text or search results. Decoding loads the core by itself, so
 * a test can start with decode(). The load report is shared state that outlives the load, since
 * the loaded plug-in is handed out from it. The dumps and searches walk the finished tree and skip
 * its root, starting at the root's first child.
 */
#include "harness.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "builtin.h"
#include "hex_payload.h"
#include "item_text.h"
#include "message_items.h"
#include "plugin_loader.h"
#include "registry.h"

namespace testing_support {

namespace {
// A function's static is built at its first use, and the reference given out by loaded_plugin()
// stays good until the program ends.
loader::LoadReport &report() {
  static loader::LoadReport r;
  return r;
}
}  // namespace

void load_analyser_and_plugin() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  dissectors::register_builtin_dissectors();
  if (!loader::load_plugin_file(V5UA_TEST_PLUGIN_PATH, report()))
    throw std::runtime_error("cannot load plug-in: " + report().problems.front());
  v5ua_view::register_message_fields();  // as the command line does, after the plug-in
}

const loader::LoadedPlugin &loaded_plugin() {
  load_analyser_and_plugin();
  return report().loaded.front();
}

std::vector<uint8_t> hex(std::string_view digits) {
  std::vector<uint8_t> bytes;
  if (auto error = input::parse_hex(digits, bytes))
    throw std::invalid_argument("bad hex in test: " + error->message);
  return bytes;
}

bool decode_payload(model::Packet &packet, const std::vector<uint8_t> &payload,
                    model::ItemTree tree) {
  load_analyser_and_plugin();
  static uint64_t number = 0;
  // Numbers run on over all calls in the process, so two packets decoded by one test never share a
  // frame number.
  packet.begin(++number, tree);
  host_dissector *handle = model::registry().table("sctp.ppi").lookup(6);
  // Items point into the payload's bytes: a copy in the packet's arena lives
  // as long as the tree, whatever the caller does with its vector.
  auto *bytes = static_cast<uint8_t *>(packet.arena.allocate(payload.size() + 1, 1));
  if (!payload.empty()) std::memcpy(bytes, payload.data(), payload.size());
  // The buffer gets the payload's own size; the extra byte allocated above only keeps the request
  // from being zero for an empty payload.
  host_buffer *b = model::make_buffer(&packet, bytes, int32_t(payload.size()));
  return model::call_dissector(handle, b, &packet.pinfo, packet.root);
}

void decode(Decoded &d, std::string_view payload_hex, model::ItemTree tree) {
  d.ok = decode_payload(d.packet, hex(payload_hex), tree);
}

namespace {

// Siblings are followed by the loop and children by recursion, so the depth of the calls is that
// of the tree, not its number of items.
void dump(const host_node *n, int level, bool positions, std::string &out) {
  for (; n; n = n->next) {
    out.append(std::size_t(level) * 4, ' ');
    output::append_item_text(*n, out);
    if (positions) {
      // Two 32-bit numbers take at most 11 characters each, so the text needs 26 and its zero
      // byte.
      char pos[48];
      std::snprintf(pos, sizeof pos, " [%d+%d]", n->offset, n->length);
      out += pos;
    }
    out += '\n';
    dump(n->first_child, level + 1, positions, out);
  }
}

template <typename Match>
void collect(const host_node *n, Match match, std::vector<const host_node *> &found) {
  // A parent is tested before its children and siblings in their order, so the first hit is also
  // the topmost one in a dump of the tree.
  for (; n; n = n->next) {
    if (match(n)) found.push_back(n);
    collect(n->first_child, match, found);
  }
}

}  // namespace

std::string dump_tree(const host_node *root) {
  std::string out;
  if (root) dump(root->first_child, 0, true, out);
  return out;
}

std::string dump_texts(const host_node *root) {
  std::string out;
  if (root) dump(root->first_child, 0, false, out);
  return out;
}

std::string text_of(const host_node *node) { return node ? output::item_text(*node) : ""; }

std::string field_name_of(const host_node *node) {
  const model::Registry &reg = model::registry();
  return node && reg.valid(node->field) ? reg.field(node->field).filter_name : "";
}

std::vector<const host_node *> find_all_fields(const host_node *root,
                                               std::string_view filter_name) {
  std::vector<const host_node *> found;
  if (root)
    collect(root->first_child,
            [&](const host_node *n) { return field_name_of(n) == filter_name; }, found);
  return found;
}

const host_node *find_field(const host_node *root, std::string_view filter_name) {
  auto all = find_all_fields(root, filter_name);
  return all.empty() ? nullptr : all.front();
}

// Searching backwards from position 0 can match only at the start of the text, which makes rfind a
// prefix test.
const host_node *find_text(const host_node *root, std::string_view text_prefix) {
  std::vector<const host_node *> found;
  if (root)
    collect(root->first_child,
            [&](const host_node *n) { return text_of(n).rfind(text_prefix, 0) == 0; }, found);
  return found.empty() ? nullptr : found.front();
}

}  // namespace testing_support
