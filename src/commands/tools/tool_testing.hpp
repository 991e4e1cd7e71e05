#pragma once

// The tool tests' bench: a document in an edit history, a host over it that
// also keeps every transaction a tool previews, the canvas's tool records,
// and replay of event words.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/editable_path.hpp"
#include "commands/layout_edit.hpp"
#include "commands/test_support.hpp"
#include "commands/tools/dispatch.hpp"
#include "commands/tools/gesture.hpp"
#include "commands/tools/history_host.hpp"
#include "model/history/history.hpp"

namespace commands::tools::testing {

// Forwards to a history host and keeps what the tools hand to preview().
class RecordingHost final : public ToolHost {
 public:
  explicit RecordingHost(HistoryToolHost& inner) : inner_(inner) {}

  model::Document document() const override { return inner_.document(); }
  model::Document base_document() const override { return inner_.base_document(); }
  model::PageId current_page() const override { return inner_.current_page(); }
  std::optional<model::SharedText> edit_owner() const override { return inner_.edit_owner(); }
  std::vector<model::NodeId> selection() const override { return inner_.selection(); }
  void select(std::vector<model::NodeId> ids) override { inner_.select(std::move(ids)); }
  void preview(model::tx::Tx tx) override {
    previews.push_back(tx);
    inner_.preview(std::move(tx));
  }
  void commit_preview(std::string_view label) override { inner_.commit_preview(label); }
  void cancel_preview() override { inner_.cancel_preview(); }
  bool preview_open() const override { return inner_.preview_open(); }
  void apply(model::tx::Tx tx, std::string_view op) override {
    applied.push_back(tx);
    inner_.apply(std::move(tx), op);
  }
  void note(std::string_view message) override { inner_.note(message); }

  std::vector<model::tx::Tx> previews;
  std::vector<model::tx::Tx> applied;

 private:
  HistoryToolHost& inner_;
};

inline model::Node rect_node(geom::Rect r, model::paint::Rgba fill, std::string_view name = "r") {
  model::NodeKind::Rect kind;
  kind.rect = r;
  model::Node node = model::Node::make(name, model::NodeKind(kind));
  node.paints = std::make_shared<const std::vector<model::paint::Paint>>(
      std::vector{model::paint::Paint::solid(fill)});
  return node;
}

inline model::Node ellipse_node(geom::Rect r, model::paint::Rgba fill,
                                std::string_view name = "e") {
  model::NodeKind::Ellipse kind;
  kind.rect = r;
  model::Node node = model::Node::make(name, model::NodeKind(kind));
  node.paints = std::make_shared<const std::vector<model::paint::Paint>>(
      std::vector{model::paint::Paint::solid(fill)});
  return node;
}

// A free path of corner anchors through the points.
inline model::Node polyline_node(std::vector<geom::Point> points, bool closed,
                                 std::string_view name = "p") {
  geom::path::Subpath sub;
  for (geom::Point p : points) sub.nodes.push_back(geom::path::PathNode::corner(p));
  sub.closed = closed;
  return new_path_node(geom::path::VectorPath{{sub}, geom::FillRule::NonZero}, name);
}

inline std::vector<GestureEvent> events(std::initializer_list<std::string_view> words) {
  std::vector<GestureEvent> out;
  for (std::string_view w : words) {
    auto e = parse_gesture_event(w);
    EXPECT_TRUE(e.has_value()) << w;
    if (e) out.push_back(*e);
  }
  return out;
}

struct Bench {
  explicit Bench(const model::Document& doc, ToolKind kind,
                 std::vector<model::NodeId> selection = {})
      : start(doc),
        history(model::history::EditHistory::make(doc, commands::auto_layout_hook)),
        inner(history, doc.pages[0].id, std::move(selection)),
        host(inner) {
    set_tool(states, host, kind);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  void run(std::initializer_list<std::string_view> words, double zoom = 1.0) {
    replay(states, host, events(words), zoom);
  }
  [[nodiscard]] const model::Document& doc() const { return history.document(); }
  [[nodiscard]] const std::vector<std::string>& steps() const { return inner.recorded(); }
  // The node the document gained since the start (the last by id of them).
  [[nodiscard]] const model::NodeEntry* added() const {
    const model::NodeEntry* found = nullptr;
    for (const auto& [id, entry] : doc().nodes_iter()) {
      if (start.node(id) == nullptr) found = entry.get();
    }
    return found;
  }
  // The editable path of a node of the current document.
  [[nodiscard]] geom::path::VectorPath path_of(model::NodeId id) const {
    const model::NodeEntry* e = doc().node(id);
    EXPECT_NE(e, nullptr);
    auto path = e ? editable_path(*e->node) : std::nullopt;
    EXPECT_TRUE(path.has_value());
    return path.value_or(geom::path::VectorPath{});
  }
  [[nodiscard]] const std::vector<HostNote>& notes() const { return inner.notes(); }
  // Undoes every step recorded through the host; the document must then be
  // the one the bench began with.
  void expect_undo_restores() {
    ASSERT_FALSE(history.preview_open());
    for (std::size_t i = 0; i < inner.recorded().size(); ++i) ASSERT_TRUE(history.undo());
    EXPECT_TRUE(model::Document::diff(start, history.document()).empty());
  }

  model::Document start;
  model::history::EditHistory history;
  HistoryToolHost inner;
  RecordingHost host;
  ToolStates states;
};

}  // namespace commands::tools::testing
