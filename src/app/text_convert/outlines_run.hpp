#pragma once

// Create Outlines for the window: the texts are laid out and outlined on a
// worker thread (with its own text engine) while the GTK main loop keeps
// answering the person; the edit lands back on the main loop as one undo
// step, or not at all when the texts changed meanwhile.

#include <functional>
#include <memory>
#include <optional>

#include "app/session/session.hpp"

namespace app::shared {
class SharedHandle;
}

namespace app::text_convert {

// Called on the GTK main loop with the answer of the edit: "Create
// Outlines", or the refusal when the texts changed meanwhile.
using OutlinesDone = std::function<void(session::TextAnswer)>;

// Starts Create Outlines on the selection of `handle`'s session; the
// refusal, with nothing started, when no usable text is selected. `gate`,
// when given, is called on the worker before the layout (tests hold the
// work there). Nothing lands when the handle is gone by the end.
[[nodiscard]] std::optional<session::TextAnswer> create_outlines_in_background(
    const std::shared_ptr<shared::SharedHandle>& handle, OutlinesDone done,
    std::function<void()> gate = {});

}  // namespace app::text_convert
