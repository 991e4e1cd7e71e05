#pragma once

// Create Outlines in three steps, so that the layout, the slow part, can run
// off the GTK thread: what to outline (on the session's thread), the
// outlines (any thread, with that thread's text engine), and the edit (on
// the session's thread again), which lands as one undo step and refuses to
// apply over texts that changed in between.

#include <expected>
#include <memory>
#include <vector>

#include "app/session/session.hpp"
#include "model/ids.hpp"
#include "text/layout.hpp"

namespace app::session {

struct OutlinesPlan {
  struct Text {
    model::NodeId id;
    // The content the outlines are made from, compared by identity first.
    std::shared_ptr<const model::Node> source;
  };
  std::vector<Text> texts;
};

// Per text of the plan, its outlines by colour.
using OutlinePieces = std::vector<std::vector<text::layout::ColoredPath>>;

// The usable texts under the selection, else the refusal.
[[nodiscard]] std::expected<OutlinesPlan, TextAnswer> plan_outlines(const Session& session);
// Lays the plan's texts out with the calling thread's engine.
[[nodiscard]] OutlinePieces outline_texts(const OutlinesPlan& plan);
// The edit from the outlines, one undo step; refused, with nothing changed,
// when a text of the plan is gone, locked or changed since the plan was
// made.
TextAnswer apply_outlines(Session& session, const OutlinesPlan& plan, const OutlinePieces& pieces);

}  // namespace app::session
