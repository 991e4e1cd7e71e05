#pragma once

// The leaves of a drawn snapshot, for tests of what an overlay draws:
// colour rectangles, textures, cairo drawings, borders and text, each with
// its bounds (in the coordinates of the node it sits in). Header only.

#include <gtk/gtk.h>

#include <vector>

namespace ui::canvas::testing {

struct Leaf {
  GskRenderNodeType type;
  graphene_rect_t bounds;
  GdkRGBA color{};              // colour nodes
  GdkTexture* texture = nullptr;  // texture nodes (borrowed)
};

// Takes the snapshot; the leaves in drawing order.
inline std::vector<Leaf> leaves_of(GtkSnapshot* snapshot) {
  std::vector<Leaf> out;
  GskRenderNode* root = gtk_snapshot_free_to_node(snapshot);
  if (root == nullptr) return out;
  std::vector<GskRenderNode*> stack{root};
  while (!stack.empty()) {
    GskRenderNode* n = stack.back();
    stack.pop_back();
    const GskRenderNodeType type = gsk_render_node_get_node_type(n);
    switch (type) {
      case GSK_CONTAINER_NODE:
        for (guint i = gsk_container_node_get_n_children(n); i > 0; --i)
          stack.push_back(gsk_container_node_get_child(n, i - 1));
        continue;
      case GSK_CLIP_NODE:
        stack.push_back(gsk_clip_node_get_child(n));
        continue;
      case GSK_ROUNDED_CLIP_NODE:
        stack.push_back(gsk_rounded_clip_node_get_child(n));
        continue;
      case GSK_TRANSFORM_NODE:
        stack.push_back(gsk_transform_node_get_child(n));
        continue;
      default:
        break;
    }
    Leaf leaf{type, {}, {}, nullptr};
    gsk_render_node_get_bounds(n, &leaf.bounds);
    if (type == GSK_COLOR_NODE) leaf.color = *gsk_color_node_get_color(n);
    if (type == GSK_TEXTURE_NODE) leaf.texture = gsk_texture_node_get_texture(n);
    out.push_back(leaf);
  }
  // Textures stay alive with the process's caches; the tree goes.
  gsk_render_node_unref(root);
  return out;
}

inline std::size_t count(const std::vector<Leaf>& leaves, GskRenderNodeType type) {
  std::size_t n = 0;
  for (const Leaf& l : leaves) n += l.type == type ? 1 : 0;
  return n;
}

}  // namespace ui::canvas::testing
