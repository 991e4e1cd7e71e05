#pragma once

// Text nodes as the text engine sees them: the layout input made from a
// node's data, and the layouts that need more of the document than the node
// (boxes of a thread of linked text boxes, area text that flows around other
// objects). Everyone who lays out a text node of a document (the scene, the
// painter, the inline editor, measuring edits) comes through here, so a
// text is laid out the same way everywhere.

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/persist/map.hpp"
#include "base/uuid.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"
#include "text/format.hpp"

namespace model {
struct CharFormat;
struct DocDiff;
namespace rich {
struct TextRun;
}
}  // namespace model

namespace text::layout {
class TextEngine;
class TextLayout;
}  // namespace text::layout

namespace render::engine {

// Which text nodes link onward to which node, and which nodes wrap text,
// kept beside a document and carried to the next one by the document diff,
// so that finding a thread or asking whether anything wraps costs the nodes
// involved instead of a scan of the document. Copies are cheap and share
// everything.
class TextLinks {
 public:
  // One scan of the document's nodes.
  [[nodiscard]] static TextLinks of(const model::Document& document);
  // The index of `after`, from this index of `before` and their diff.
  void update(const model::Document& before, const model::Document& after,
              const model::DocDiff& diff);

  // The first text node in id order whose thread link names `uuid`.
  [[nodiscard]] std::optional<model::NodeId> linking_to(const base::Uuid& uuid) const;
  [[nodiscard]] bool any_wrap() const { return !wraps_.empty(); }

 private:
  void add(const model::Document& document, model::NodeId id);
  void remove(const model::Document& document, model::NodeId id);

  persist::Map<std::pair<base::Uuid, model::NodeId>, bool> links_;
  persist::Map<model::NodeId, bool> wraps_;
};

// The layout input of a text node's data; reads nothing else.
[[nodiscard]] text::format::TextContent text_content(const model::rich::TextRun& node);
[[nodiscard]] text::format::RunFormat run_format(const model::CharFormat& format);

// The layout of a text node that depends on other nodes; none when the node
// is not text, depends on nothing else, or has no place in its thread.
// With `links` (the index of this document) nothing is scanned.
[[nodiscard]] std::shared_ptr<const text::layout::TextLayout> threaded_text_layout(
    text::layout::TextEngine& text, const model::Document& document, model::NodeId id,
    const TextLinks* links = nullptr);

// The ids of the node's thread in flow order; cycles end at the first
// repeated node. Without `links` the backward walk scans the node map once
// per step.
[[nodiscard]] std::vector<model::NodeId> thread_chain(const model::Document& document,
                                                      model::NodeId id,
                                                      const TextLinks* links = nullptr);
// Whether the node's layout takes the thread road: it links onward, or it
// is an empty area text that may receive text.
[[nodiscard]] bool takes_thread_road(const model::rich::TextRun& node);

// Obstacles in the text node's own coordinates; empty unless area text.
[[nodiscard]] std::vector<geom::Rect> wrap_obstacles(const model::Document& document,
                                                     model::NodeId id,
                                                     text::layout::TextEngine& text);
// The visible text-wrapping nodes drawn above the text on its page.
[[nodiscard]] std::vector<model::NodeId> wrap_candidates(const model::Document& document,
                                                         model::NodeId id);
// Whether any node of the document wraps text (one scan of the node map).
[[nodiscard]] bool any_text_wrap(const model::Document& document);
// As wrap_candidates, with that answer already known.
[[nodiscard]] std::vector<model::NodeId> wrap_candidates(const model::Document& document,
                                                         model::NodeId id, bool any_wrap);
[[nodiscard]] std::vector<geom::Rect> wrap_obstacles(const model::Document& document,
                                                     model::NodeId id,
                                                     text::layout::TextEngine& text, bool any_wrap);
// The candidate's box grown by its wrap offset, carried into the text's
// coordinates by `inverse` (the inverse of the text's world transform).
[[nodiscard]] std::optional<geom::Rect> obstacle_rect(text::layout::TextEngine& text,
                                                      const model::Document& document,
                                                      const geom::Affine& inverse,
                                                      model::NodeId candidate);

// Per id: an area text's box, else (1000000, 0).
[[nodiscard]] std::vector<std::pair<double, double>> text_box_sizes(
    const model::Document& document, std::span<const model::NodeId> ids);

// The node's own transform followed by every ancestor node's; identity for
// an unknown id.
[[nodiscard]] geom::Affine world_transform(const model::Document& document, model::NodeId id);

}  // namespace render::engine
