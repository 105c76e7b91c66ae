// Walking a decoded tree in the order the writers show it (pre-order), with
// no recursion, so the depth a packet reaches costs no stack.
#pragma once

#include <cstdint>

#include "tree.h"

namespace model {

// Calls visit(node) for every node below root (root itself excluded), parents
// before children, siblings in the order they were added.
template <class Visit>
void for_each_node(const host_node *root, Visit &&visit) {
  if (!root) return;
  const host_node *node = root->first_child;
  while (node) {
    visit(node);
    if (node->first_child) {
      node = node->first_child;
      continue;
    }
    while (node && node != root && !node->next) node = node->parent;
    if (!node || node == root) return;
    node = node->next;
  }
}

// As for_each_node, stopping at the first node for which visit returns true;
// returns whether one did.
template <class Visit>
bool find_node(const host_node *root, Visit &&visit) {
  if (!root) return false;
  const host_node *node = root->first_child;
  while (node) {
    if (visit(node)) return true;
    if (node->first_child) {
      node = node->first_child;
      continue;
    }
    while (node && node != root && !node->next) node = node->parent;
    if (!node || node == root) return false;
    node = node->next;
  }
  return false;
}

// Calls visit(node) for each occurrence of field id below root, in tree order.
template <class Visit>
void for_each_occurrence(const host_node *root, int32_t field, Visit &&visit) {
  for_each_node(root, [&](const host_node *node) {
    if (node->field == field) visit(node);
  });
}

}  // namespace model
